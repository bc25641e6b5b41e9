#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gamesite {

// Where failed logins are recorded: in this process, or in a database that several
// instances of the site share. Keys are made by the throttle.
class FailureLog {
 public:
  using Duration = std::chrono::steady_clock::duration;
  virtual ~FailureLog() = default;

  struct Limit {
    std::string key;
    int maxFailures = 0;
    Duration window{};
  };
  struct Counted {
    std::vector<Duration> first, second;  // the ages counted per key, oldest first
    bool recorded = false;
  };
  // Counts the failures recorded for both keys within their windows and, when both are under
  // their limits, records one more for each, all at once: an attempt counts as a failure from
  // its start until it is known to have succeeded, so that parallel guesses, however many
  // processes they reach, cannot overrun the limits.
  virtual Counted CountAndRecord(const Limit& first, const Limit& second) = 0;
  // A recorded attempt succeeded: every failure of `clear` goes, and one of `forgetOne`.
  virtual void Succeeded(const std::string& clear, const std::string& forgetOne) = 0;
};

// Failures kept in memory for at most `keep`, for at most `capacity` keys: past that, the
// key touched longest ago goes. Flooding it takes one login, and so one password hash, per
// key, far longer than the failures it could push out are kept anyway.
class MemoryFailureLog final : public FailureLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  MemoryFailureLog(Duration keep, std::size_t capacity, Clock clock);

  Counted CountAndRecord(const Limit& first, const Limit& second) override;
  void Succeeded(const std::string& clear, const std::string& forgetOne) override;
  std::size_t Keys();

 private:
  struct Entry {
    std::deque<std::chrono::steady_clock::time_point> failures;
    std::list<std::string>::iterator age;  // place in `touched_`
  };
  void Expire(Entry& entry, std::chrono::steady_clock::time_point now) const;
  // With the lock held.
  std::vector<Duration> Recent(const std::string& key, Duration window, std::chrono::steady_clock::time_point now);
  void Add(const std::string& key, std::chrono::steady_clock::time_point now);

  Duration keep_;
  std::size_t capacity_;
  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> touched_;  // most recently touched first
};

struct ThrottleSettings {
  // One account from one address: the guesser slows himself down.
  int perSourceFailures = 5;
  std::chrono::steady_clock::duration perSourceWindow = std::chrono::minutes(15);
  // One account from everywhere: many addresses guessing together are slowed down as
  // well, at a bound high enough that one of them alone cannot lock the owner out.
  int perAccountFailures = 25;
  std::chrono::steady_clock::duration perAccountWindow = std::chrono::minutes(15);
  std::size_t maxKeys = 65536;  // of the in-memory log
};

// Slows down password guessing. A login for an account from an address is refused while
// `perSourceFailures` failures of that pair, or `perAccountFailures` failures of the account
// from anywhere, lie within their windows, until enough of them have left. Accounts are told
// apart by their name without regard to letter case, whether or not the account exists, so
// that the refusal says nothing about which names are taken. Only names an account can have
// reach it: the caller turns others away before.
class LoginThrottle {
 public:
  using Clock = MemoryFailureLog::Clock;

  // Failures are kept in memory unless `shared` is given (it must outlive the throttle).
  explicit LoginThrottle(ThrottleSettings settings = {}, Clock clock = &std::chrono::steady_clock::now,
                         FailureLog* shared = nullptr);

  // Starts an attempt. Returns zero when it may go on (the caller must then call Finish),
  // otherwise the time until it may be tried again. Attempts in flight count as failures
  // until they finish, so parallel guesses cannot overrun the limits, also when they reach
  // several instances that share the log.
  std::chrono::seconds Begin(std::string_view account, std::string_view address);
  void Finish(std::string_view account, std::string_view address, bool succeeded);

  // Keys the in-memory log holds (none when the log is shared).
  std::size_t Keys();

 private:
  struct KeyPair {
    std::string account;
    std::string source;
  };
  static KeyPair KeysFor(std::string_view account, std::string_view address);
  static std::chrono::seconds Wait(const std::vector<FailureLog::Duration>& ages, int maxFailures,
                                   FailureLog::Duration window);

  ThrottleSettings settings_;
  MemoryFailureLog memory_;
  FailureLog& log_;
};

}  // namespace gamesite
