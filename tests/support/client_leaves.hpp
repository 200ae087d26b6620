// Runs a stream handler for a client that hangs up after a while.
#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <exception>

#include "core/http.hpp"

namespace velmora::testing {

// Runs `handler` while the request's client goes away after `stay`, as the
// server sees it: the handler's coroutine is cancelled. Returns how long the
// handler ran.
inline std::chrono::steady_clock::duration serveUntilClientLeaves(const Handler& handler,
                                                                  ResponseWriter& w,
                                                                  const Request& r,
                                                                  std::chrono::milliseconds stay) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::cancellation_signal leave;
  asio::steady_timer client(io, stay);
  client.async_wait([&](const boost::system::error_code& ec) {
    if (ec) return;
    leave.emit(asio::cancellation_type::terminal);
  });
  auto run = [&]() -> Task<void> {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await handler(w, r);
  };
  std::exception_ptr failure;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration took{};
  asio::co_spawn(io, run(), asio::bind_cancellation_slot(leave.slot(), [&](std::exception_ptr e) {
                   took = std::chrono::steady_clock::now() - start;
                   failure = e;
                   client.cancel();
                 }));
  io.run();
  if (failure) std::rethrow_exception(failure);
  return took;
}

}  // namespace velmora::testing
