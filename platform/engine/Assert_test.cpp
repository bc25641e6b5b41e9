/*
 * Tests FG_ASSERT with assertions on and off, using a counter to show whether the condition ran.
 */
#include "engine/Assert.h"

#include <gtest/gtest.h>

namespace {

TEST(AssertTest, ABrokenInvariantStopsTheProcessOnlyWhereAssertionsAreOn) {
  int evaluated = 0;
  auto check = [&evaluated](bool holds) {
    ++evaluated;
    return holds;
  };
#if defined(FG_ASSERTIONS)
  FG_ASSERT(check(true), "holds");
  EXPECT_EQ(evaluated, 1);
  // The death test runs its statement in a child process, so the counter here stays at 1.
  EXPECT_DEATH(FG_ASSERT(check(false), "a slot holds another frame"),
               "assertion failed: a slot holds another frame \\(check\\(false\\)\\)");
#else
  FG_ASSERT(check(false), "compiled out");
  EXPECT_EQ(evaluated, 0) << "the condition is not evaluated";
#endif
}

}  // namespace
