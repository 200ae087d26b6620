// A camera login: everything a camera operation needs. Camera codes seal
// the address, user name and password of one; the camera settings of a
// request or of camera.json fill one; captures and streams take one whole.
#pragma once

#include <string>

namespace velmora {

struct cameraConfig {
  std::string host;  // normalised "host:port"
  std::string user;
  std::string pass;
  std::string stream;  // "stream1" or "stream2"; a camera code carries none
};

}  // namespace velmora
