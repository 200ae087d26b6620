#include "serial/weight/weight_formats.hpp"

#include "serial/weight/format_matchers.hpp"

namespace velmora {
namespace {

constexpr WeightFormat formats[] = {
    {"toledo-continuous", matchToledoContinuous},
    {"stx-xor", matchStxXor},
    {"reversed-digits", matchReversedDigits},
    {"wg-xor", matchWgXor},
    {"sics", matchSics},
    {"status-prefixed", matchStatusPrefixed},
    {"weight-unit-flag", matchWeightUnitFlag},
    {"plain-number", matchPlainNumber},
};

}  // namespace

std::span<const WeightFormat> weightFormats() { return formats; }

std::optional<WeightReading> recogniseFrame(std::string_view frame) {
  for (const auto& format : formats) {
    if (auto reading = format.match(frame)) {
      reading->format = format.name;
      reading->frame = std::string(frame);
      return reading;
    }
  }
  return std::nullopt;
}

}  // namespace velmora
