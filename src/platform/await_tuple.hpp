// The completion token of an awaited Asio operation whose error is a value:
// `co_await timer.async_wait(platform::awaitTuple)` gives a tuple of the
// error code and the operation's results instead of throwing, so that a
// cancelled or failed wait is an ordinary outcome to look at.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::platform {

inline constexpr auto awaitTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace velmora::platform
