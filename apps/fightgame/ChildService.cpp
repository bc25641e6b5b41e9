#include "apps/fightgame/ChildService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace fightgame {

namespace {

// Starts argv[0] as a child whose standard output is `outFd`, whose standard error is
// appended to `errorPath` when one is given, and which the kernel ends when its parent ends. A failed
// exec writes its errno to `execFd`.
//
// vfork rather than fork: the client maps a great deal (its window and GL libraries), and
// fork would copy all of its page tables only for the child to throw them away at exec; the
// login form waits on the services' start, which would pay that once per child. The child
// shares the parent's memory until it execs, so it makes only system calls, on plain values
// handed in (nothing here may be clobbered across the vfork).
[[gnu::noinline]] pid_t VforkExec(char* const* argv, const char* errorPath, int outFd, int execFd, pid_t parent) {
  // No signal handler may run in the child on the parent's stack: all signals stay blocked
  // until the child has put the caller's mask back, just before the exec.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid != 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return pid;
  }
  // The service ends with the client however the client ends, SIGKILL
  // included. The parent may have died before the request took effect;
  // then the child is already someone else's and ends itself.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  if (::dup2(outFd, STDOUT_FILENO) < 0) ::_exit(127);
  if (errorPath) {
    // Appended, so that several services may share one log file.
    const int fd = ::open(errorPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(127);
    if (fd != STDERR_FILENO) ::close(fd);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::execve(argv[0], argv, environ);
  const int code = errno;
  (void)!::write(execFd, &code, sizeof code);
  ::_exit(127);
}

}  // namespace

ChildService::ChildService(ChildService&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      name_(std::move(other.name_)),
      lines_(std::move(other.lines_)) {}

ChildService& ChildService::operator=(ChildService&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::exchange(other.out_, -1);
    name_ = std::move(other.name_);
    lines_ = std::move(other.lines_);
  }
  return *this;
}

ChildService::~ChildService() { Stop(); }

void ChildService::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A service that does not stop within a few seconds is ended, so that the
    // game never hangs on its way out.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) ::usleep(50'000);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

std::optional<ChildService> ChildService::Start(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& prefixes,
                                                std::chrono::milliseconds timeout, std::string& error,
                                                const std::filesystem::path& errorFile) {
  auto service = Spawn(program, args, error, errorFile);
  if (!service || !service->WaitForLines(prefixes, timeout, error)) return std::nullopt;
  return service;
}

std::optional<ChildService> ChildService::Spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args, std::string& error,
                                                const std::filesystem::path& errorFile) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    error = "cannot make a pipe";
    return std::nullopt;
  }
  // Reports a failed exec: closed unread when the exec succeeds.
  int execfd[2];
  if (::pipe2(execfd, O_CLOEXEC) != 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    error = "cannot make a pipe";
    return std::nullopt;
  }
  // Everything the child needs is made before the vfork: after it, in a
  // process that may have threads, only async-signal-safe calls are allowed.
  std::vector<std::string> argvStore;
  argvStore.push_back(program.string());
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errorPath = errorFile.string();
  const pid_t parent = ::getpid();

  const pid_t pid =
      VforkExec(argv.data(), errorPath.empty() ? nullptr : errorPath.c_str(), pipefd[1], execfd[1], parent);
  ::close(pipefd[1]);
  ::close(execfd[1]);
  int execError = 0;
  const bool execFailed =
      pid > 0 && ::read(execfd[0], &execError, sizeof execError) == static_cast<ssize_t>(sizeof execError);
  ::close(execfd[0]);
  if (pid < 0 || execFailed) {
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    ::close(pipefd[0]);
    error = "cannot start " + program.string();
    return std::nullopt;
  }
  ChildService service;
  service.pid_ = pid;
  service.out_ = pipefd[0];
  service.name_ = program.filename().string();
  return service;
}

bool ChildService::WaitForLines(const std::vector<std::string>& prefixes, std::chrono::milliseconds timeout,
                                std::string& error) {
  ChildService& service = *this;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string partial;
  auto seenAll = [&] {
    for (const auto& p : prefixes)
      if (service.Value(p).empty()) return false;
    return true;
  };
  while (!seenAll()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = name_ + " did not report its address in time";
      return false;
    }
    pollfd pfd{service.out_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(service.out_, buf, sizeof buf);
    if (n <= 0) {
      error = name_ + " ended before it reported its address";
      return false;
    }
    partial.append(buf, static_cast<std::size_t>(n));
    for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
      service.lines_.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
  }
  return true;
}

std::string ChildService::Value(const std::string& prefix) const {
  for (const auto& line : lines_)
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  return {};
}

std::filesystem::path FindServiceProgram(const std::string& name, const std::string& buildPath) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / name;
    if (std::filesystem::exists(beside)) return beside;
  }
  return buildPath;
}

std::filesystem::path UserDataFolder() {
  std::filesystem::path folder;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    folder = std::filesystem::path(xdg) / "fightgame";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = std::filesystem::path(home) / ".local/share/fightgame";
  } else {
    folder = std::filesystem::temp_directory_path() / ("fightgame-" + std::to_string(::getuid()));
  }
  // The folder holds the player's credentials and the local CA's keys: made
  // owner-only, before anything (the embedded gamesite) creates it otherwise.
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
  }
  return folder;
}

}  // namespace fightgame
