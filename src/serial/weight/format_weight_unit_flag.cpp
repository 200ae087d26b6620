// Lines of balances and bench indicators that print weight, unit and a
// stability column:
//   weight (right-aligned, sign in front), blank, unit, blank, "?" when
//   unstable or a blank when stable, optional legend (G, NET, T, TOTAL, ...)
// e.g. "     12.73 g    ?" and "      0.00 g     ". A line that ends with its
// unit has no stability column and is left to the plain number.
#include <algorithm>

#include "base/text.hpp"
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"

namespace velmora {
namespace {

bool isLegendChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '/' || c == ':';
}

std::optional<bool> netFromLegend(std::string_view legend) {
  std::string word = toUpperAscii(legend.substr(0, legend.find(' ')));
  if (word == "NET" || word == "N" || word == "NT") return true;
  if (word == "G" || word == "B/G" || word == "GROSS" || word == "GS") return false;
  return std::nullopt;
}

}  // namespace

std::optional<WeightReading> matchWeightUnitFlag(std::string_view frame) {
  FrameCursor c(lineText(frame));
  WeightReading reading;
  reading.weight = c.takeSignedWeight();
  if (!reading.weight || c.skipBlanks() == 0) return std::nullopt;
  reading.unit = toLowerAscii(c.takeUnit());
  if (reading.unit.empty()) return std::nullopt;

  // The blank after the unit, then the stability column.
  std::size_t blanks = c.skipBlanks();
  if (blanks == 0) return std::nullopt;
  if (c.take("?")) {
    reading.stable = false;
    c.skipBlanks();
  } else if (blanks >= 2) {
    reading.stable = true;
  } else {
    return std::nullopt;
  }
  std::string_view legend = c.rest();
  while (legend.ends_with(' ')) legend.remove_suffix(1);
  if (!std::all_of(legend.begin(), legend.end(), isLegendChar)) return std::nullopt;
  reading.net = netFromLegend(legend);
  return reading;
}

}  // namespace velmora
