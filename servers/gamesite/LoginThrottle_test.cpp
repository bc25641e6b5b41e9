/*
 * Drives the throttle with a clock set by hand, so that minutes pass by adding to a variable. The
 * cases cover the wait for one address, attempts still in flight, the bound across addresses and
 * the cap on keys.
 */
#include "gamesite/LoginThrottle.h"

#include <gtest/gtest.h>

namespace gamesite {
namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  // Five failures per source, twelve per account, both over 15 minutes, and 64 keys: small enough
  // for the tests to reach.
  ThrottleSettings settings{5, 15min, 12, 15min, 64};
  LoginThrottle throttle{settings, [this] { return now; }};

  // The attempt must be admitted, so this cannot be used once a limit is reached.
  void Fail(std::string_view account, std::string_view address = "10.0.0.1") {
    ASSERT_EQ(throttle.Begin(account, address), 0s);
    throttle.Finish(account, address, false);
  }
};

TEST_F(LoginThrottleTest, FiveFailuresLockTheAccountUntilTheWindowHasPassed) {
  for (int i = 0; i < 5; ++i) {
    Fail("Ann");
    now += 1min;
  }
  // The first failure was 5 minutes ago: 10 minutes to go, whatever the letter case.
  EXPECT_EQ(throttle.Begin("ANN", "10.0.0.1"), 600s);
  EXPECT_EQ(throttle.Begin("bob", "10.0.0.1"), 0s) << "other accounts are not affected";
  throttle.Finish("bob", "10.0.0.1", true);

  // The failures lie at minutes 0 to 4 and the clock now goes to 14:59, where the first still
  // counts; at 15:00 it no longer does.
  now += 10min - 1s;
  EXPECT_GT(throttle.Begin("ann", "10.0.0.1"), 0s);
  now += 1s;
  EXPECT_EQ(throttle.Begin("ann", "10.0.0.1"), 0s) << "the oldest failure has left the window";
  throttle.Finish("ann", "10.0.0.1", false);
  EXPECT_GT(throttle.Begin("ann", "10.0.0.1"), 0s) << "again five failures within the window";
}

TEST_F(LoginThrottleTest, ParallelAttemptsCountUntilTheyFinishAndSuccessClears) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(throttle.Begin("Ann", "10.0.0.1"), 0s);
  EXPECT_GT(throttle.Begin("Ann", "10.0.0.1"), 0s) << "a sixth guess in flight";
  for (int i = 0; i < 4; ++i) throttle.Finish("Ann", "10.0.0.1", false);
  // Success clears all five from the source and one from the account, leaving four there. Four
  // more failures make 4 and 8, under the limits of 5 and 12.
  throttle.Finish("Ann", "10.0.0.1", true);
  for (int i = 0; i < 4; ++i) Fail("Ann");
  EXPECT_EQ(throttle.Begin("Ann", "10.0.0.1"), 0s);
}

TEST_F(LoginThrottleTest, AGuesserElsewhereSlowsHimselfNotTheOwnerUntilTheAccountBound) {
  for (int i = 0; i < 5; ++i) Fail("Ann", "203.0.113.9");
  EXPECT_GT(throttle.Begin("Ann", "203.0.113.9"), 0s);
  EXPECT_EQ(throttle.Begin("Ann", "10.0.0.1"), 0s) << "the owner's address is not locked";
  // Only the owner's own attempt is taken back, so five failures remain on the account. Seven
  // more, split four and three so that neither address reaches its limit, make twelve.
  throttle.Finish("Ann", "10.0.0.1", true);

  // Guessers on many addresses together reach the slower bound of the account.
  for (int i = 0; i < 7; ++i) Fail("Ann", "198.51.100." + std::to_string(i / 4));
  EXPECT_GT(throttle.Begin("Ann", "10.0.0.1"), 0s) << "12 failures of the account";
  now += 15min;
  EXPECT_EQ(throttle.Begin("Ann", "10.0.0.1"), 0s);
}

TEST_F(LoginThrottleTest, TheInMemoryLogHoldsABoundedNumberOfKeys) {
  // Each name takes two keys, so 64 keys hold the last 32 names.
  for (int i = 0; i < 1000; ++i) Fail("name" + std::to_string(i));
  EXPECT_LE(throttle.Keys(), settings.maxKeys);
  // The most recent ones are kept.
  for (int i = 0; i < 4; ++i) Fail("name999");
  // One failure from the loop and four more make five.
  EXPECT_GT(throttle.Begin("name999", "10.0.0.1"), 0s);
}

}  // namespace
}  // namespace gamesite
