#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace gamesite {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

// Plain log lines to one sink. The server's threads share it, so writes are serialized.
// Nothing secret is ever handed to it: no password, hash, key or database address.
class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  // Lines go to standard error unless a sink is given.
  explicit Log(Sink sink = {});

  void Info(std::string_view line) { Write(LogLevel::Info, line); }
  void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
  void Error(std::string_view line) { Write(LogLevel::Error, line); }
  void Write(LogLevel level, std::string_view line);

 private:
  std::mutex mutex_;
  Sink sink_;
};

}  // namespace gamesite
