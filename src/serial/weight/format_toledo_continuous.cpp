// The continuous output of truck-scale indicators, known by the name of the
// indicator maker that introduced it and sent by most others:
//   STX, status A, B, C, six weight digits, [six tare digits], CR, [checksum]
// Status A bits 0-2 place the decimal point: 3-7 one to five decimals; 0-2
// none, where 0 and 1 tell that the last two or one of the six digits are
// fixed zeros of the display, sent as digits like the others. Status B:
// bit 0 net, bit 1 negative, bit 2 out of range, bit 3 in motion, bit 4 kg
// (else lb). Makers disagree on status C, so it is not read.
// The optional checksum byte follows the CR, so the frame is complete
// without it; the frame reader skips it between frames.
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"
#include "serial/weight/scale_number.hpp"

namespace velmora {
namespace {

constexpr std::size_t shortFrameSize = 11;  // STX, 3 status bytes, 6 digits, CR
constexpr std::size_t longFrameSize = 17;   // ... and 6 tare digits

// The parity bit aside, every status byte has bit 5 or bit 6 set.
bool isStatusByte(char c) { return (static_cast<unsigned char>(c) & 0x60) != 0; }

// Six digits, blanks allowed in front of them; the digits without blanks.
std::optional<std::string_view> digitField(std::string_view field) {
  std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  field.remove_prefix(first);
  for (char c : field)
    if (c < '0' || c > '9') return std::nullopt;
  return field;
}

// Tare digits, or blanks when the indicator sends no tare.
bool isTareField(std::string_view field) {
  return field.find_first_not_of(' ') == std::string_view::npos || digitField(field);
}

}  // namespace

std::optional<WeightReading> matchToledoContinuous(std::string_view frame) {
  if (frame.size() != shortFrameSize && frame.size() != longFrameSize) return std::nullopt;
  if (frame.front() != stx || frame.back() != '\r') return std::nullopt;
  if (!isStatusByte(frame[1]) || !isStatusByte(frame[2]) || !isStatusByte(frame[3]))
    return std::nullopt;
  auto digits = digitField(frame.substr(4, 6));
  if (!digits) return std::nullopt;
  if (frame.size() == longFrameSize && !isTareField(frame.substr(10, 6))) return std::nullopt;

  unsigned a = static_cast<unsigned char>(frame[1]);
  unsigned b = static_cast<unsigned char>(frame[2]);
  bool negative = b & 0x02;
  bool outOfRange = b & 0x04;

  WeightReading reading;
  reading.unit = std::string(b & 0x10 ? "kg" : "lb");
  reading.stable = !(b & 0x08);
  reading.net = static_cast<bool>(b & 0x01);
  if (outOfRange) {
    reading.overload = !negative;
    return reading;
  }
  unsigned code = a & 0x07;
  unsigned decimals = code > 2 ? code - 2 : 0;
  reading.weight = scaleNumberWithDecimals(negative, *digits, decimals);
  if (!reading.weight) return std::nullopt;
  return reading;
}

}  // namespace velmora
