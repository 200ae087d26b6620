#include "platform/task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora {

Task<bool> sleepFor(std::chrono::milliseconds duration) {
  namespace asio = boost::asio;
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  auto [err] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !err;
}

}  // namespace velmora
