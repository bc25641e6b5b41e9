#include "gamesite/LoginThrottle.h"

#include <algorithm>

namespace gamesite {

MemoryFailureLog::MemoryFailureLog(Duration keep, std::size_t capacity, Clock clock)
    : keep_(keep), capacity_(std::max<std::size_t>(1, capacity)), clock_(std::move(clock)) {}

void MemoryFailureLog::Expire(Entry& entry, std::chrono::steady_clock::time_point now) const {
  while (!entry.failures.empty() && now - entry.failures.front() >= keep_) {
    entry.failures.pop_front();
  }
}

std::vector<FailureLog::Duration> MemoryFailureLog::Recent(const std::string& key,
                                                           Duration window) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  std::vector<Duration> ages;
  auto it = entries_.find(key);
  if (it == entries_.end()) return ages;
  Expire(it->second, now);
  for (auto at : it->second.failures) {
    if (now - at < window) ages.push_back(now - at);
  }
  if (it->second.failures.empty()) {
    touched_.erase(it->second.age);
    entries_.erase(it);
  }
  return ages;
}

void MemoryFailureLog::Add(const std::string& key) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= capacity_) {
      entries_.erase(touched_.back());
      touched_.pop_back();
    }
    touched_.push_front(key);
    it = entries_.emplace(key, Entry{{}, touched_.begin()}).first;
  } else {
    touched_.splice(touched_.begin(), touched_, it->second.age);
    Expire(it->second, now);
  }
  it->second.failures.push_back(now);
}

void MemoryFailureLog::Clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  touched_.erase(it->second.age);
  entries_.erase(it);
}

std::size_t MemoryFailureLog::Keys() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

LoginThrottle::LoginThrottle(ThrottleSettings settings, Clock clock, FailureLog* shared)
    : settings_(settings),
      memory_(std::max(settings.perSourceWindow, settings.perAccountWindow), settings.maxKeys,
              std::move(clock)),
      log_(shared ? *shared : memory_) {}

LoginThrottle::KeyPair LoginThrottle::KeysFor(std::string_view account, std::string_view address) {
  std::string name(account);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Names hold no '@' or '|', so no two pairs share a key.
  return {"account|" + name, "source|" + name + "@" + std::string(address)};
}

std::chrono::seconds LoginThrottle::Wait(const std::vector<FailureLog::Duration>& ages,
                                         int inFlight, int maxFailures,
                                         FailureLog::Duration window) {
  auto counted = static_cast<int>(ages.size()) + inFlight;
  if (counted < maxFailures) return std::chrono::seconds(0);
  // Free again once enough of the recorded failures have left the window.
  auto mustExpire = static_cast<std::size_t>(counted - maxFailures);
  if (mustExpire >= ages.size()) return std::chrono::seconds(1);
  auto left = window - ages[mustExpire];
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
}

std::chrono::seconds LoginThrottle::Begin(std::string_view account, std::string_view address) {
  auto keys = KeysFor(account, address);
  std::lock_guard lock(mutex_);
  auto inFlight = [&](const std::string& key) {
    auto it = inFlight_.find(key);
    return it == inFlight_.end() ? 0 : it->second;
  };
  auto wait = std::max(
      Wait(log_.Recent(keys.source, settings_.perSourceWindow), inFlight(keys.source),
           settings_.perSourceFailures, settings_.perSourceWindow),
      Wait(log_.Recent(keys.account, settings_.perAccountWindow), inFlight(keys.account),
           settings_.perAccountFailures, settings_.perAccountWindow));
  if (wait.count() > 0) return wait;
  ++inFlight_[keys.source];
  ++inFlight_[keys.account];
  return std::chrono::seconds(0);
}

void LoginThrottle::Finish(std::string_view account, std::string_view address, bool succeeded) {
  auto keys = KeysFor(account, address);
  std::lock_guard lock(mutex_);
  for (const auto& key : {keys.source, keys.account}) {
    auto it = inFlight_.find(key);
    if (it != inFlight_.end() && --it->second <= 0) inFlight_.erase(it);
  }
  if (succeeded) {
    // The owner's success clears what was guessed from his address; failures elsewhere
    // still count against the account until they leave its window.
    log_.Clear(keys.source);
  } else {
    log_.Add(keys.source);
    log_.Add(keys.account);
  }
}

std::size_t LoginThrottle::Keys() { return memory_.Keys(); }

}  // namespace gamesite
