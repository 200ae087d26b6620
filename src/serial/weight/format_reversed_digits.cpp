// The continuous output some indicators send without line ends:
//   "=", the seven weight characters (digits and point) lowest first, then
//   "0" or "-" for the sign
// so "=000.3000" is 3.000 and "=00.1000-" is -1.00. The frame reader ends
// such a frame at the next "=".
#include <string>

#include "serial/weight/format_matchers.hpp"
#include "serial/weight/scale_number.hpp"

namespace velmora {

std::optional<WeightReading> matchReversedDigits(std::string_view frame) {
  if (frame.size() != 9 || frame.front() != '=') return std::nullopt;
  std::string text(frame.rbegin(), frame.rend() - 1);
  bool negative = text.front() == '-';
  WeightReading reading;
  reading.weight = scaleNumber(negative, std::string_view(text).substr(negative ? 1 : 0));
  if (!reading.weight) return std::nullopt;
  return reading;
}

}  // namespace velmora
