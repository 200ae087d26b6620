#include "platform/timer.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "platform/await_tuple.hpp"

namespace velmora::platform {

namespace asio = boost::asio;

struct Timer::State {
  std::optional<asio::steady_timer> timer;  // made on the first wait's executor
};

Timer::Timer() : state_(std::make_unique<State>()) {}
Timer::~Timer() = default;

Task<bool> Timer::waitUntil(SteadyClock::time_point at) {
  if (!state_->timer) state_->timer.emplace(co_await asio::this_coro::executor);
  state_->timer->expires_at(at);
  auto [ec] = co_await state_->timer->async_wait(awaitTuple);
  co_return !ec;
}

void Timer::cancel() {
  if (state_->timer) state_->timer->cancel();
}

Task<bool> sleepUntil(SteadyClock::time_point at) {
  bool throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, at);
  auto [ec] = co_await timer.async_wait(awaitTuple);
  co_await asio::this_coro::throw_if_cancelled(throws);
  co_return !ec;
}

Task<bool> sleepFor(SteadyClock::duration duration) {
  return sleepUntil(SteadyClock::now() + duration);
}

Task<void> seeingCancellationAsErrors(Task<void> task) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await std::move(task);
}

Task<void> bothOf(Task<void> first, Task<void> second) {
  using namespace asio::experimental::awaitable_operators;
  co_await (seeingCancellationAsErrors(std::move(first)) &&
            seeingCancellationAsErrors(std::move(second)));
}

Task<bool> cancelRequested() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace velmora::platform
