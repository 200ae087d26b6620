// The JSON form of camera.json: one object whose members host, user, pass
// and stream (names in any letter case) are strings.
#pragma once

#include <string_view>

#include "camera/camera_settings.hpp"

namespace velmora {

// Fills a fresh cameraConfig from the document, checking nothing but the
// JSON itself: other members are ignored, null members and a document that
// is just null leave fields empty, the last of a repeated member counts. A
// byte-order mark, trailing data, a member of another type or a document
// that is not an object is an error.
Result<cameraConfig> decodeCameraJson(std::string_view text);

}  // namespace velmora
