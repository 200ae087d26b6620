#include "camera/process_limit.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velmora {
namespace {

TEST(ProcessLimit, HandsOutAtMostItsLimitAndTakesPlacesBack) {
  ProcessLimit limit(2);
  auto first = limit.take();
  auto second = limit.take();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(limit.take());
  EXPECT_EQ(limit.taken(), 2);

  first.reset();
  auto third = limit.take();
  EXPECT_TRUE(third);
  EXPECT_FALSE(limit.take());

  // A moved place is held until the place it went to goes.
  {
    ProcessLimit::Place moved = std::move(*second);
    second.reset();
    EXPECT_EQ(limit.taken(), 2);
  }
  EXPECT_EQ(limit.taken(), 1);
}

TEST(ProcessLimit, CameraProcessesHave32Places) {
  std::vector<ProcessLimit::Place> taken;
  while (auto place = cameraProcessLimit().take()) taken.push_back(std::move(*place));
  EXPECT_EQ(taken.size(), 32u);
}

}  // namespace
}  // namespace velmora
