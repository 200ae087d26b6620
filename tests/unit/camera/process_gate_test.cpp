#include "camera/process_gate.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velmora {
namespace {

TEST(CountingGate, HandsOutAtMostItsLimitAndTakesPlacesBack) {
  CountingGate gate(2);
  auto first = gate.enter();
  auto second = gate.enter();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(gate.enter());
  EXPECT_EQ(gate.inside(), 2);

  first.reset();
  auto third = gate.enter();
  EXPECT_TRUE(third);
  EXPECT_FALSE(gate.enter());

  // A moved pass holds its one place until the pass it went to goes.
  {
    CountingGate::Pass moved = std::move(*second);
    second.reset();
    EXPECT_EQ(gate.inside(), 2);
  }
  EXPECT_EQ(gate.inside(), 1);
}

TEST(CountingGate, CameraProcessesHave32Places) {
  std::vector<CountingGate::Pass> taken;
  while (auto pass = cameraProcessGate().enter()) taken.push_back(std::move(*pass));
  EXPECT_EQ(taken.size(), 32u);
}

}  // namespace
}  // namespace velmora
