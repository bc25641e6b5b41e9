#include "gamesite/LoginThrottle.h"

#include <gtest/gtest.h>

namespace gamesite {
namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  LoginThrottle throttle{5, 15min, [this] { return now; }};

  void Fail(std::string_view account) {
    ASSERT_EQ(throttle.Begin(account), 0s);
    throttle.Finish(account, false);
  }
};

TEST_F(LoginThrottleTest, FiveFailuresLockTheAccountUntilTheWindowHasPassed) {
  for (int i = 0; i < 5; ++i) {
    Fail("Ann");
    now += 1min;
  }
  // The first failure was 5 minutes ago: 10 minutes to go, whatever the letter case.
  EXPECT_EQ(throttle.Begin("ANN"), 600s);
  EXPECT_EQ(throttle.Begin("bob"), 0s) << "other accounts are not affected";
  throttle.Finish("bob", true);

  now += 10min - 1s;
  EXPECT_GT(throttle.Begin("ann"), 0s);
  now += 1s;
  EXPECT_EQ(throttle.Begin("ann"), 0s) << "the oldest failure has left the window";
  throttle.Finish("ann", false);
  EXPECT_GT(throttle.Begin("ann"), 0s) << "again five failures within the window";
}

TEST_F(LoginThrottleTest, ParallelAttemptsCountUntilTheyFinishAndSuccessClears) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(throttle.Begin("Ann"), 0s);
  EXPECT_GT(throttle.Begin("Ann"), 0s) << "a sixth guess in flight";
  for (int i = 0; i < 4; ++i) throttle.Finish("Ann", false);
  throttle.Finish("Ann", true);
  for (int i = 0; i < 4; ++i) Fail("Ann");
  EXPECT_EQ(throttle.Begin("Ann"), 0s);
}

}  // namespace
}  // namespace gamesite
