/*
 * Passes each log line straight to the registered sinks, in the order they were added, and stores
 * none itself. LogCapture is one such sink: it registers on construction and copies lines into its
 * own list.
 */
#include "engine/Log.h"

#include <algorithm>

namespace engine {

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "log";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "log";
}

int Log::AddSink(Sink sink) {
  sinks_.push_back({nextId_, std::move(sink)});
  // Ids count up and are not reused, so removing a sink twice cannot hit a later one.
  return nextId_++;
}

void Log::RemoveSink(int id) {
  std::erase_if(sinks_, [id](const Entry& e) { return e.id == id; });
}

void Log::Write(LogLevel level, std::string_view line) const {
  for (const auto& e : sinks_) e.sink(level, line);
}

LogCapture::LogCapture(Log& log) : log_(log) {
  // The sink holds this, so the capture must not move and has to unregister before it dies. The
  // Log must outlive it.
  id_ = log_.AddSink([this](LogLevel level, std::string_view text) { lines_.push_back({level, std::string(text)}); });
}

LogCapture::~LogCapture() { log_.RemoveSink(id_); }

bool LogCapture::Contains(std::string_view text) const {
  // Compares whole lines, not parts of them.
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == text; });
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.level == level && l.text == text; });
}

std::size_t LogCapture::Count(LogLevel level) const {
  return static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.level == level; }));
}

}  // namespace engine
