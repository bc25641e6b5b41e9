/*
 * Exercises Application through its public calls, with a log sink that records lines instead of
 * printing them. Headless instances show which addresses are accepted and what is logged. One
 * instance that is not headless starts a small shell script as its opener, and the script writes
 * down the arguments it received. Another names a program that does not exist, to reach the start
 * failure.
 */
#include "services/Application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>

#include "services/testing/TestCertificates.h"

namespace services {
namespace {

using testing::TemporaryFolder;

struct CapturedLog {
  std::vector<std::string> lines;
  LogSink Sink() {
    // The sink captures `this`, so a CapturedLog must stay in place and outlive the Application
    // that logs to it.
    return [this](LogLevel level, std::string_view line) {
      lines.push_back((level == LogLevel::Info ? "log: " : "warning: ") + std::string(line));
    };
  }
};

TEST(Application, VersionComesFromTheBuildAndQuitIsAFlag) {
  EXPECT_FALSE(Application::Version().empty());
  EXPECT_EQ(Application::Version().find_first_not_of("0123456789."), std::string_view::npos);
  Application app({.headless = true});
  EXPECT_FALSE(app.QuitRequested());
  app.Quit();
  EXPECT_TRUE(app.QuitRequested());
}

TEST(Application, HeadlessOpenURLOnlyLogsTheAddress) {
  CapturedLog log;
  Application app({.headless = true, .log = log.Sink(), .opener = "/nonexistent/opener"});
  EXPECT_TRUE(app.OpenURL("https://127.0.0.1:8443/"));
  EXPECT_EQ(log.lines, std::vector<std::string>{"log: open-in-browser: https://127.0.0.1:8443/"});
}

TEST(Application, OpenURLHandsTheAddressOverAsOneArgumentWithoutAShell) {
  TemporaryFolder folder;
  const auto opener = folder / "opener";
  const auto out = folder / "args";
  // The temporary stream is closed at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
  ::chmod(opener.c_str(), 0700);
  CapturedLog log;
  Application app({.headless = false, .log = log.Sink(), .opener = opener.string()});
  const std::string address = "https://example.test/a?b=1;touch${IFS}pwned&c=$(id)|x'\"";
  ASSERT_TRUE(app.OpenURL(address));
  // The opener is a separate process; reading its output before it has exited could find the file
  // missing or half written.
  app.WaitForOpeners();
  std::ifstream in(out);
  std::string count, argument;
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, address);
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
  EXPECT_TRUE(log.lines.empty());
}

TEST(Application, OnlyWebAddressesAreOpened) {
  CapturedLog log;
  Application app({.headless = true, .log = log.Sink()});
  for (const char* address : {"file:///etc/passwd", "--help", "/usr/bin/xterm", "javascript:alert(1)", "https://a b",
                              "https://a\nb", "https://", ""}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(app.OpenURL(address));
  }
  EXPECT_TRUE(app.OpenURL("HTTP://example.test/"));
  // Eight refusals and one accepted address, one line each.
  ASSERT_EQ(log.lines.size(), 9u);
  EXPECT_EQ(log.lines.front().rfind("warning: open-in-browser refused", 0), 0u);
  EXPECT_EQ(log.lines.back(), "log: open-in-browser: HTTP://example.test/");

  Application missing({.headless = false, .log = log.Sink(), .opener = "no-such-opener-program"});
  EXPECT_FALSE(missing.OpenURL("https://example.test/"));
  EXPECT_EQ(log.lines.back().rfind("warning: open-in-browser: cannot start", 0), 0u);
}

}  // namespace
}  // namespace services
