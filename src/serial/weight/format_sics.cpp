// Replies of the balance command set that many laboratory balances speak,
// also sent by the balance by itself in its repeat modes:
//   "S S", weight, unit   stable          "S +"  above the range
//   "S D", weight, unit   in motion       "S -"  below the range
// with the weight right-aligned in ten characters ("S S     100.00 g").
// Some balances that imitate it write "S I +" and "S I -" for the range.
// "S I" alone (command not executable) carries no weight.
#include "base/text.hpp"
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"

namespace velmora {
namespace {

std::optional<WeightReading> outOfRange(FrameCursor& c) {
  char sign = c.takeSign();
  c.skipBlanks();
  if (sign == '\0' || !c.atEnd()) return std::nullopt;
  WeightReading reading;
  reading.overload = sign == '+';
  return reading;
}

}  // namespace

std::optional<WeightReading> matchSics(std::string_view frame) {
  FrameCursor c(lineText(frame));
  if (!c.take("S ") && !c.take("SU ")) return std::nullopt;
  if (c.take("I")) {
    if (c.skipBlanks() == 0) return std::nullopt;
    return outOfRange(c);
  }
  if (c.rest().starts_with('+') || c.rest().starts_with('-')) return outOfRange(c);

  WeightReading reading;
  if (c.take("S"))
    reading.stable = true;
  else if (c.take("D"))
    reading.stable = false;
  else
    return std::nullopt;
  if (c.skipBlanks() == 0) return std::nullopt;
  reading.weight = c.takeSignedWeight();
  if (!reading.weight) return std::nullopt;
  if (c.skipBlanks() > 0) reading.unit = toLowerAscii(c.takeUnit());
  c.skipBlanks();
  if (!c.atEnd()) return std::nullopt;
  return reading;
}

}  // namespace velmora
