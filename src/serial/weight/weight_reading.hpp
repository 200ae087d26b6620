// One weight as a scale reported it in one frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct WeightReading {
  // The scale's own digits as a JSON number: "-" when negative, leading
  // zeros dropped, trailing zeros kept ("12.340"). Empty when the scale
  // reports its weight out of range.
  std::optional<std::string> weight;
  // The unit as the scale writes it, lower-cased; "" when the frame has none.
  std::string unit;
  // Empty when the format does not say.
  std::optional<bool> stable;
  std::optional<bool> net;
  // True when the scale reports a weight above its range. A weight below
  // its range has no weight and overload false.
  bool overload = false;
  // The name of the format that recognised the frame.
  std::string_view format;
  // The frame as received: without its line end for line formats, from STX
  // to CR or ETX for STX formats.
  std::string frame;
};

}  // namespace velmora
