#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace gamesite {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

// Plain log lines to one sink. The server's threads share it, so writes are serialized.
// Nothing secret is ever handed to it: no password, hash, key or database address.
class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  // Lines go to standard error unless a sink is given. There they are buffered, so that a
  // line per request costs no system call of its own: written when a warning or an error
  // comes, when the buffer fills, at the latest a tenth of a second later, and at the end.
  // The writing happens outside the lock that the request threads append under, so a slow
  // disk holds up only the thread that writes, until the buffer reaches its bound.
  explicit Log(Sink sink = {});
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Info(std::string_view line) { Write(LogLevel::Info, line); }
  void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
  void Error(std::string_view line) { Write(LogLevel::Error, line); }
  void Write(LogLevel level, std::string_view line);
  void Flush();

 private:
  // Writes out what is pending, in order; takes `writing_` and then, briefly, `mutex_`.
  void WriteOut();

  std::mutex writing_;  // one writer at a time, so that lines keep their order
  std::mutex mutex_;    // the pending lines
  Sink sink_;
  std::string pending_;
  std::condition_variable_any wake_;
  std::jthread flusher_;
};

}  // namespace gamesite
