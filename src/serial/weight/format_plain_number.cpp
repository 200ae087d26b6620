// The last resort: a line holding nothing but one signed decimal number and
// an optional unit ("  +  25.5 kg", "+000123.45", "12.5kg"). It says nothing
// about stability or gross and net.
#include "base/text.hpp"
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"

namespace velmora {

std::optional<WeightReading> matchPlainNumber(std::string_view frame) {
  FrameCursor c(lineText(frame));
  WeightReading reading;
  reading.weight = c.takeSignedWeight();
  if (!reading.weight) return std::nullopt;
  c.skipBlanks();
  reading.unit = toLowerAscii(c.takeUnit());
  c.skipBlanks();
  if (!c.atEnd()) return std::nullopt;
  return reading;
}

}  // namespace velmora
