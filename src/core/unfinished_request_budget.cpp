#include "core/unfinished_request_budget.hpp"

#include <utility>

namespace velmora {

bool UnfinishedRequestBudget::Share::hold(std::size_t bytes) { return budget_.hold(*this, bytes); }

std::optional<UnfinishedRequestBudget::Eviction> UnfinishedRequestBudget::Share::takeEviction() {
  std::lock_guard lock(budget_.mu_);
  return std::exchange(eviction_, std::nullopt);
}

std::size_t UnfinishedRequestBudget::held() const {
  std::lock_guard lock(mu_);
  return total_;
}

// The others hold at most limit_ - share.bytes_, so taking away the largest
// other, when it holds more than `bytes`, always makes room: one taking
// away is ever needed.
bool UnfinishedRequestBudget::hold(Share& share, std::size_t bytes) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mu_);
    if (share.takenAway_) return false;
    std::size_t total = total_ - share.bytes_ + bytes;
    if (total > limit_) {
      Share* largest = largestBesides(share);
      if (largest == nullptr || largest->bytes_ <= bytes) {
        takeAway(share, bytes, total);
        return false;
      }
      notify = largest->notify_;
      takeAway(*largest, largest->bytes_, total);
    }
    setHeld(share, bytes);
  }
  if (notify) notify();
  return true;
}

void UnfinishedRequestBudget::release(Share& share) {
  std::lock_guard lock(mu_);
  setHeld(share, 0);
  share.takenAway_ = false;
  share.eviction_.reset();
}

void UnfinishedRequestBudget::setHeld(Share& share, std::size_t bytes) {
  bool listed = share.bytes_ != 0;
  total_ = total_ - share.bytes_ + bytes;
  share.bytes_ = bytes;
  if (bytes != 0 && !listed) {
    share.prev_ = nullptr;
    share.next_ = first_;
    if (first_) first_->prev_ = &share;
    first_ = &share;
  } else if (bytes == 0 && listed) {
    (share.prev_ ? share.prev_->next_ : first_) = share.next_;
    if (share.next_) share.next_->prev_ = share.prev_;
    share.prev_ = share.next_ = nullptr;
  }
}

void UnfinishedRequestBudget::takeAway(Share& share, std::size_t held, std::size_t total) {
  setHeld(share, 0);
  share.takenAway_ = true;
  share.eviction_ = Eviction{held, total};
}

UnfinishedRequestBudget::Share* UnfinishedRequestBudget::largestBesides(const Share& share) const {
  Share* largest = nullptr;
  for (Share* s = first_; s != nullptr; s = s->next_) {
    if (s != &share && (largest == nullptr || s->bytes_ > largest->bytes_)) largest = s;
  }
  return largest;
}

}  // namespace velmora
