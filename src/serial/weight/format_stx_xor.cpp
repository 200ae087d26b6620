// The continuous output of many weighbridge indicators:
//   STX, "+" or "-", six weight digits, decimals (0-4), XOR of the eight
//   bytes from the sign to the decimals as two hex digits, ETX
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"
#include "serial/weight/scale_number.hpp"

namespace velmora {

std::optional<WeightReading> matchStxXor(std::string_view frame) {
  if (frame.size() != 12 || frame.front() != stx || frame.back() != etx) return std::nullopt;
  char sign = frame[1];
  char decimals = frame[8];
  if ((sign != '+' && sign != '-') || decimals < '0' || decimals > '4') return std::nullopt;
  if (!xorChecksumMatches(frame.substr(1, 8), frame.substr(9, 2))) return std::nullopt;

  WeightReading reading;
  reading.weight = scaleNumberWithDecimals(sign == '-', frame.substr(2, 6),
                                           static_cast<unsigned>(decimals - '0'));
  if (!reading.weight) return std::nullopt;
  return reading;
}

}  // namespace velmora
