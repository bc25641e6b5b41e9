#include "ChildService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

extern char** environ;

namespace fightgame {

ChildService::ChildService(ChildService&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)), lines_(std::move(other.lines_)) {}

ChildService& ChildService::operator=(ChildService&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::exchange(other.out_, -1);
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

std::optional<ChildService> ChildService::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                                const std::vector<std::string>& prefixes, std::chrono::milliseconds timeout,
                                                std::string& error, const std::filesystem::path& errorFile) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    error = "cannot make a pipe";
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argvStore;
  argvStore.push_back(program.string());
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argvStore[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    error = "cannot start " + program.string();
    return std::nullopt;
  }
  ChildService service;
  service.pid_ = pid;
  service.out_ = pipefd[0];

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string partial;
  auto seenAll = [&] {
    for (const auto& p : prefixes)
      if (service.Value(p).empty()) return false;
    return true;
  };
  while (!seenAll()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = program.filename().string() + " did not report its address in time";
      return std::nullopt;
    }
    pollfd pfd{service.out_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(service.out_, buf, sizeof buf);
    if (n <= 0) {
      error = program.filename().string() + " ended before it reported its address";
      return std::nullopt;
    }
    partial.append(buf, static_cast<std::size_t>(n));
    for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
      service.lines_.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
  }
  return service;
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
