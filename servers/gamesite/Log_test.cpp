/*
 * Runs the log against the process's real standard error, redirected into a temporary file, while
 * several threads write at once. The log is destroyed before the file is read, because its
 * destructor writes out what is still buffered. The captured lines are then parsed and matched
 * against one counter per thread.
 */
#include "gamesite/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace gamesite {
namespace {

// Standard error into a file for the life of the guard.
class CapturedStderr {
 public:
  // The descriptor itself is redirected, since the log writes to STDERR_FILENO and not through the
  // stream. The duplicate must be taken first, or Restore() would have nothing to put back.
  CapturedStderr() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    ::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedStderr() {
    Restore();
    std::fclose(file_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Puts standard error back before reading, so later output goes to its usual place. Text after
  // the last newline is not returned.
  std::vector<std::string> Lines() {
    Restore();
    std::vector<std::string> lines;
    std::rewind(file_);
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    return lines;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    // Marks the work as done, because the destructor calls this again after Lines().
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// Several request threads log at once, past the buffer's bound (the writer then holds them
// up): every line comes out whole, each thread's lines in the order it wrote them.
TEST(Log, LinesFromManyThreadsAllArriveInOrder) {
  // At about 96 bytes a line this makes some 11 MB in all, against a bound of 4 MiB on what may be
  // pending.
  constexpr int kThreads = 4;
  constexpr int kLines = 30000;
  const std::string padding(60, 'x');
  CapturedStderr captured;
  {
    Log log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          if (i % 10000 == 9999)
            log.Warning("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding);
          else
            log.Info("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding);
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  auto lines = captured.Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // Threads may interleave, but each one's numbers must rise by exactly one, so a lost, repeated
  // or swapped line fails the comparison.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    int thread = -1, number = -1;
    char level[16] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "gamesite %15[a-z]: thread %d line %d", level, &thread, &number), 3) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    ASSERT_EQ(number, next[thread]) << "out of order or lost: " << line;
    ++next[thread];
    EXPECT_EQ(line.substr(line.size() - padding.size()), padding) << "cut: " << line;
  }
}

}  // namespace
}  // namespace gamesite
