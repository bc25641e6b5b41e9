#include "gamesite/Log.h"

#include <cstdio>

namespace gamesite {

Log::Log(Sink sink) : sink_(std::move(sink)) {}

void Log::Write(LogLevel level, std::string_view line) {
  std::lock_guard lock(mutex_);
  if (sink_) {
    sink_(level, line);
    return;
  }
  static constexpr const char* kPrefix[] = {"info", "warning", "error"};
  std::fprintf(stderr, "gamesite %s: %.*s\n", kPrefix[static_cast<int>(level)],
               static_cast<int>(line.size()), line.data());
}

}  // namespace gamesite
