#include "camera/stream/stream_context.hpp"

#include <condition_variable>
#include <map>
#include <thread>
#include <utility>

namespace velmora {

const Error errDeadlineExceeded("context deadline exceeded");

StreamContext::StreamContext(const CancelToken& parent)
    : parentLink_(parent, [this] { cancel(); }) {}

void StreamContext::cancel(Error cause) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    cause_ = std::move(cause);
  }
  token_.cancel();
}

Error StreamContext::cause() const {
  std::lock_guard lock(mu_);
  return cause_;
}

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }
Clock::time_point fromTicks(std::int64_t n) { return Clock::time_point(Clock::duration(n)); }

}  // namespace

struct IdleTimer::Entry {
  std::atomic<std::int64_t> deadline;  // written by rearm() without a lock
  std::function<void()> action;
  // Guarded by the watcher's mutex:
  Clock::time_point checkAt;  // this entry's key in the watcher's schedule
  bool scheduled = false;
  bool firing = false;
  std::uint64_t id = 0;
};

namespace {

// The one thread that checks every armed timer. It wakes at the earliest
// scheduled check; a timer re-armed since it was scheduled is simply put
// back at its new deadline, so re-arming never touches the schedule.
class Watcher {
 public:
  static Watcher& instance() {
    // Never destroyed: the thread runs until the process ends.
    static Watcher* watcher = new Watcher;
    return *watcher;
  }

  void add(const std::shared_ptr<IdleTimer::Entry>& entry) {
    std::lock_guard lock(mu_);
    entry->id = nextId_++;
    schedule(entry, fromTicks(entry->deadline.load()));
    cv_.notify_one();
  }

  void remove(const std::shared_ptr<IdleTimer::Entry>& entry) {
    std::unique_lock lock(mu_);
    doneFiring_.wait(lock, [&] { return !entry->firing; });
    if (entry->scheduled) {
      schedule_.erase({entry->checkAt, entry->id});
      entry->scheduled = false;
    }
  }

 private:
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  Watcher() {
    std::thread([this] { run(); }).detach();
  }

  void schedule(const std::shared_ptr<IdleTimer::Entry>& entry, Clock::time_point at) {
    entry->checkAt = at;
    entry->scheduled = true;
    schedule_.emplace(Key{at, entry->id}, entry);
  }

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (schedule_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = schedule_.begin();
      // A copy: the entry may be removed while the lock is let go.
      Clock::time_point checkAt = first->first.first;
      if (Clock::now() < checkAt) {
        cv_.wait_until(lock, checkAt);
        continue;
      }
      auto entry = std::move(first->second);
      schedule_.erase(first);
      entry->scheduled = false;
      auto deadline = fromTicks(entry->deadline.load());
      if (Clock::now() < deadline) {
        schedule(entry, deadline);
        continue;
      }
      entry->firing = true;
      lock.unlock();
      entry->action();
      lock.lock();
      entry->firing = false;
      doneFiring_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable doneFiring_;
  std::map<Key, std::shared_ptr<IdleTimer::Entry>> schedule_;
  std::uint64_t nextId_ = 1;
};

}  // namespace

IdleTimer::IdleTimer(Clock::duration timeout, std::function<void()> action)
    : timeout_(timeout), entry_(std::make_shared<Entry>()) {
  entry_->deadline = ticks(Clock::now() + timeout_);
  entry_->action = std::move(action);
  Watcher::instance().add(entry_);
}

IdleTimer::~IdleTimer() { stop(); }

void IdleTimer::rearm() { entry_->deadline.store(ticks(Clock::now() + timeout_)); }

void IdleTimer::stop() { Watcher::instance().remove(entry_); }

}  // namespace velmora
