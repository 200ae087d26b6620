// Pieces the platform's awaited I/O shares: racing an operation against a
// deadline, noticing that the awaiting coroutine was cancelled (timer.hpp),
// and Asio's error codes as the service's error values (io_error.hpp).
#pragma once

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>

#include "base/error.hpp"
#include "platform/io_error.hpp"
#include "platform/task.hpp"
#include "platform/timer.hpp"

namespace velmora::platform {

// Awaits the deferred operation `op` and `timer`'s wait together; the first
// to finish cancels the other. Gives (order, op's results..., timer's
// error): order[0] is 0 when the operation finished first. An operation
// that had already done its work when the timer won still reports it.
template <typename Op>
auto raceTimer(Op op, boost::asio::steady_timer& timer) {
  return boost::asio::experimental::make_parallel_group(std::move(op),
                                                        timer.async_wait(boost::asio::deferred))
      .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
}

// Whether the timer of raceTimer ran out before the operation finished.
inline bool timerWon(const std::array<std::size_t, 2>& order,
                     const boost::system::error_code& timerErr) {
  return order[0] == 1 && !timerErr;
}

}  // namespace velmora::platform
