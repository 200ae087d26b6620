// Runs a Task to its end on an io_context of the test's own and returns its
// result, so asynchronous code can be tested like a plain function call.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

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

}  // namespace velmora::testing
