#pragma once
// A service program (gamesite, relay) that the game client starts on
// loopback when no address was given, and stops when it ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fightgame {

class ChildService {
 public:
  ChildService() = default;
  ChildService(const ChildService&) = delete;
  ChildService& operator=(const ChildService&) = delete;
  ChildService(ChildService&& other) noexcept;
  ChildService& operator=(ChildService&& other) noexcept;
  ~ChildService();  // SIGTERM, then waits for the program

  // Starts the program (never through a shell) as a child that the kernel
  // ends when its parent ends, however it ends. The kernel ties the child to
  // the thread that started it, so call this on a thread that outlives the
  // service (the main thread). Reads the program's standard output until it
  // has printed a line starting with every one of `prefixes`, or the
  // time runs out. Returns the started service, or nothing with `error` set.
  // With `errorFile`, the program's standard error is appended there (a new file is owner-only).
  static std::optional<ChildService> Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const std::vector<std::string>& prefixes, std::chrono::milliseconds timeout,
                                           std::string& error, const std::filesystem::path& errorFile = {});

  // The two halves of Start: the child is made on the calling thread (the one
  // it is tied to), and the wait for its lines may then run on any thread.
  static std::optional<ChildService> Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           std::string& error, const std::filesystem::path& errorFile = {});
  bool WaitForLines(const std::vector<std::string>& prefixes, std::chrono::milliseconds timeout, std::string& error);

  // The rest of the line that started with the prefix ("listening " -> "https://...").
  std::string Value(const std::string& prefix) const;
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  void Stop();
  pid_t pid_ = -1;
  int out_ = -1;
  std::string name_;
  std::vector<std::string> lines_;
};

// Where a program of the build lives: beside the game client in an installed
// tree, or in its folder of the build tree.
std::filesystem::path FindServiceProgram(const std::string& name, const std::string& buildPath);

// The user's data folder for the game ($XDG_DATA_HOME/fightgame or ~/.local/share/fightgame).
std::filesystem::path UserDataFolder();

}  // namespace fightgame
