// Byte strings: keys, nonces, sealed data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace velmora
