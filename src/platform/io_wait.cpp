#include "platform/io_wait.hpp"

#include <boost/asio/this_coro.hpp>

#include "base/text.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {

Task<bool> cancelRequested() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

Error ioError(const boost::system::error_code& code) {
  if (code.category() == boost::system::system_category()) {
    return Error(systemErrorText(static_cast<unsigned long>(code.value())));
  }
  return Error(asErrorText(code.message()));
}

}  // namespace velmora::platform
