// One matcher per scale output format (see weight_formats.hpp). Each file
// format_*.cpp holds one of them and names the manuals its shape is from.
#pragma once

#include <optional>
#include <string_view>

#include "serial/weight/weight_reading.hpp"

namespace velmora {

// STX, status bytes A, B, C, six weight digits, optional six tare digits, CR.
std::optional<WeightReading> matchToledoContinuous(std::string_view frame);
// STX, sign, six digits, decimal count, XOR checksum as two hex digits, ETX.
std::optional<WeightReading> matchStxXor(std::string_view frame);
// "=" and eight characters: the weight's characters in reverse order.
std::optional<WeightReading> matchReversedDigits(std::string_view frame);
// "WG004.139kg3D": W, G or N, weight, unit, XOR checksum.
std::optional<WeightReading> matchWgXor(std::string_view frame);
// Balance command set replies: "S S     100.00 g", "S D ...", "S +", "S -".
std::optional<WeightReading> matchSics(std::string_view frame);
// "ST,GS,+0012.34kg": stability, optional mode, weight, unit.
std::optional<WeightReading> matchStatusPrefixed(std::string_view frame);
// "     12.73 g ?": weight, unit, stability flag, optional legend.
std::optional<WeightReading> matchWeightUnitFlag(std::string_view frame);
// "  +  25.5 kg": one signed number with an optional unit.
std::optional<WeightReading> matchPlainNumber(std::string_view frame);

}  // namespace velmora
