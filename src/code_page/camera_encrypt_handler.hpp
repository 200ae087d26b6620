// /camera/encrypt: the page that turns a camera login into a camera code
// and the value to paste into the administration app.
#pragma once

#include "camera_codes/camera_key.hpp"
#include "code_page/encrypt_page.hpp"
#include "core/http.hpp"

namespace velmora {

// GET shows the empty form, POST makes a code; other methods get 405.
Task<void> cameraEncryptHandler(ResponseWriter& w, const Request& r);

struct EncryptOutcome {
  encryptPageData page;
  int status = 200;
};

// Reads the posted form, checks it and seals the login. Only the first
// problem is shown; the key is needed only once the inputs are good.
EncryptOutcome createCameraCode(const Request& r);
EncryptOutcome createCameraCode(const Request& r, const CameraKeySource& keySource);

}  // namespace velmora
