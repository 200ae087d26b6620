// What the service waits with. Every wait (a socket, a pipe, a child's exit,
// a serial line, a timer) is a co_await on the one io_context through a
// function that returns a Task, so no thread is held while nothing happens.
// The floors above include this header, never an Asio header of their own.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace velmora {

template <typename T = void>
using Task = boost::asio::awaitable<T>;

// Waits `duration` on a timer of the io_context. False when the awaiting
// coroutine was cancelled before the time was up.
Task<bool> sleepFor(std::chrono::milliseconds duration);

}  // namespace velmora
