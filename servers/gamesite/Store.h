#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gamesite {

class FailureLog;

// A store that cannot do what was asked (connection lost, disk full, corrupt file).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A store that cannot serve now but may soon: locked or busy, out of reach, or not free
// before the request's deadline. Nothing of the call was applied; the caller may try again.
class StoreUnavailable : public StoreError {
 public:
  using StoreError::StoreError;
};

// The deadline of the request that the calling thread serves: a store call that would have
// to wait past it (for a lock, a pooled connection) gives up with StoreUnavailable instead,
// so that nothing is applied after its client was answered. Set for the length of a scope;
// without one, calls wait as long as the store's own time-outs allow (a scope given no
// deadline lifts the one around it).
class ScopedDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ScopedDeadline(std::optional<Clock::time_point> deadline);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

  static std::optional<Clock::time_point> Current();

 private:
  std::optional<Clock::time_point> previous_;
};

struct UserRecord {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::string passwordHash;
  std::string emailVerifiedAt;  // empty while the address is unconfirmed
  std::string createdAt;
  std::string updatedAt;
  std::int64_t winCount = 0;
  std::int64_t lossCount = 0;
};

struct NewUser {
  std::string name;
  std::string email;
  std::string passwordHash;
  std::string createdAt;
};

enum class CreateUserResult { Created = 0, NameTaken = 1, EmailTaken = 2 };

struct CreateUserOutcome {
  CreateUserResult result = CreateUserResult::Created;
  std::int64_t id = 0;  // set when created
};

// The columns the records gateway may reach; each belongs to one table. The stores map
// them to fixed column names, so no outside text ever becomes part of a statement.
enum class RecordColumn {
  UserName = 0,       // users.name
  UserWinCount = 1,   // users.win_count
  UserLossCount = 2,  // users.loss_count
  ActionUserId = 3,   // user_actions.user_id
  ActionAction = 4,   // user_actions.action
};

enum class WriteResult { Written = 0, NoSuchAccount = 1 };

struct LeaderboardEntry {
  std::string name;
  std::int64_t winCount = 0;
  std::int64_t lossCount = 0;
};

// One side's upload of a played match, after the site has played its replay back.
struct MatchUpload {
  std::string match;                       // the match's name, as both sides know it
  std::array<std::int64_t, 2> accounts{};  // side 1's and side 2's account
  int side = 0;                            // the uploader's side, 1 or 2
  std::string digest;                      // of the replay's bytes; both sides' must agree
  int winner = 0;                          // the side the checked playback ended with, 0 for none
};

enum class MatchOutcome {
  Waiting = 0,    // kept until the other side's upload arrives
  Counted = 1,    // both agree: the win, the loss and the coins are in
  Disagreed = 2,  // the other side uploaded another replay: nothing counts, ever
  AlreadyIn = 3,  // this side has uploaded, or the match is settled: nothing changed
};

struct MatchCoins {
  std::int64_t winner = 100;
  std::int64_t loser = 25;
};

enum class PurchaseResult { Bought = 0, AlreadyOwned = 1, NotEnoughCoins = 2, NoSuchAccount = 3 };

// Coins, purchases and checked match results, each change in one transaction.
class MatchStore {
 public:
  virtual ~MatchStore() = default;
  // The second agreeing upload of a match counts it: wins and losses (when a side won) and
  // coins to both sides; a draw or an unfinished fight gives both the loser's coins.
  virtual MatchOutcome SubmitMatch(const MatchUpload& upload, const MatchCoins& coins, std::string_view now) {
    throw Unsupported();
  }
  // Settles a match for nobody (`outcome` says why), unless it is settled already: no upload
  // from either side counts it afterwards. What was uploaded of it stays, uncounted.
  virtual void SettleUncounted(std::string_view match, std::array<std::int64_t, 2> accounts, std::string_view outcome,
                               std::string_view now) {
    throw Unsupported();
  }
  // Coins for a win against the computer, once per replay (`digest`); false when that
  // replay has been credited before. The leaderboard does not move.
  virtual bool CreditComputerWin(std::int64_t account, std::string_view digest, std::int64_t coins,
                                 std::string_view now) {
    throw Unsupported();
  }
  virtual std::int64_t Coins(std::int64_t account) { throw Unsupported(); }
  // The items the account has bought, in the order bought.
  virtual std::vector<std::string> Purchases(std::int64_t account) { throw Unsupported(); }
  // The items the account had bought by `time` (a timestamp as UtcTimestamp writes it), in the order bought.
  virtual std::vector<std::string> PurchasesBy(std::int64_t account, std::string_view time) { throw Unsupported(); }
  // Checks the balance and records the purchase in one transaction.
  virtual PurchaseResult Buy(std::int64_t account, std::string_view item, std::int64_t price, std::string_view now) {
    throw Unsupported();
  }
  // Sets an account's coins (tests, and an operator's repair).
  virtual bool SetCoins(std::int64_t account, std::int64_t coins) { throw Unsupported(); }

