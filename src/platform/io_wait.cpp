#include "platform/io_wait.hpp"

#include <boost/asio/this_coro.hpp>

namespace velmora::platform {

Task<bool> cancelRequested() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

}  // namespace velmora::platform
