// The one limit on what requests still being read hold together: their
// connections' read buffers, the fields of their heads and the bodies read
// so far. When a request would take the sum past it, the request holding
// the most (it may be that one) loses its connection; a request that is
// complete holds no share, so it is never the one. Every connection of the
// server has its share in the same budget, whichever thread reads it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora {

// What the requests being read may hold together.
inline constexpr std::size_t unfinishedRequestLimit = std::size_t{64} << 20;

class UnfinishedRequestBudget {
 public:
  // Why a share was taken away: for the line that says so.
  struct Eviction {
    std::size_t held;   // what its request held, or was about to hold
    std::size_t total;  // what the requests being read would have held together
  };

  // One connection's share: what the request it is reading holds. Used from
  // the connection's own executor.
  class Share {
   public:
    explicit Share(UnfinishedRequestBudget& budget) : budget_(budget) {}
    ~Share() { release(); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Called when another request's read takes this share away, on that
    // request's thread and with no lock held: it must only hand the work
    // on to this connection's executor, which then closes the connection
    // if takeEviction() still has something. Set before the first hold().
    void whenTakenAway(std::function<void()> notify) { notify_ = std::move(notify); }

    // The request now holds `bytes` in all. False when the share has been
    // taken away (now, because this request would be the largest over the
    // limit, or earlier, by another's read): the request then ends.
    bool hold(std::size_t bytes);
    // The request is complete or gone: it holds nothing, and a taking away
    // not acted upon yet is void. The next request starts afresh.
    void release() { budget_.release(*this); }
    // The taking away, once, for the one who closes the connection; none if
    // it was never taken away or the request was released since.
    std::optional<Eviction> takeEviction();

   private:
    friend class UnfinishedRequestBudget;

    UnfinishedRequestBudget& budget_;
    std::function<void()> notify_;
    // The rest under the budget's lock.
    std::size_t bytes_ = 0;
    bool takenAway_ = false;
    std::optional<Eviction> eviction_;
    // The budget's list of the shares that hold bytes.
    Share* prev_ = nullptr;
    Share* next_ = nullptr;
  };

  explicit UnfinishedRequestBudget(std::size_t limit = unfinishedRequestLimit) : limit_(limit) {}
  UnfinishedRequestBudget(const UnfinishedRequestBudget&) = delete;
  UnfinishedRequestBudget& operator=(const UnfinishedRequestBudget&) = delete;

  std::size_t limit() const { return limit_; }
  // What the shares hold together now.
  std::size_t held() const;

 private:
  bool hold(Share& share, std::size_t bytes);
  void release(Share& share);
  // Sets what `share` holds, in the list and in the total.
  void setHeld(Share& share, std::size_t bytes);
  void takeAway(Share& share, std::size_t held, std::size_t total);
  Share* largestBesides(const Share& share) const;

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::size_t total_ = 0;  // never over limit_
  Share* first_ = nullptr;
};

}  // namespace velmora
