// A scale's weight digits turned into the text of a JSON number without
// changing them: the sign applied, leading zeros dropped, trailing zeros kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The most digits a weight may have; longer digit runs are no weight.
inline constexpr std::size_t maxWeightDigits = 15;

// `digits`: decimal digits with at most one ".", and at least one digit
// ("0012.34", ".5", "12."). Empty when `digits` is anything else.
// Zero has no sign: "-0.00" becomes "0.00".
std::optional<std::string> scaleNumber(bool negative, std::string_view digits);

// Digits without a point and the number of decimals the scale places
// ("001234" with 2 gives "12.34", "5" with 3 gives "0.005").
std::optional<std::string> scaleNumberWithDecimals(bool negative, std::string_view digits,
                                                   unsigned decimals);

}  // namespace velmora
