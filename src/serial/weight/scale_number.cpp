#include "serial/weight/scale_number.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmora {
std::optional<std::string> scaleNumber(bool negative, std::string_view digits) {
  std::size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  auto allDigits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), isAsciiDigit); };
  if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (whole.size() + fraction.size() > maxWeightDigits) return std::nullopt;

  std::size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string_view::npos ? std::string_view() : whole.substr(firstNonZero);

  std::string out;
  bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string_view::npos;
  if (negative && !zero) out += '-';
  if (whole.empty())
    out += '0';
  else
    out += whole;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

std::optional<std::string> scaleNumberWithDecimals(bool negative, std::string_view digits,
                                                   unsigned decimals) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
    return std::nullopt;
  if (decimals > maxWeightDigits) return std::nullopt;
  std::string text(digits);
  if (decimals > 0) {
    if (text.size() < decimals) text.insert(0, decimals - text.size(), '0');
    text.insert(text.size() - decimals, 1, '.');
  }
  return scaleNumber(negative, text);
}

}  // namespace velmora
