// ?stable= and ?ask= of a weight request; only the fixed ask table is ever
// sent to a scale.
#include <gtest/gtest.h>

#include "serial/weight/weight_options.hpp"

namespace velmora {
namespace {

// Keys and values match in any letter case, and values are percent-decoded first. For a repeated
// key the last non-empty value counts, so "stable=1&stable=" stays true and an unknown ask name
// does no harm when a known one follows it. The same ask name yields "SI\r\n" alone but "S\r\n"
// with stable set, so the two options cannot be read apart.
TEST(WeightOptions, ReadsStableAndAsk) {
  struct Case {
    std::string query;
    bool stable;
    std::string ask;
  };
  const Case cases[] = {
      {"", false, ""},
      {"port=COM3", false, ""},
      {"stable=1", true, ""},
      {"stable=true", true, ""},
      {"STABLE=Yes", true, ""},
      {"stable=on", true, ""},
      {"stable=0", false, ""},
      {"stable=", false, ""},
      {"stable=1&stable=0", false, ""},
      {"stable=1&stable=", true, ""},
      {"ask=sics", false, "SI\r\n"},
      {"ask=sics&stable=1", true, "S\r\n"},
      {"Ask=SICS", false, "SI\r\n"},
      {"ask=", false, ""},
      {"ask=nope&ask=sics", false, "SI\r\n"},
      {"ask=%73ics", false, "SI\r\n"},
  };
  for (const auto& c : cases) {
    auto options = weightOptions(c.query);
    ASSERT_FALSE(options.err) << c.query << ": " << options.err.message();
    EXPECT_EQ(options.value.stable, c.stable) << c.query;
    EXPECT_EQ(options.value.ask, c.ask) << c.query;
  }
}

// The error quotes the name after decoding: "+" shows as a space, and the raw string expects CR LF
// as the visible text \r\n, not as line-break bytes.
TEST(WeightOptions, RejectsAskNamesOutsideTheTable) {
  struct Case {
    std::string query, error;
  };
  const Case cases[] = {
      {"ask=SIR", R"(Unknown ask: "SIR")"},
      {"ask=sics&ask=raw", R"(Unknown ask: "raw")"},
      {"ask=sics%0d%0aZ", R"(Unknown ask: "sics\r\nZ")"},
      {"ask=+sics", R"(Unknown ask: " sics")"},
  };
  for (const auto& c : cases) {
    auto options = weightOptions(c.query);
    ASSERT_TRUE(options.err) << c.query;
    EXPECT_EQ(options.err.message(), c.error);
  }
}

}  // namespace
}  // namespace velmora
