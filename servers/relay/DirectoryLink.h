#pragma once
// The relay's directory thread. The forwarding thread never waits for the
// directory: it hands this thread its state to publish and its questions
// (a name to claim, a room to find, a ticket to record), and takes the
// answers, as work to run on its own thread, between passes. A directory
// that hangs or is gone delays answers, never forwarding.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/Directory.h"

namespace relay {

class DirectoryLink {
 public:
  // Runs on the directory thread; returns what the forwarding thread then runs.
  using Job = std::function<std::function<void()>(Directory&)>;

  // Starts the thread, which publishes the latest state and reads the
  // region's nodes every refreshSeconds. `onNodes` runs on the forwarding
  // thread with each reading.
  // `log` gets a line, on the forwarding thread, whenever the directory is
  // lost or answers again.
  DirectoryLink(DirectoryOptions options, double refreshSeconds,
                std::function<void(std::vector<DirectoryNode>)> onNodes, std::function<void(std::string)> log);
  ~DirectoryLink();  // stops the thread; what it was still asked is dropped
  DirectoryLink(const DirectoryLink&) = delete;
  DirectoryLink& operator=(const DirectoryLink&) = delete;

  // ---- forwarding thread ----
  // Replaces what was waiting to be published; `soon`: before the next
  // refresh is due (a new room, so that others can find it at once).
  void Publish(NodeState state, bool soon = false);
  void Submit(Job job);
  void RunAnswers();  // runs the answers that arrived, in order
  // Takes the node's entries out of the directory, waiting at most `bound`
  // for it, and stops the thread.
  void Leave(std::vector<std::pair<std::string, std::string>> rooms, std::chrono::milliseconds bound);

  // ---- any thread ----
  // The last publication went through (the directory is reachable).
  bool Reachable() const { return reachable_.load(); }
  std::uint64_t Errors() const { return errors_.load(); }
  double LastRoundTripSeconds() const { return lastRoundTrip_.load(); }

 private:
  void Main();
  void Post(std::function<void()> answer);

  Directory directory_;
  double refreshSeconds_;
  std::function<void(std::vector<DirectoryNode>)> onNodes_;
  std::function<void(std::string)> log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool soon_ = false;
  std::optional<NodeState> pending_;
  std::vector<std::pair<std::string, std::string>> released_;  // names given up, until a publication takes them
  std::deque<Job> jobs_;
  std::optional<std::vector<std::pair<std::string, std::string>>> leave_;
  bool left_ = false;
  std::condition_variable leftSignal_;
  std::mutex answersMutex_;
  std::vector<std::function<void()>> answers_;
  std::atomic<bool> reachable_{false};
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<double> lastRoundTrip_{0};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace relay
