#include "gamesite/Log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace gamesite {

namespace {
constexpr std::size_t kFlushBytes = 32 * 1024;
}

Log::Log(Sink sink) : sink_(std::move(sink)) {
  if (sink_) return;
  flusher_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      wake_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
      FlushLocked();
    }
  });
}

Log::~Log() {
  if (flusher_.joinable()) {
    flusher_.request_stop();
    flusher_.join();
  }
  Flush();
}

void Log::Write(LogLevel level, std::string_view line) {
  std::lock_guard lock(mutex_);
  if (sink_) {
    sink_(level, line);
    return;
  }
  static constexpr std::string_view kPrefix[] = {"gamesite info: ", "gamesite warning: ",
                                                 "gamesite error: "};
  pending_ += kPrefix[static_cast<int>(level)];
  pending_ += line;
  pending_ += '\n';
  if (level != LogLevel::Info || pending_.size() >= kFlushBytes) FlushLocked();
}

void Log::Flush() {
  std::lock_guard lock(mutex_);
  FlushLocked();
}

void Log::FlushLocked() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::write(STDERR_FILENO, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to write: the lines are dropped, the server goes on
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

}  // namespace gamesite
