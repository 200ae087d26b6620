// Runs a Task to its end on an io_context of the test's own and returns its
// result, so asynchronous code can be tested like a plain function call.
#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <type_traits>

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

// runTask for a task that is cancelled, the way the server cancels a
// handler whose client left: terminal cancellation, with throw_if_cancelled
// off so the task sees it as error values. The cancellation comes once
// `first` has passed and `due()` holds, which is asked again every `poll`.
// Returns when nothing of the task is left running.
template <typename T, typename Due>
T runTaskCancelledOnce(boost::asio::io_context& io, Task<T> task, std::chrono::milliseconds first,
                       Due due, std::chrono::milliseconds poll) {
  namespace asio = boost::asio;
  asio::cancellation_signal cancel;
  asio::steady_timer timer(io, first);
  std::function<void(boost::system::error_code)> ask = [&](boost::system::error_code err) {
    if (err) return;
    if (due()) {
      cancel.emit(asio::cancellation_type::terminal);
      return;
    }
    timer.expires_after(poll);
    timer.async_wait(ask);
  };
  timer.async_wait(ask);
  auto cancellable = [](Task<T> task, asio::steady_timer& timer) -> Task<T> {
    co_await asio::this_coro::throw_if_cancelled(false);
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      timer.cancel();
    } else {
      T result = co_await std::move(task);
      timer.cancel();
      co_return result;
    }
  };
  auto result = asio::co_spawn(io, cancellable(std::move(task), timer),
                               asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  io.restart();
  io.run();
  return result.get();
}

// Cancelled once `after` has passed.
template <typename T>
T runTaskCancelledAfter(boost::asio::io_context& io, Task<T> task,
                        std::chrono::milliseconds after) {
  return runTaskCancelledOnce(io, std::move(task), after, [] { return true; }, after);
}

// Cancelled once `due()` holds: the caller leaves when something has
// happened (a file was written, a state reached), however slow the machine.
template <typename T, typename Due>
T runTaskCancelledWhen(Task<T> task, Due due) {
  boost::asio::io_context io;
  return runTaskCancelledOnce(io, std::move(task), std::chrono::milliseconds(0), due,
                              std::chrono::milliseconds(10));
}

// The same on an io_context of its own.
template <typename T>
T runTaskCancelledAfter(Task<T> task, std::chrono::milliseconds after) {
  boost::asio::io_context io;
  return runTaskCancelledAfter(io, std::move(task), after);
}

}  // namespace velmora::testing
