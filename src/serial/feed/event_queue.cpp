#include "serial/feed/event_queue.hpp"

#include <utility>

namespace velmora {

void EventQueue::push(SharedEvent event) {
  if (size_ == capacity) {
    pop();
    dropped_ += 1;
  }
  ring_[(first_ + size_) % capacity] = std::move(event);
  size_ += 1;
}

SharedEvent EventQueue::pop() {
  if (size_ == 0) return nullptr;
  SharedEvent event = std::move(ring_[first_]);
  first_ = (first_ + 1) % capacity;
  size_ -= 1;
  return event;
}

}  // namespace velmora
