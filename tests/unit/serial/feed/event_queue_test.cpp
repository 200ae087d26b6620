// The queue that makes a live feed's client that falls behind lose its
// oldest events.
#include <gtest/gtest.h>

#include "serial/feed/event_queue.hpp"

namespace velmora {
namespace {

TEST(EventQueue, KeepsTheNewestWhenFull) {
  EventQueue queue;
  const std::size_t sent = EventQueue::capacity + 3;
  for (std::size_t i = 0; i < sent; ++i)
    queue.push(std::make_shared<const std::string>(std::to_string(i)));
  EXPECT_EQ(queue.dropped(), 3u);
  for (std::size_t i = 3; i < sent; ++i) EXPECT_EQ(*queue.pop(), std::to_string(i));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.pop(), nullptr);
}

}  // namespace
}  // namespace velmora
