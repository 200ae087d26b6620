// The one check of a camera address, whatever its source: a request, a
// camera code, camera.json or the code page's form.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

// Validates and normalises a camera address ("192.168.1.20" -> "192.168.1.20:554").
// Inner blanks and control characters other than the tab are refused.
Result<std::string> cameraHost(std::string_view raw);

}  // namespace velmora
