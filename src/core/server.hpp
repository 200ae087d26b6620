// The HTTP/1.x server: every connection on its own task, no time-outs.
#pragma once

#include "base/error.hpp"
#include "core/router.hpp"

namespace velmora {

// Listens on the port on all interfaces (IPv6 and IPv4) and serves until the
// process ends. Returns only when listening fails.
Error serveHttp(unsigned short port, const Router& router);

}  // namespace velmora
