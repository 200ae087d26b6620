#include "platform/offload_blocking.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <thread>

namespace velmora::platform {
namespace {

namespace asio = boost::asio;

// The work and the coroutine's completion, shared by the thread and the
// starter: when the thread can't be started, the starter still holds the
// completion and reports the failure through it.
template <typename Completion>
struct Offload {
  Offload(std::function<void()> w, Completion c)
      : work(std::move(w)),
        completion(std::move(c)),
        keepRunning(asio::make_work_guard(asio::get_associated_executor(completion))) {}

  std::function<void()> work;
  Completion completion;
  asio::executor_work_guard<asio::associated_executor_t<Completion>> keepRunning;
};

// Resumes the coroutine on its own executor.
template <typename Completion>
void complete(const std::shared_ptr<Offload<Completion>>& offload, std::exception_ptr failure) {
  auto executor = offload->keepRunning.get_executor();
  asio::post(executor, [offload, failure]() mutable {
    offload->keepRunning.reset();
    std::move(offload->completion)(failure);
  });
}

struct StartThread {
  template <typename Completion>
  void operator()(Completion completion, std::function<void()> work) const {
    auto offload = std::make_shared<Offload<Completion>>(std::move(work), std::move(completion));
    try {
      std::thread([offload] {
        std::exception_ptr failure;
        try {
          offload->work();
        } catch (...) {
          failure = std::current_exception();
        }
        complete(offload, failure);
      }).detach();
    } catch (...) {
      complete(offload, std::current_exception());
    }
  }
};

}  // namespace

Task<void> offloadBlocking(std::function<void()> work) {
  // An exception_ptr completion: a failure is rethrown by the co_await.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      StartThread{}, asio::use_awaitable, std::move(work));
}

}  // namespace velmora::platform
