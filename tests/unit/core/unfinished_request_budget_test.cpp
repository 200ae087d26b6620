// The budget of the requests being read: which request loses its
// connection when one would take the sum past the limit, what the others
// hold then, and that a request given back is never chosen.
#include "core/unfinished_request_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

constexpr std::size_t limit = 100;

// Shares named by a letter, each recording whether it was told that it was
// taken away.
class Shares {
 public:
  explicit Shares(UnfinishedRequestBudget& budget) : budget_(budget) {}

  UnfinishedRequestBudget::Share& operator[](char name) {
    auto& share = shares_[name];
    if (!share) {
      share = std::make_unique<UnfinishedRequestBudget::Share>(budget_);
      share->whenTakenAway([this, name] { told_ += name; });
    }
    return *share;
  }
  // The shares taken away, in order of name; the ones told so apart.
  std::string takenAway() {
    std::string names;
    for (auto& [name, share] : shares_) {
      if (share->takeEviction()) names += name;
    }
    return names;
  }
  const std::string& told() const { return told_; }

 private:
  UnfinishedRequestBudget& budget_;
  std::map<char, std::unique_ptr<UnfinishedRequestBudget::Share>> shares_;
  std::string told_;
};

struct Holding {
  char name;
  std::size_t bytes;
};

TEST(UnfinishedRequestBudgetTest, TheLargestLosesItsShareWhenTheLimitWouldBePassed) {
  struct Case {
    const char* what;
    std::vector<Holding> before;
    Holding asks;
    bool granted;
    std::string takenAway;
    std::size_t heldAfter;
  };
  const Case cases[] = {
      {"fits", {{'a', 30}, {'b', 30}}, {'c', 40}, true, "", 100},
      {"the largest other goes", {{'a', 50}, {'b', 30}}, {'c', 40}, true, "a", 70},
      {"the asker is the largest", {{'a', 20}, {'b', 30}}, {'c', 60}, false, "c", 50},
      {"a tie goes against the asker", {{'a', 40}, {'b', 30}}, {'c', 40}, false, "c", 70},
      {"only its growth counts", {{'a', 50}, {'b', 40}}, {'b', 50}, true, "", 100},
      {"growing past the others", {{'a', 50}, {'b', 40}}, {'a', 70}, false, "a", 40},
      {"shrinking always fits", {{'a', 60}, {'b', 40}}, {'a', 10}, true, "", 50},
      {"alone over the limit", {}, {'c', limit + 1}, false, "c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnfinishedRequestBudget budget(limit);
    Shares shares(budget);
    for (const Holding& h : c.before) ASSERT_TRUE(shares[h.name].hold(h.bytes));
    EXPECT_EQ(shares[c.asks.name].hold(c.asks.bytes), c.granted);
    EXPECT_EQ(budget.held(), c.heldAfter);
    std::string takenAway = shares.takenAway();
    EXPECT_EQ(takenAway, c.takenAway);
    // Only another request's share is told; the asker learns it from hold().
    EXPECT_EQ(shares.told(), c.granted ? takenAway : "");
  }
}

TEST(UnfinishedRequestBudgetTest, ATakenShareRefusesUntilItsRequestIsOver) {
  UnfinishedRequestBudget budget(limit);
  Shares shares(budget);
  ASSERT_TRUE(shares['a'].hold(60));
  ASSERT_TRUE(shares['b'].hold(50));
  EXPECT_EQ(shares.told(), "a");
  EXPECT_FALSE(shares['a'].hold(10));
  auto eviction = shares['a'].takeEviction();
  ASSERT_TRUE(eviction);
  EXPECT_EQ(eviction->held, 60u);
  EXPECT_EQ(eviction->total, 110u);
  EXPECT_FALSE(shares['a'].takeEviction());  // once
  EXPECT_EQ(budget.held(), 50u);
  // The connection's next request starts afresh.
  shares['a'].release();
  EXPECT_TRUE(shares['a'].hold(10));
  EXPECT_EQ(budget.held(), 60u);
}

TEST(UnfinishedRequestBudgetTest, ARequestCompleteSinceKeepsItsConnection) {
  UnfinishedRequestBudget budget(limit);
  Shares shares(budget);
  ASSERT_TRUE(shares['a'].hold(60));
  ASSERT_TRUE(shares['b'].hold(50));
  // The request of 'a' was read in full before its connection acted on the
  // taking away: nothing is left to close.
  shares['a'].release();
  EXPECT_FALSE(shares['a'].takeEviction());
  // A share given back is never chosen again.
  ASSERT_TRUE(shares['c'].hold(50));
  EXPECT_EQ(shares.told(), "a");
  EXPECT_EQ(budget.held(), 100u);
}

TEST(UnfinishedRequestBudgetTest, SharesOnManyThreadsNeverPassTheLimitAndAllComeBack) {
  UnfinishedRequestBudget budget(limit);
  std::vector<std::thread> threads;
  std::atomic<bool> passed = false;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&budget, &passed, t] {
      UnfinishedRequestBudget::Share share(budget);
      share.whenTakenAway([] {});
      for (int i = 0; i < 5000; ++i) {
        if (!share.hold(static_cast<std::size_t>((i * 7 + t * 13) % 45 + 1))) share.release();
        if (budget.held() > limit) passed = true;
        if (i % 10 == 9) share.release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(passed);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace velmora
