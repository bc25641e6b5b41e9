#pragma once
// The engine's log: plain lines at three levels, handed to pluggable sinks.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

std::string_view LogLevelName(LogLevel level);  // "log", "warning", "error"

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  int AddSink(Sink sink);
  void RemoveSink(int id);

  void Write(LogLevel level, std::string_view line) const;
  void Info(std::string_view line) const { Write(LogLevel::Info, line); }
  void Warning(std::string_view line) const { Write(LogLevel::Warning, line); }
  void Error(std::string_view line) const { Write(LogLevel::Error, line); }

 private:
  struct Entry {
    int id;
    Sink sink;
  };
  std::vector<Entry> sinks_;
  int nextId_ = 1;
};

// Records every line written while it lives; for tests and the runner.
class LogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  explicit LogCapture(Log& log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  bool Contains(std::string_view text) const;
  bool Contains(LogLevel level, std::string_view text) const;
  std::size_t Count(LogLevel level) const;
  void Clear() { lines_.clear(); }

 private:
  Log& log_;
  int id_;
  std::vector<Line> lines_;
};

}  // namespace engine
