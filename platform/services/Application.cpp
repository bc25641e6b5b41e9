/*
 * Opens web addresses by starting a separate opener program, or just logs them when headless.
 * OpenURL checks the address, spawns the program and remembers its process id. Those ids are
 * collected without blocking on the next call and in the destructor, or waited for in
 * WaitForOpeners.
 */
#include "services/Application.h"

#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "ApplicationVersion.h"

extern char** environ;

namespace services {

Application::Application(ApplicationOptions options) : options_(std::move(options)) {}

Application::~Application() { CollectFinishedOpeners(); }

std::string_view Application::Version() { return FG_APPLICATION_VERSION; }

bool Application::IsOpenableAddress(std::string_view address) {
  const auto startsWithNoCase = [&](std::string_view prefix) {
    return address.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), address.begin(),
                      [](char p, char a) { return std::tolower(static_cast<unsigned char>(a)) == p; });
  };
  if (!startsWithNoCase("https://") && !startsWithNoCase("http://")) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

bool Application::OpenURL(std::string_view address) {
  CollectFinishedOpeners();
  if (!IsOpenableAddress(address)) {
    Log(LogLevel::Warning, "open-in-browser refused: only http and https addresses without blanks are opened");
    return false;
  }
  if (options_.headless) {
    Log(LogLevel::Info, "open-in-browser: " + std::string(address));
    return true;
  }
  std::string program = options_.opener;
  std::string argument(address);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // The address goes as one argument with no shell between. The call returns its error number,
  // hence strerror(rc) and not errno.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    Log(LogLevel::Warning, "open-in-browser: cannot start " + program + ": " + std::strerror(rc));
    return false;
  }
  // True means the program started, not that a page opened.
  openers_.push_back(pid);
  return true;
}

void Application::CollectFinishedOpeners() {
  std::erase_if(openers_, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A result of 0 means still running, so the id is kept; ECHILD means there is no such child
    // left to collect.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void Application::WaitForOpeners() {
  for (pid_t pid : openers_) {
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child ends or another error
    // occurs.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  openers_.clear();
}

void Application::Log(LogLevel level, std::string_view line) const {
  if (options_.log) options_.log(level, line);
}

}  // namespace services
