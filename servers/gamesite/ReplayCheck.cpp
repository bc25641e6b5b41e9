/*
 * Runs a replay through an external checker program and turns its exit status and printed words
 * into a verdict. CheckReplayBytes writes the bytes to a uniquely named file, spawns the checker
 * with its output on a pipe, and alternates between draining that pipe and asking whether the
 * child has ended. A child still running at the deadline is killed and then reaped through
 * WaitUntil. The small owner types remove the file and close the descriptors on every return path.
 */
#include "gamesite/ReplayCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

namespace gamesite {

namespace {

// A file or descriptor that goes away with its scope.
struct RemovedFile {
  std::filesystem::path path;
  ~RemovedFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string UniqueName() {
  // The process id separates processes and the atomic counter separates threads, so checks running
  // at once don't share a file: process 4242 starts with replay-4242-0.fgreplay.
  static std::atomic<unsigned long> next{0};
  return "replay-" + std::to_string(::getpid()) + "-" + std::to_string(next++) + ".fgreplay";
}

// Waits for the child until `deadline`; true when it ended (its status in `status`).
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  // A pidfd becomes readable when the process ends, so poll can wait on it. Where the call fails,
  // fd is -1 and the loop naps up to 5 ms at a time instead.
  Fd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  while (true) {
    // Asked before the time is looked at, so a child that has already ended is reaped even when
    // the deadline has passed.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd.fd >= 0) {
      pollfd p{pidfd.fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

}  // namespace

ReplayVerdict CheckReplayBytes(const ReplayCheckSettings& settings, const std::vector<unsigned char>& replay) {
  ReplayVerdict verdict;
  std::error_code ec;
  // The error is not looked at here: without the directory, the open below fails and the verdict
  // stays Unchecked.
  std::filesystem::create_directories(settings.workDir, ec);
  RemovedFile file{settings.workDir / UniqueName()};
  {
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(replay.data()), static_cast<std::streamsize>(replay.size()));
    if (!out) {
      verdict.detail = "cannot write the replay for the checker";
      return verdict;
    }
  }
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of spawned programs; the copies made by dup2 lose the
  // flag, so the checker keeps only its stdout and stderr.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    verdict.detail = "cannot make a pipe for the checker";
    return verdict;
  }
  Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDERR_FILENO);
  const std::string program = settings.checker.string(), path = file.path.string();
  std::string verdictFlag = "--verdict";
  std::vector<char*> argv{const_cast<char*>(program.c_str()), verdictFlag.data(), const_cast<char*>(path.c_str()),
                          nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    verdict.detail = "cannot start the replay checker " + program;
    return verdict;
  }
  ::close(writeEnd.fd);
  // Marks the end as closed, or the destructor would close the same number again, which another
  // thread may have reused by then.
  writeEnd.fd = -1;
  // The checker says little; what it says is read as it comes, so that it never blocks on a full pipe.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + settings.timeLimit;
  int status = 0;
  bool ended = false;
  ::fcntl(readEnd.fd, F_SETFL, O_NONBLOCK);
  while (!ended) {
    char buffer[4096];
    // Past 64 KiB the bytes are still read but dropped, so memory stays bounded while the pipe
    // keeps emptying.
    for (ssize_t n; (n = ::read(readEnd.fd, buffer, sizeof buffer)) > 0;)
      if (output.size() < 64 * 1024) output.append(buffer, static_cast<std::size_t>(n));
    if (std::chrono::steady_clock::now() >= deadline) break;
    pollfd p{readEnd.fd, POLLIN, 0};
    ::poll(&p, 1, 20);
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    ended = done == pid;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    // Collects the killed child so that no zombie stays behind, giving up after 10 seconds.
    WaitUntil(pid, std::chrono::steady_clock::now() + std::chrono::seconds(10), status);
    verdict.kind = ReplayVerdict::Kind::TimedOut;
    verdict.detail = "stopped after " + std::to_string(settings.timeLimit.count()) + " ms";
    return verdict;
  }
  char buffer[4096];
  // Picks up what the child wrote between the last read and its end.
  for (ssize_t n; (n = ::read(readEnd.fd, buffer, sizeof buffer)) > 0;)
    if (output.size() < 64 * 1024) output.append(buffer, static_cast<std::size_t>(n));
  // The checker names the file it played; the log gets its words without the path.
  for (std::size_t at; (at = output.find(path)) != std::string::npos;) output.replace(at, path.size(), "replay");
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  verdict.detail = output;
  if (!WIFEXITED(status)) {
    verdict.detail = "the checker ended by signal " + std::to_string(WTERMSIG(status));
    return verdict;
  }
  const int code = WEXITSTATUS(status);
  if (code == 1) {
    verdict.kind = ReplayVerdict::Kind::Refused;
    return verdict;
  }
  const auto line = output.find("verdict ");
  // Any other exit code, or no verdict word, leaves the kind at Unchecked with the output as
  // detail.
  if (code != 0 || line == std::string::npos) return verdict;
  // With "verdict 2 ..." at 0, the search from 8 finds the space at 9, so the length is 9 - 8 - 0
  // = 1 and the word is "2". With no separator the length is huge and substr stops at the end.
  const std::string word = output.substr(line + 8, output.find_first_of(" \n", line + 8) - line - 8);
  verdict.kind = ReplayVerdict::Kind::Agrees;
  verdict.winner = word == "1" ? 1 : word == "2" ? 2 : 0;
  return verdict;
}

}  // namespace gamesite
