// The HTTP/1.x server: one io_context, run by a small fixed pool of threads
// (about one per core), on which every connection is a coroutine and every
// handler a coroutine of its connection. Nothing times out a quiet client;
// TCP keep-alive finds the ones that vanished.
#pragma once

#include <functional>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "core/router.hpp"

namespace velmora {

// What the one running the server may ask of it.
struct ServeHooks {
  // Called once, when the port is open and connections are accepted.
  std::function<void()> listening;
  // When this fires, the server stops accepting, ends every connection
  // (requests still running see their cancellation signal) and returns.
  const CancelToken* stop = nullptr;
  // Work of the service's own (the start-up camera check, the watch for
  // stop requests), each awaited on the server's io_context from the start
  // and cancelled when the server stops; empty ones are left out.
  std::vector<std::function<Task<void>()>> background = {};
};

// Listens on the port on all interfaces (IPv6 and IPv4) and serves. Returns
// the error when listening fails, and no error once stopped through
// hooks.stop; without that it serves until the process ends.
Error serveHttp(unsigned short port, const Router& router, const ServeHooks& hooks = {});

}  // namespace velmora
