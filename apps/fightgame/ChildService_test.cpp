/*
 * Runs small shell programs through ChildService::Start and checks the announced values, the error
 * texts and that the child ends with its owner. The kill case forks a separate client, which sends
 * its service's pid back through a pipe, because a killed process runs no destructor. ProcessEnded
 * then follows that pid in /proc, since waitpid works only on a process's own children.
 */
#include "apps/fightgame/ChildService.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using fightgame::ChildService;

namespace {

TEST(ChildService, ReadsTheAnnouncedValuesAndStopsTheService) {
  std::string error;
  // The exec puts sleep in the shell's place under the same pid, so the SIGTERM reaches sleep
  // itself.
  auto service =
      ChildService::Start("/bin/sh", {"-c", "echo 'listening https://x/'; echo 'ca-file /ca'; exec sleep 60"},
                          {"listening ", "ca-file "}, std::chrono::seconds(10), error);
  ASSERT_TRUE(service) << error;
  EXPECT_EQ(service->Value("listening "), "https://x/");
  EXPECT_EQ(service->Value("ca-file "), "/ca");
  EXPECT_EQ(service->Value("missing "), "");
  service.reset();  // SIGTERM ends it
}

TEST(ChildService, AServiceThatEndsBeforeAnnouncingIsReported) {
  std::string error;
  auto service =
      ChildService::Start("/bin/sh", {"-c", "echo starting; exit 3"}, {"listening "}, std::chrono::seconds(10), error);
  EXPECT_FALSE(service);
  // The message has the file name alone, while a failed start gives the whole path.
  EXPECT_EQ(error, "sh ended before it reported its address");
}

TEST(ChildService, AServiceThatIgnoresTheStopRequestIsEndedAnyway) {
  std::string error;
  // The ignored SIGTERM survives the exec, so only the fallback can end it.
  auto service = ChildService::Start("/bin/sh", {"-c", "trap '' TERM; echo 'listening now'; exec sleep 600"},
                                     {"listening "}, std::chrono::seconds(10), error);
  ASSERT_TRUE(service) << error;
  service.reset();  // returns: the test would time out otherwise
  SUCCEED();
}

// Gone, or a zombie that only waits for whoever adopted it to reap it.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name may itself hold brackets, so the last one ends it: in "42 (sleep) S 1" close
  // is 9 and the state letter is at 11.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

TEST(ChildService, TheServiceEndsWhenItsClientIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    // The client: starts a service, says which, and waits to be killed.
    ::close(report[0]);
    std::string error;
    auto service = ChildService::Start("/bin/sh", {"-c", "echo 'listening now'; exec sleep 600"}, {"listening "},
                                       std::chrono::seconds(10), error);
    const pid_t pid = service ? service->pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    // Leaving this block would run the rest of the test a second time in the forked copy.
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t service = -1;
  // Blocks until the client has written. With the write end closed here, a client that dies early
  // gives 0 bytes instead of a hang.
  ASSERT_EQ(::read(report[0], &service, sizeof service), static_cast<ssize_t>(sizeof service));
  ::close(report[0]);
  ASSERT_GT(service, 0);
  EXPECT_FALSE(ProcessEnded(service));

  ::kill(client, SIGKILL);  // no destructor, no handler: only the kernel can end the service now
  ::waitpid(client, nullptr, 0);
  bool ended = false;
  // The kernel's signal takes effect a little later, so this polls for up to 200 x 25 ms = 5 s.
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = ProcessEnded(service);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(ended) << "service " << service << " outlived its client";
  if (!ended) ::kill(service, SIGKILL);
}

TEST(ChildService, AProgramThatCannotBeStartedIsReported) {
  std::string error;
  auto service = ChildService::Start("/nonexistent/service", {}, {"listening "}, std::chrono::seconds(10), error);
  EXPECT_FALSE(service);
  EXPECT_EQ(error, "cannot start /nonexistent/service");
}

}  // namespace
