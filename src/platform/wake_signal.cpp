#include "platform/wake_signal.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::platform {

namespace asio = boost::asio;

namespace {
using WakeHandler = asio::any_completion_handler<void(bool)>;
}  // namespace

// A sleeping wait is its completion handler, kept here until a notify(),
// its deadline or its cancellation takes it; whoever takes it completes
// it on the waiter's strand. The deadline timer belongs to that strand:
// only what runs there touches it. The rest is shared under `mu`.
struct WakeSignal::State {
  std::mutex mu;
  bool called = false;                          // a notify() not yet taken by a wait
  std::uint64_t waits = 0;                      // number of the last wait that went to sleep
  std::optional<WakeHandler> sleeper;           // that wait, while it sleeps
  std::optional<asio::any_io_executor> strand;  // the waiter's, set at its first wait
  std::unique_ptr<asio::steady_timer> timer;    // made at the first wait with a deadline

  // Takes the sleeping wait `number`, if it still sleeps.
  std::optional<WakeHandler> take(std::uint64_t number) {
    std::lock_guard lock(mu);
    if (!sleeper || waits != number) return std::nullopt;
    return std::exchange(sleeper, std::nullopt);
  }

  // Resumes a taken wait on its strand, after what runs now: a wake-up
  // given while handing out work continues that work on the same thread,
  // without waking another.
  static void complete(const std::shared_ptr<State>& state, WakeHandler handler, bool woken) {
    asio::any_io_executor strand = *state->strand;
    asio::defer(strand, [state, handler = std::move(handler), woken]() mutable {
      asio::get_associated_cancellation_slot(handler).clear();
      if (state->timer) state->timer->cancel();
      std::move(handler)(woken);
    });
  }
};

WakeSignal::WakeSignal() : state_(std::make_shared<State>()) {}
WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
  std::optional<WakeHandler> sleeper;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->sleeper) {
      state_->called = true;
      return;
    }
    sleeper = std::exchange(state_->sleeper, std::nullopt);
  }
  State::complete(state_, std::move(*sleeper), true);
}

Task<bool> WakeSignal::wait(Clock::time_point deadline) {
  // A cancellation reaches only the wait that is pending when it comes; one
  // that came earlier ends every later wait here, so that a cancelled
  // request never sleeps again.
  asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) co_return false;
  std::shared_ptr<State> state = state_;
  if (!state->strand) {
    auto executor = co_await asio::this_coro::executor;
    std::lock_guard lock(state->mu);
    state->strand.emplace(executor);
  }
  {
    std::lock_guard lock(state->mu);
    if (state->called) {
      state->called = false;
      co_return true;
    }
  }
  // Named, not a temporary of the co_await: g++ 12 destroys a temporary
  // lambda there twice, and with it this one's hold on the state.
  auto sleep = [state, deadline](WakeHandler handler) {
    std::uint64_t number = 0;
    asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
    {
      std::lock_guard lock(state->mu);
      // A notify() that came while this wait began.
      if (state->called) {
        state->called = false;
        State::complete(state, std::move(handler), true);
        return;
      }
      number = ++state->waits;
      state->sleeper.emplace(std::move(handler));
    }
    if (slot.is_connected()) {
      slot.assign([state, number](asio::cancellation_type) {
        if (auto taken = state->take(number)) State::complete(state, std::move(*taken), false);
      });
    }
    if (deadline != Clock::time_point::max()) {
      if (!state->timer) state->timer = std::make_unique<asio::steady_timer>(*state->strand);
      state->timer->expires_at(deadline);
      state->timer->async_wait([state, number](const boost::system::error_code& ec) {
        if (ec) return;
        if (auto taken = state->take(number)) State::complete(state, std::move(*taken), false);
      });
    }
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      sleep, asio::use_awaitable);
}

Task<void> startOnOwnStrand(Task<void> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  asio::co_spawn(strand, std::move(task), [](std::exception_ptr) {});
}

}  // namespace velmora::platform
