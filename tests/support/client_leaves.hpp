// Runs a stream handler for a client that hangs up after a while.
#pragma once

#include <chrono>
#include <thread>

#include "core/http.hpp"

namespace velmora::testing {

// Calls `handler` while the request's client goes away after `stay`;
// returns how long the handler ran.
inline std::chrono::steady_clock::duration serveUntilClientLeaves(const Handler& handler,
                                                                  ResponseWriter& w,
                                                                  const Request& r,
                                                                  std::chrono::milliseconds stay) {
  std::thread client([&] {
    std::this_thread::sleep_for(stay);
    r.cancel.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  handler(w, r);
  auto took = std::chrono::steady_clock::now() - start;
  client.join();
  return took;
}

}  // namespace velmora::testing
