#include "ChildService.h"

#include <gtest/gtest.h>

#include <signal.h>

using fightgame::ChildService;

namespace {

TEST(ChildService, ReadsTheAnnouncedValuesAndStopsTheService) {
  std::string error;
  auto service = ChildService::Start("/bin/sh", {"-c", "echo 'listening https://x/'; echo 'ca-file /ca'; exec sleep 60"},
                                     {"listening ", "ca-file "}, std::chrono::seconds(10), error);
  ASSERT_TRUE(service) << error;
  EXPECT_EQ(service->Value("listening "), "https://x/");
  EXPECT_EQ(service->Value("ca-file "), "/ca");
  EXPECT_EQ(service->Value("missing "), "");
  service.reset();  // SIGTERM ends it
}

TEST(ChildService, AServiceThatEndsBeforeAnnouncingIsReported) {
  std::string error;
  auto service = ChildService::Start("/bin/sh", {"-c", "echo starting; exit 3"}, {"listening "}, std::chrono::seconds(10), error);
  EXPECT_FALSE(service);
  EXPECT_EQ(error, "sh ended before it reported its address");
}

TEST(ChildService, AServiceThatIgnoresTheStopRequestIsEndedAnyway) {
  std::string error;
  // The ignored SIGTERM survives the exec, so only the fallback can end it.
  auto service = ChildService::Start("/bin/sh", {"-c", "trap '' TERM; echo 'listening now'; exec sleep 600"}, {"listening "},
                                     std::chrono::seconds(10), error);
  ASSERT_TRUE(service) << error;
  service.reset();  // returns: the test would time out otherwise
  SUCCEED();
}

}  // namespace
