#include "gamesite/LoginThrottle.h"

namespace gamesite {

LoginThrottle::LoginThrottle(int maxFailures, std::chrono::steady_clock::duration window,
                             Clock clock)
    : maxFailures_(maxFailures), window_(window), clock_(std::move(clock)) {}

std::string LoginThrottle::Key(std::string_view account) {
  std::string key(account);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

void LoginThrottle::Expire(Entry& entry, std::chrono::steady_clock::time_point now) const {
  while (!entry.failures.empty() && now - entry.failures.front() >= window_) {
    entry.failures.pop_front();
  }
}

void LoginThrottle::PruneIfDue(std::chrono::steady_clock::time_point now) {
  // Names that are only tried once must not pile up for ever.
  if (++callsSincePrune_ < 1024) return;
  callsSincePrune_ = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    Expire(it->second, now);
    if (it->second.failures.empty() && it->second.inFlight == 0) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::chrono::seconds LoginThrottle::Begin(std::string_view account) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  PruneIfDue(now);
  Entry& entry = entries_[Key(account)];
  Expire(entry, now);
  if (static_cast<int>(entry.failures.size()) + entry.inFlight >= maxFailures_) {
    // Free again once enough of the recorded failures have left the window.
    std::size_t mustExpire = entry.failures.size() + entry.inFlight - maxFailures_;
    if (mustExpire >= entry.failures.size()) return std::chrono::seconds(1);
    auto left = entry.failures[mustExpire] + window_ - now;
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
  }
  ++entry.inFlight;
  return std::chrono::seconds(0);
}

void LoginThrottle::Finish(std::string_view account, bool succeeded) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[Key(account)];
  if (entry.inFlight > 0) --entry.inFlight;
  if (succeeded) {
    entry.failures.clear();
  } else {
    entry.failures.push_back(now);
  }
}

}  // namespace gamesite
