// The text format that Prometheus scrapes (exposition format 0.0.4): per
// metric a "# HELP" and a "# TYPE" line, then one line per sample with its
// labels, e.g. velmora_http_requests_total{path="/time",code="200"} 3
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr const char* metricsContentType = "text/plain; version=0.0.4; charset=utf-8";

class MetricsText {
 public:
  using Labels = std::vector<std::pair<std::string_view, std::string>>;

  // Starts a metric: `type` is "gauge" or "counter"; its samples follow.
  MetricsText& metric(std::string_view name, std::string_view type, std::string_view help);
  // A sample of the metric started last. Label names are the caller's own
  // fixed names; label values may be anything and are escaped.
  MetricsText& sample(std::int64_t value, const Labels& labels = {});
  MetricsText& sample(std::uint64_t value, const Labels& labels = {});
  MetricsText& sample(double value, const Labels& labels = {});

  const std::string& str() const { return out_; }

 private:
  void line(std::string_view value, const Labels& labels);

  std::string out_;
  std::string name_;
};

// A label value as the format writes it between its quotes: backslash,
// double quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);

}  // namespace velmora
