#include "core/metrics_text.hpp"

#include <charconv>
#include <cmath>

namespace velmora {
namespace {

// Backslash and line feed escaped, and the double quote where `quote`.
std::string escaped(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '"' && quote)
      out += "\\\"";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string escapeLabelValue(std::string_view value) { return escaped(value, true); }

MetricsText& MetricsText::metric(std::string_view name, std::string_view type,
                                 std::string_view help) {
  name_ = name;
  out_ += "# HELP " + name_ + " " + escaped(help, false) + "\n";
  out_ += "# TYPE " + name_ + " " + std::string(type) + "\n";
  return *this;
}

MetricsText& MetricsText::sample(std::int64_t value, const Labels& labels) {
  line(std::to_string(value), labels);
  return *this;
}

MetricsText& MetricsText::sample(std::uint64_t value, const Labels& labels) {
  line(std::to_string(value), labels);
  return *this;
}

MetricsText& MetricsText::sample(double value, const Labels& labels) {
  if (std::isnan(value)) {
    line("NaN", labels);
  } else if (std::isinf(value)) {
    line(value > 0 ? "+Inf" : "-Inf", labels);
  } else {
    // The shortest text that reads back as the same value.
    char text[40];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    line(std::string_view(text, static_cast<std::size_t>(end - text)), labels);
  }
  return *this;
}

void MetricsText::line(std::string_view value, const Labels& labels) {
  out_ += name_;
  if (!labels.empty()) {
    out_ += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += labels[i].first;
      out_ += "=\"" + escapeLabelValue(labels[i].second) + "\"";
    }
    out_ += '}';
  }
  out_ += ' ';
  out_ += value;
  out_ += '\n';
}

}  // namespace velmora
