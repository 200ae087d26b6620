// The output of some platform-scale indicators, a line of 13 characters:
//   "W", "G" (gross) or "N" (net), seven weight characters ("-" first when
//   negative, a blank last when there is no point), two unit letters, XOR of
//   the eleven characters before it as two hex digits
// e.g. "WG004.139kg3D"; nine blanks then "OL" (over) or "LO" (under range)
// in place of the first eleven when out of range.
#include "base/text.hpp"
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"

namespace velmora {

std::optional<WeightReading> matchWgXor(std::string_view frame) {
  std::string_view text = lineText(frame);
  if (text.size() != 13 || !xorChecksumMatches(text.substr(0, 11), text.substr(11)))
    return std::nullopt;

  WeightReading reading;
  std::string_view range = text.substr(9, 2);
  if (text.substr(0, 9) == "         " && (range == "OL" || range == "LO")) {
    reading.overload = range == "OL";
    return reading;
  }
  if (text[0] != 'W' || (text[1] != 'G' && text[1] != 'N')) return std::nullopt;
  reading.net = text[1] == 'N';

  FrameCursor weight(text.substr(2, 7));
  reading.weight = weight.takeSignedWeight();
  weight.skipBlanks();
  if (!reading.weight || !weight.atEnd()) return std::nullopt;

  FrameCursor unit(text.substr(9, 2));
  unit.skipBlanks();
  reading.unit = toLowerAscii(unit.takeUnit());
  if (!unit.atEnd()) return std::nullopt;
  return reading;
}

}  // namespace velmora
