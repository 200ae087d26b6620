// Runs a Task to its end on an io_context of the test's own and returns its
// result, so asynchronous code can be tested like a plain function call.
#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>

#include "platform/task.hpp"

namespace velmora::testing {

template <typename T>
T runTask(boost::asio::io_context& io, Task<T> task) {
  auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.restart();
  io.run();
  return result.get();
}

template <typename T>
T runTask(Task<T> task) {
  boost::asio::io_context io;
  return runTask(io, std::move(task));
}

// Runs a Task as runTask does and cancels it (terminal cancellation, the way
// the server cancels a handler whose client has gone) after `delay`.
template <typename T>
T runTaskCancelledAfter(Task<T> task, std::chrono::milliseconds delay) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal signal;
  boost::asio::steady_timer timer(io, delay);
  timer.async_wait([&signal](const boost::system::error_code& ec) {
    if (!ec) signal.emit(boost::asio::cancellation_type::terminal);
  });
  auto result = boost::asio::co_spawn(
      io, std::move(task), boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
  io.run();
  return result.get();
}

}  // namespace velmora::testing
