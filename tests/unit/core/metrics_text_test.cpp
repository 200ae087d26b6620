#include "core/metrics_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(MetricsText, LabelValuesEscapeBackslashQuoteAndLineFeed) {
  const std::pair<std::string, std::string> cases[] = {
      {"/time", "/time"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"\\\"\n", "\\\\\\\"\\n"},
      {"tab\there ä", "tab\there ä"},  // everything else as it is
  };
  for (const auto& [value, escaped] : cases) EXPECT_EQ(escapeLabelValue(value), escaped) << value;
}

TEST(MetricsText, MetricsWithTheirSamples) {
  MetricsText m;
  m.metric("velmora_requests_total", "counter", "Requests.\nBy path \\ code.")
      .sample(std::uint64_t{3}, {{"path", "/a\"b"}, {"code", "200"}})
      .sample(std::uint64_t{18446744073709551615u}, {{"path", "other"}, {"code", "404"}});
  m.metric("velmora_up", "gauge", "Up.").sample(std::int64_t{-1});
  m.metric("velmora_seconds", "gauge", "Seconds.")
      .sample(2.5)
      .sample(0.1)
      .sample(1e21)
      .sample(std::numeric_limits<double>::infinity())
      .sample(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(m.str(),
            "# HELP velmora_requests_total Requests.\\nBy path \\\\ code.\n"
            "# TYPE velmora_requests_total counter\n"
            "velmora_requests_total{path=\"/a\\\"b\",code=\"200\"} 3\n"
            "velmora_requests_total{path=\"other\",code=\"404\"} 18446744073709551615\n"
            "# HELP velmora_up Up.\n"
            "# TYPE velmora_up gauge\n"
            "velmora_up -1\n"
            "# HELP velmora_seconds Seconds.\n"
            "# TYPE velmora_seconds gauge\n"
            "velmora_seconds 2.5\n"
            "velmora_seconds 0.1\n"
            "velmora_seconds 1e+21\n"
            "velmora_seconds +Inf\n"
            "velmora_seconds NaN\n");
}

}  // namespace
}  // namespace velmora
