#include "gamesite/Log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace gamesite {

namespace {
constexpr std::size_t kFlushBytes = 32 * 1024;
// Past this, a line waits for the writer rather than grow the buffer further.
constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;

void WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to write: the lines are dropped, the server goes on
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

Log::Log(Sink sink) : sink_(std::move(sink)) {
  if (sink_) return;
  flusher_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
      }
      WriteOut();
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
  static constexpr std::string_view kPrefix[] = {"gamesite info: ", "gamesite warning: ", "gamesite error: "};
  std::unique_lock lock(mutex_);
  if (sink_) {
    sink_(level, line);
    return;
  }
  while (pending_.size() >= kMaxPendingBytes) {
    // The writer is stuck behind a slow disk: wait for it instead of growing without bound
    // (never holding the pending lines' lock while waiting for the writer's).
    lock.unlock();
    WriteOut();
    lock.lock();
  }
  pending_ += kPrefix[static_cast<int>(level)];
  pending_ += line;
  pending_ += '\n';
  const bool writeNow = level != LogLevel::Info || pending_.size() >= kFlushBytes;
  lock.unlock();
  if (writeNow) WriteOut();
}

void Log::Flush() { WriteOut(); }

void Log::WriteOut() {
  std::lock_guard writing(writing_);
  std::string out;
  {
    std::lock_guard lock(mutex_);
    out.swap(pending_);
    pending_.reserve(out.capacity());
  }
  WriteAll(out);
}

}  // namespace gamesite
