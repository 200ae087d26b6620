#include "camera/camera_gate.hpp"

namespace velmora {

bool passCameraGate(ResponseWriter& w, const Request& r) {
  w.header().set("Access-Control-Allow-Origin", "*");
  if (r.method == "OPTIONS") {
    w.header().set("Access-Control-Allow-Methods", "GET, OPTIONS");
    w.header().set("Access-Control-Allow-Private-Network", "true");
    w.writeHeader(204);
    return false;
  }
  if (r.method == "GET") return true;
  writeTextError(w, 405, "Use GET");
  return false;
}

}  // namespace velmora
