// Lines that start with a two-letter stability header, as balances and many
// indicators send them:
//   header "," [mode ","] sign weight [","] unit
// Headers: ST stable, QT stable count, US unstable, OL out of range (over,
// or under with a "-" sign), UL under range. Modes: GS gross, NT net, TR
// tare, or a check-weighing result (HI, OK, LO, --). The weight is padded
// with zeros or blanks: "ST,GS,+0012.34kg", "US,NT,-   1.20 kg",
// "ST,+00123.45  g", "QT,+00012345 PC", "ST,GS,   12.5,kg"; an out-of-range
// line may carry anything in place of the weight ("OL,GS,+      ").
#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "serial/weight/format_matchers.hpp"
#include "serial/weight/frame_cursor.hpp"

namespace velmora {
namespace {

constexpr std::array<std::string_view, 7> modes = {"GS", "NT", "TR", "HI", "OK", "LO", "--"};

bool isPrintableAscii(std::string_view s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

struct Value {
  std::optional<std::string> weight;
  std::string unit;
};

// Signed weight, blanks, [","], blanks, unit, blanks: the whole rest.
std::optional<Value> readValue(FrameCursor c) {
  Value v;
  v.weight = c.takeSignedWeight();
  if (!v.weight) return std::nullopt;
  c.skipBlanks();
  c.take(",");
  c.skipBlanks();
  v.unit = toLowerAscii(c.takeUnit());
  c.skipBlanks();
  if (!c.atEnd()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<WeightReading> matchStatusPrefixed(std::string_view frame) {
  FrameCursor c(lineText(frame));
  std::string_view header = c.rest().substr(0, 2);
  bool overRange = header == "OL", underRange = header == "UL";
  if (header != "ST" && header != "QT" && header != "US" && !overRange && !underRange)
    return std::nullopt;
  c.take(header);
  if (!c.take(",")) return std::nullopt;

  WeightReading reading;
  std::string_view mode = c.rest().substr(0, 2);
  if (c.rest().size() > 2 && c.rest()[2] == ',') {
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) return std::nullopt;
    if (mode == "GS") reading.net = false;
    if (mode == "NT") reading.net = true;
    c.take(mode);
    c.take(",");
  }

  auto value = readValue(c);
  if (overRange || underRange) {
    if (!isPrintableAscii(c.rest())) return std::nullopt;
    if (value) reading.unit = value->unit;
    FrameCursor sign = c;
    sign.skipBlanks();
    reading.overload = overRange && sign.takeSign() != '-';
    return reading;
  }
  if (!value) return std::nullopt;
  reading.stable = header != "US";
  reading.weight = value->weight;
  reading.unit = value->unit;
  return reading;
}

}  // namespace velmora
