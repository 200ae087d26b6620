// Waiting for a Windows object that an overlapped call signals, in a form
// that can be cancelled. Asio's object_handle wait ignores per-operation
// cancellation; this one answers it by ending the call that will signal
// the object, then finishes as soon as the object is signalled.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/windows/object_handle.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace velmora::platform {

// Waits until `object` is signalled. A cancellation calls `abort`, which
// must make the object signalled soon (e.g. by cancelling the call that
// signals it); the wait then ends with operation_aborted. Either way the
// wait ends only once the object is signalled, so whatever the call uses
// may be released then. Signature: void(boost::system::error_code).
template <typename CompletionToken>
auto asyncWaitSignalled(boost::asio::windows::object_handle& object, std::function<void()> abort,
                        CompletionToken&& token) {
  namespace asio = boost::asio;
  auto initiate = [&object](auto handler, std::function<void()> abort) {
    auto aborted = std::make_shared<bool>(false);
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([aborted, abort = std::move(abort)](asio::cancellation_type) {
        if (!*aborted) abort();
        *aborted = true;
      });
    }
    auto executor = asio::get_associated_executor(handler, object.get_executor());
    object.async_wait(asio::bind_executor(
        executor, [handler = std::move(handler), aborted](boost::system::error_code err) mutable {
          auto slot = asio::get_associated_cancellation_slot(handler);
          if (slot.is_connected()) slot.clear();
          if (!err && *aborted) err = asio::error::operation_aborted;
          std::move(handler)(err);
        }));
  };
  return asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
      std::move(initiate), token, std::move(abort));
}

}  // namespace velmora::platform
