#include "platform/wake_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::platform {

namespace asio = boost::asio;

// The timer belongs to the waiter's strand: only the waiter and what is
// posted to that strand touch it. The rest is shared under `mu`.
struct WakeSignal::State {
  std::mutex mu;
  bool called = false;      // a notify() not yet taken by a wait
  std::uint64_t waits = 0;  // number of the last wait that went to sleep
  bool sleeping = false;    // that wait still sleeps
  std::optional<asio::steady_timer> timer;
  std::optional<asio::any_io_executor> strand;  // the timer's, set with it
};

WakeSignal::WakeSignal() : state_(std::make_shared<State>()) {}
WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
  std::lock_guard lock(state_->mu);
  if (state_->called) return;
  state_->called = true;
  if (!state_->sleeping) return;
  // The timer is ended on its own strand; the number makes sure that a
  // wake-up arriving late never ends a later wait.
  asio::post(*state_->strand, [state = state_, wait = state_->waits] {
    std::lock_guard lock(state->mu);
    if (state->sleeping && state->waits == wait) state->timer->cancel();
  });
}

Task<bool> WakeSignal::wait(Clock::time_point deadline) {
  State& s = *state_;
  if (!s.timer) {
    auto executor = co_await asio::this_coro::executor;
    std::lock_guard lock(s.mu);
    s.timer.emplace(executor);
    s.strand.emplace(executor);
  }
  {
    std::lock_guard lock(s.mu);
    if (s.called) {
      s.called = false;
      co_return true;
    }
    s.timer->expires_at(deadline);
    s.sleeping = true;
    s.waits += 1;
  }
  // A notify() from now on posts the timer's end to this strand, where it
  // runs only after this wait has begun.
  co_await s.timer->async_wait(asio::as_tuple(asio::use_awaitable));
  std::lock_guard lock(s.mu);
  s.sleeping = false;
  bool called = std::exchange(s.called, false);
  co_return called;
}

Task<void> startOnOwnStrand(Task<void> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  asio::co_spawn(strand, std::move(task), [](std::exception_ptr) {});
}

}  // namespace velmora::platform
