#include "core/metrics_text.hpp"

#include <charconv>
#include <cmath>

namespace velmora {
namespace {

// Help text escapes backslash and line feed.
std::string escapeHelp(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string escapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

MetricsText& MetricsText::metric(std::string_view name, std::string_view type,
                                 std::string_view help) {
  name_ = name;
  out_ += "# HELP " + name_ + " " + escapeHelp(help) + "\n";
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