 private:
  // Stand-in stores of tests that need none of this leave these out.
  static StoreError Unsupported() { return StoreError("this store keeps no coins or matches"); }
};

// Accounts and player records. Implementations are safe to call from several threads.
// Names and e-mail addresses are unique without regard to ASCII letter case.
class Store : public MatchStore {
 public:
  virtual ~Store() = default;

  // Throws StoreError when the store cannot serve queries now. (The schema is created or
  // upgraded when a store is opened.)
  virtual void Ping() = 0;

  virtual std::optional<UserRecord> FindUserByName(std::string_view name) = 0;
  virtual bool NameTaken(std::string_view name) = 0;
  virtual bool EmailTaken(std::string_view email) = 0;
  virtual CreateUserOutcome CreateUser(const NewUser& user) = 0;

  // The value of a column in the row whose id is `id`; absent when there is no such row,
  // empty when the column holds nothing.
  virtual std::optional<std::string> ReadValue(RecordColumn column, std::int64_t id) = 0;
  // Sets a user_actions column of the account's row, creating the row when missing.
  virtual WriteResult WriteAction(RecordColumn column, std::int64_t id, std::string_view value,
                                  std::string_view now) = 0;

  // WriteAction for callers that must never wait (the I/O threads): the store commits the
  // write with others on a thread of its own and calls `done` there with the result, or
  // with the failure (StoreUnavailable when `deadline` passed before the write could start:
  // then it was never applied). False when the store cannot write this way; `done` then
  // never runs and the caller calls WriteAction on a thread that may wait.
  using WriteDone = std::function<void(WriteResult, std::exception_ptr)>;
  virtual bool WriteActionLater(RecordColumn, std::int64_t, std::string_view, std::string_view,
                                std::optional<std::chrono::steady_clock::time_point>, WriteDone) {
    return false;
  }
  // Lets the writes handed to WriteActionLater finish and takes no more: every `done` has
  // run when it returns. For the owner of what the `done`s reach, before it goes.
  virtual void StopLaterWrites() {}

  // Ranked by wins, then fewer losses, then name (byte order), at most `limit` entries.
  virtual std::vector<LeaderboardEntry> Leaderboard(std::size_t limit) = 0;

  // Sets wins and losses of the named account; false when there is none.
  virtual bool SetRecord(std::string_view name, std::int64_t wins, std::int64_t losses, std::string_view now) = 0;
  virtual std::vector<UserRecord> ListUsers() = 0;

  // The two reads again, for callers that must never wait (the I/O threads): answered only
  // when the store can answer at once, without waiting for a lock, a connection or a network;
  // nothing when it would have to wait, and then the caller hands the read to a thread that
  // may. ReadValueNow gives an empty text for a missing row. By default stores never answer.
  virtual std::optional<std::string> ReadValueNow(RecordColumn, std::int64_t) { return std::nullopt; }
  // Ping, answered only when the store can answer at once: true when it can serve, false
  // when that would take a wait (or it cannot), and then Ping on a thread that may wait.
  virtual bool PingNow() { return false; }
  virtual std::optional<std::vector<LeaderboardEntry>> LeaderboardNow(std::size_t) { return std::nullopt; }

  // Where the instances of the site that share this store record failed logins; none when
  // the store serves one instance only (each then keeps its own in memory).
  virtual FailureLog* SharedFailureLog() { return nullptr; }

  // Times a call had to wait for a pooled connection, since the store opened.
  virtual std::uint64_t PoolWaits() { return 0; }
  // Transactions that the store's writes were committed in, since it opened; none when the
  // store commits each write alone.
  virtual std::uint64_t WriteGroups() { return 0; }
};

// How a process uses an SQLite store. A site holds its file alone: it serves reads of names
// and of the gateway's columns from memory, which only its own writes change, so a second
// site on the same file is refused. Every other user (the admin commands, which change only
// wins and losses) shares it. PostgreSQL stores are always shared.
enum class StoreAccess { Shared = 0, Alone = 1 };

// "sqlite" opens DIR/gamesite.sqlite3; "postgresql://...", "postgres://..." or libpq's
// keyword form "host=... dbname=..." a PostgreSQL database. Throws StoreError when the store cannot be opened or its
// schema not set up. `connections`: the size of the store's connection pool (0: the store's own default).
std::unique_ptr<Store> OpenStore(std::string_view db, const std::filesystem::path& dataDir, std::size_t connections = 0,
                                 StoreAccess access = StoreAccess::Shared);

// The current time as the service writes it, e.g. 2024-05-01T12:00:00Z.
std::string UtcTimestamp();
// Another time in the same form (to the second below it).
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

}  // namespace gamesite
