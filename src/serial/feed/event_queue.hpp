// The events waiting for one client of a live feed, oldest first. It holds
// a few at most: one that comes while it is full pushes the oldest out, so
// a client that falls behind loses old events and holds up nobody.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

// An event as it goes on the wire, shared by every client it goes to.
using SharedEvent = std::shared_ptr<const std::string>;

class EventQueue {
 public:
  static constexpr std::size_t capacity = 16;

  void push(SharedEvent event);
  // The oldest event, taken out; none when empty.
  SharedEvent pop();
  bool empty() const { return size_ == 0; }
  // How many events were pushed out unsent, over the queue's life.
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::array<SharedEvent, capacity> ring_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace velmora
