#include "camera/camera_stream_reply.hpp"

#include <string>

namespace velmora {

void setStreamReplyHeaders(Headers& headers) {
  headers.set("Content-Type", std::string("multipart/x-mixed-replace; boundary=") + streamBoundary);
  headers.set("Cache-Control", "no-store");
}

}  // namespace velmora
