#pragma once
#include <filesystem>

#include "gamesite/ConnectionPool.h"
#include "gamesite/Store.h"

namespace gamesite {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class SqliteConnection;
class SqliteWriteGroups;
class RowCache;

// The default store: one SQLite file in write-ahead-log mode, a few connections so that
// readers do not wait for each other, a busy time-out, and every write in an immediate
// transaction so that two writers never deadlock on a lock upgrade. Writes are
// committed by a thread of the store's own on one connection: those that arrive while
// another group is being committed are committed together, each in a savepoint of its own.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::filesystem::path& file, std::size_t connections = 8,
                       StoreAccess access = StoreAccess::Shared);
  ~SqliteStore() override;

  void Ping() override;
  std::optional<UserRecord> FindUserByName(std::string_view name) override;
  bool NameTaken(std::string_view name) override;
  bool EmailTaken(std::string_view email) override;
  CreateUserOutcome CreateUser(const NewUser& user) override;
  std::optional<std::string> ReadValue(RecordColumn column, std::int64_t id) override;
  WriteResult WriteAction(RecordColumn column, std::int64_t id, std::string_view value, std::string_view now) override;
  bool WriteActionLater(RecordColumn column, std::int64_t id, std::string_view value, std::string_view now,
                        std::optional<std::chrono::steady_clock::time_point> deadline, WriteDone done) override;
  void StopLaterWrites() override;
  std::vector<LeaderboardEntry> Leaderboard(std::size_t limit) override;
  bool SetRecord(std::string_view name, std::int64_t wins, std::int64_t losses, std::string_view now) override;
  std::vector<UserRecord> ListUsers() override;
  MatchOutcome SubmitMatch(const MatchUpload& upload, const MatchCoins& coins, std::string_view now) override;
  void SettleUncounted(std::string_view match, std::array<std::int64_t, 2> accounts, std::string_view outcome,
                       std::string_view now) override;
  bool CreditComputerWin(std::int64_t account, std::string_view digest, std::int64_t coins,
                         std::string_view now) override;
  std::int64_t Coins(std::int64_t account) override;
  std::vector<std::string> Purchases(std::int64_t account) override;
  std::vector<std::string> PurchasesBy(std::int64_t account, std::string_view time) override;
  PurchaseResult Buy(std::int64_t account, std::string_view item, std::int64_t price, std::string_view now) override;
  bool SetCoins(std::int64_t account, std::int64_t coins) override;
  // In write-ahead-log mode a reader waits for no writer; these fail at once (and the read
  // goes to the pool) only in the rare cases that would make it wait: a connection that
  // holds the file exclusively, a log being recovered, all of their connections lent out.
  std::optional<std::string> ReadValueNow(RecordColumn column, std::int64_t id) override;
  bool PingNow() override;
  std::optional<std::vector<LeaderboardEntry>> LeaderboardNow(std::size_t limit) override;
  std::uint64_t PoolWaits() override { return pool_.Waits(); }
  std::uint64_t WriteGroups() override;

 private:
  UniqueFd claim_;  // the claim on the file, as StoreAccess says, for the store's lifetime
  ConnectionPool<SqliteConnection> pool_;
  ConnectionPool<SqliteConnection> nowPool_;  // no busy time-out: a lock means "not now"
  std::unique_ptr<RowCache> cache_;           // only while the store is held alone
  std::unique_ptr<SqliteWriteGroups> writes_;
};

}  // namespace gamesite
