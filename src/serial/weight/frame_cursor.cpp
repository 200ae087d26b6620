#include "serial/weight/frame_cursor.hpp"

#include "base/hex.hpp"
#include "base/text.hpp"
#include "serial/weight/scale_number.hpp"

namespace velmora {
bool FrameCursor::take(std::string_view prefix) {
  if (!rest_.starts_with(prefix)) return false;
  rest_.remove_prefix(prefix.size());
  return true;
}

std::size_t FrameCursor::skipBlanks() {
  std::size_t n = 0;
  while (n < rest_.size() && rest_[n] == ' ') ++n;
  rest_.remove_prefix(n);
  return n;
}

char FrameCursor::takeSign() {
  if (rest_.empty() || (rest_[0] != '+' && rest_[0] != '-')) return '\0';
  char sign = rest_[0];
  rest_.remove_prefix(1);
  return sign;
}

std::string_view FrameCursor::takeNumber() {
  std::size_t n = 0;
  while (n < rest_.size() && (isAsciiDigit(rest_[n]) || rest_[n] == '.')) ++n;
  std::string_view number = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return number;
}

std::string_view FrameCursor::takeUnit(std::size_t max) {
  std::size_t n = 0;
  while (n < rest_.size() && n < max && (isAsciiLetter(rest_[n]) || rest_[n] == '%')) ++n;
  std::string_view unit = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return unit;
}

std::optional<std::string> FrameCursor::takeSignedWeight() {
  FrameCursor c = *this;
  c.skipBlanks();
  char sign = c.takeSign();
  c.skipBlanks();
  auto weight = scaleNumber(sign == '-', c.takeNumber());
  if (weight) *this = c;
  return weight;
}

std::string_view lineText(std::string_view frame) {
  if (frame.starts_with(stx)) frame.remove_prefix(1);
  while (!frame.empty() && (frame.back() == '\r' || frame.back() == '\n' || frame.back() == etx))
    frame.remove_suffix(1);
  return frame;
}

bool xorChecksumMatches(std::string_view covered, std::string_view hex) {
  if (hex.size() != 2) return false;
  int high = hexDigitValue(hex[0]), low = hexDigitValue(hex[1]);
  if (high < 0 || low < 0) return false;
  unsigned sum = 0;
  for (char c : covered) sum ^= static_cast<unsigned char>(c);
  return sum == static_cast<unsigned>(high * 16 + low);
}

}  // namespace velmora
