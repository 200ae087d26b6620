// The common start of the camera picture endpoints (snapshot, test, sample
// and both streams): cross-origin headers on every reply, OPTIONS answered
// for browsers' preflight, and only GET let through.
#pragma once

#include "core/http.hpp"

namespace velmora {

// Returns true when the handler should go on with its own work (a GET);
// otherwise the reply has been sent (204 for OPTIONS, 405 "Use GET").
bool passCameraGate(ResponseWriter& w, const Request& r);

}  // namespace velmora
