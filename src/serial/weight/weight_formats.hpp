// The scale output formats the weight endpoints understand, recognised by
// the shape of a frame.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "serial/weight/weight_reading.hpp"

namespace velmora {

// The reading of one frame in one format, or nothing when the frame is not
// in that format. The matcher fills in everything but `format` and `frame`.
using FrameMatcher = std::optional<WeightReading> (*)(std::string_view frame);

struct WeightFormat {
  std::string_view name;  // the reply's "format"
  FrameMatcher match;
};

// Every known format in the order they are tried: fixed shapes and
// checksums first, the plain number last.
std::span<const WeightFormat> weightFormats();

// The reading from the first format that recognises `frame`.
std::optional<WeightReading> recogniseFrame(std::string_view frame);

}  // namespace velmora
