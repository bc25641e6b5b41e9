#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gamesite/ConnectionPool.h"
#include "gamesite/LoginThrottle.h"
#include "gamesite/Store.h"

namespace gamesite {

class PostgresConnection;
class PostgresWriteGroups;

// The store for more than one machine: a PostgreSQL database reached through libpq, with a
// pool of connections. Statements are fixed texts, prepared once per connection; every value
// travels as a parameter. Writes of the gateway and registrations are committed in groups on
// connections of their own, each group in one round trip.
// Failed logins are kept in the database too, so that several instances of the site share
// the login throttle.
class PostgresStore final : public Store, public FailureLog {
 public:
  // `conninfo` is a libpq connection string or postgresql:// address; it may hold a password
  // and is therefore never logged or shown.
  explicit PostgresStore(std::string conninfo, std::size_t connections = 4);
  ~PostgresStore() override;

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
  FailureLog* SharedFailureLog() override;

  Counted CountAndRecord(const Limit& first, const Limit& second) override;
  void Succeeded(const std::string& clear, const std::string& forgetOne) override;
  std::uint64_t PoolWaits() override { return pool_.Waits(); }
  std::uint64_t WriteGroups() override;

 private:
  ConnectionPool<PostgresConnection> pool_;
  std::atomic<unsigned> failuresSincePrune_{0};
  // Writers, each on a connection of its own, so that one group is built while another's
  // commit is being made durable. An account's writes all go to one writer, in the order
  // they came, and no two writers ever wait for each other's rows.
  static constexpr std::size_t kWriters = 4;
  PostgresWriteGroups& WriterOf(std::int64_t account);
  std::vector<std::unique_ptr<PostgresWriteGroups>> writes_;  // after the pool: their threads stop first
};

}  // namespace gamesite
