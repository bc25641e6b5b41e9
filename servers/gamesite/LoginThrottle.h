#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gamesite {

// Slows down password guessing: after `maxFailures` failed logins for one account within
// `window`, further attempts are refused until the oldest of them has left the window.
// Accounts are told apart by their name without regard to letter case, whether or not the
// account exists, so that the refusal says nothing about which names are taken.
class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LoginThrottle(int maxFailures = 5,
                         std::chrono::steady_clock::duration window = std::chrono::minutes(15),
                         Clock clock = &std::chrono::steady_clock::now);

  // Starts an attempt. Returns zero when it may go on (the caller must then call Finish),
  // otherwise the time until the account may try again. Attempts in flight count as
  // failures until they finish, so parallel guesses cannot overrun the limit.
  std::chrono::seconds Begin(std::string_view account);
  void Finish(std::string_view account, bool succeeded);

 private:
  struct Entry {
    std::deque<std::chrono::steady_clock::time_point> failures;
    int inFlight = 0;
  };
  static std::string Key(std::string_view account);
  void Expire(Entry& entry, std::chrono::steady_clock::time_point now) const;
  void PruneIfDue(std::chrono::steady_clock::time_point now);

  int maxFailures_;
  std::chrono::steady_clock::duration window_;
  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::size_t callsSincePrune_ = 0;
};

}  // namespace gamesite
