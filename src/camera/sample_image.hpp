// The synthetic sample picture: 320 by 240 in the sample blue, for testing
// apps without a camera.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velmora {

// The JPEG bytes, encoded on the first call; that outcome, bytes or error,
// is kept for the whole run.
const Result<std::string>& sampleJpeg();

}  // namespace velmora
