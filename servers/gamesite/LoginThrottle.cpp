/*
 * Counts failed logins per key and works out how long a further attempt must wait. Begin() builds
 * two keys and has the log count and record for both in one step; Finish() takes back on success
 * what was recorded. The in-memory log pairs a map of failure times with a list of keys in order
 * of touch; each map entry holds its iterator into the list, so the two must change together,
 * under the one mutex.
 */
#include "gamesite/LoginThrottle.h"

#include <algorithm>

namespace gamesite {

// A capacity of at least one means that a full map has a key to evict; with zero, Add() would call
// back() on an empty list.
MemoryFailureLog::MemoryFailureLog(Duration keep, std::size_t capacity, Clock clock)
    : keep_(keep), capacity_(std::max<std::size_t>(1, capacity)), clock_(std::move(clock)) {}

void MemoryFailureLog::Expire(Entry& entry, std::chrono::steady_clock::time_point now) const {
  // A failure exactly `keep_` old goes, in line with the strict comparison in Recent().
  while (!entry.failures.empty() && now - entry.failures.front() >= keep_) {
    entry.failures.pop_front();
  }
}

std::vector<FailureLog::Duration> MemoryFailureLog::Recent(const std::string& key, Duration window,
                                                           std::chrono::steady_clock::time_point now) {
  std::vector<Duration> ages;
  auto it = entries_.find(key);
  if (it == entries_.end()) return ages;
  Expire(it->second, now);
  for (auto at : it->second.failures) {
    // `keep_` may exceed this window, as the throttle sets it to the longer of its two, so each
    // age is still tested.
    if (now - at < window) ages.push_back(now - at);
  }
  if (it->second.failures.empty()) {
    // The list node goes first, since its iterator is lost with the map entry.
    touched_.erase(it->second.age);
    entries_.erase(it);
  }
  return ages;
}

void MemoryFailureLog::Add(const std::string& key, std::chrono::steady_clock::time_point now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= capacity_) {
      // The key string lives in the list node, so the node must outlast the map lookup.
      entries_.erase(touched_.back());
      touched_.pop_back();
    }
    touched_.push_front(key);
    it = entries_.emplace(key, Entry{{}, touched_.begin()}).first;
  } else {
    // Splicing moves the node without invalidating the iterator held in the entry.
    touched_.splice(touched_.begin(), touched_, it->second.age);
    Expire(it->second, now);
  }
  it->second.failures.push_back(now);
}

FailureLog::Counted MemoryFailureLog::CountAndRecord(const Limit& first, const Limit& second) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  Counted counted{Recent(first.key, first.window, now), Recent(second.key, second.window, now), false};
  // Both keys are checked before either is added to, so a refused attempt records nothing and does
  // not prolong its own wait.
  if (static_cast<int>(counted.first.size()) < first.maxFailures &&
      static_cast<int>(counted.second.size()) < second.maxFailures) {
    Add(first.key, now);
    Add(second.key, now);
    counted.recorded = true;
  }
  return counted;
}

void MemoryFailureLog::Succeeded(const std::string& clear, const std::string& forgetOne) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(clear); it != entries_.end()) {
    touched_.erase(it->second.age);
    entries_.erase(it);
  }
  // Expiry or eviction may already have removed the key. Attempts carry no identity, so the newest
  // failure is the one dropped.
  if (auto it = entries_.find(forgetOne); it != entries_.end() && !it->second.failures.empty()) {
    it->second.failures.pop_back();
  }
}

std::size_t MemoryFailureLog::Keys() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

LoginThrottle::LoginThrottle(ThrottleSettings settings, Clock clock, FailureLog* shared)
    : settings_(settings),
      memory_(std::max(settings.perSourceWindow, settings.perAccountWindow), settings.maxKeys, std::move(clock)),
      log_(shared ? *shared : memory_) {}

LoginThrottle::KeyPair LoginThrottle::KeysFor(std::string_view account, std::string_view address) {
  std::string name(account);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Names hold no '@' or '|', so no two pairs share a key.
  return {"account|" + name, "source|" + name + "@" + std::string(address)};
}

std::chrono::seconds LoginThrottle::Wait(const std::vector<FailureLog::Duration>& ages, int maxFailures,
                                         FailureLog::Duration window) {
  auto counted = static_cast<int>(ages.size());
  if (counted < maxFailures) return std::chrono::seconds(0);
  // Free again once enough of the recorded failures have left the window.
  auto mustExpire = static_cast<std::size_t>(counted - maxFailures);
  // Ages run oldest first. With a limit of 5, a window of 15 minutes and ages of 5, 4, 3, 2 and 1
  // minutes, index 0 must expire: 10 minutes are left. With seven ages it would be index 2,
  // leaving four.
  auto left = window - ages[mustExpire];
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
}

std::chrono::seconds LoginThrottle::Begin(std::string_view account, std::string_view address) {
  auto keys = KeysFor(account, address);
  auto counted = log_.CountAndRecord({keys.source, settings_.perSourceFailures, settings_.perSourceWindow},
                                     {keys.account, settings_.perAccountFailures, settings_.perAccountWindow});
  if (counted.recorded) return std::chrono::seconds(0);
  // Both limits must clear, so the longer wait counts; the floor of one second keeps a refusal
  // distinct from zero, which means go on.
  return std::max(std::chrono::seconds(1),
                  std::max(Wait(counted.first, settings_.perSourceFailures, settings_.perSourceWindow),
                           Wait(counted.second, settings_.perAccountFailures, settings_.perAccountWindow)));
}

void LoginThrottle::Finish(std::string_view account, std::string_view address, bool succeeded) {
  // A failure stays recorded as it was when the attempt began.
  if (!succeeded) return;
  // The owner's success clears what was guessed from his address; failures elsewhere
  // still count against the account until they leave its window.
  auto keys = KeysFor(account, address);
  // The order matters: swapped, one success would wipe the account's failures from everywhere.
  log_.Succeeded(keys.source, keys.account);
}

std::size_t LoginThrottle::Keys() { return memory_.Keys(); }

}  // namespace gamesite
