// Small pieces the format matchers read frames with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr char stx = '\x02';
inline constexpr char etx = '\x03';

// Reads a frame's text from left to right; every take* consumes what it
// returns and nothing when it does not match.
class FrameCursor {
 public:
  explicit FrameCursor(std::string_view text) : rest_(text) {}

  bool atEnd() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // Consumes `prefix` when the text continues with it.
  bool take(std::string_view prefix);
  // Consumes blanks and returns how many there were.
  std::size_t skipBlanks();
  // Consumes a "+" or "-" and returns it; '\0' when there is none.
  char takeSign();
  // Consumes the run of digits and "." that follows.
  std::string_view takeNumber();
  // Consumes up to `max` letters and "%" (a unit such as "kg", "PCS", "%").
  std::string_view takeUnit(std::size_t max = 5);

  // Blanks, an optional sign, blanks and a number ("-   1.20", "+0012.34",
  // "  12.73") as the scale's weight; empty and nothing consumed when the
  // text does not start that way or the digits are no number.
  std::optional<std::string> takeSignedWeight();

 private:
  std::string_view rest_;
};

// The text of a frame in a line format, without the STX some scales put in
// front of a line and the CR, LF or ETX after it.
std::string_view lineText(std::string_view frame);

// Whether `hex` is the XOR of the bytes of `covered` as two hex digits,
// high half first (either letter case).
bool xorChecksumMatches(std::string_view covered, std::string_view hex);

}  // namespace velmora
