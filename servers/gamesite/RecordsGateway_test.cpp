#include "gamesite/RecordsGateway.h"

#include <gtest/gtest.h>

namespace gamesite {
namespace {

// A store whose reads that must not wait either answer or would wait, as set.
class NowStore final : public Store {
 public:
  bool readsAtOnce = true;
  int waitingCalls = 0;  // calls of the reads and writes that may wait

  void Ping() override { ++waitingCalls; }
  std::optional<UserRecord> FindUserByName(std::string_view) override { return std::nullopt; }
  bool NameTaken(std::string_view) override { return false; }
  bool EmailTaken(std::string_view) override { return false; }
  CreateUserOutcome CreateUser(const NewUser&) override { return {}; }
  std::optional<std::string> ReadValue(RecordColumn, std::int64_t) override {
    ++waitingCalls;
    return "Ann";
  }
  WriteResult WriteAction(RecordColumn, std::int64_t, std::string_view, std::string_view) override {
    ++waitingCalls;
    return {};
  }
  std::vector<LeaderboardEntry> Leaderboard(std::size_t) override {
    ++waitingCalls;
    return {{"Ann", 2, 1}};
  }
  bool SetRecord(std::string_view, std::int64_t, std::int64_t, std::string_view) override { return false; }
  std::vector<UserRecord> ListUsers() override { return {}; }
  std::optional<std::string> ReadValueNow(RecordColumn, std::int64_t) override {
    return readsAtOnce ? std::optional<std::string>("Ann") : std::nullopt;
  }
  std::optional<std::vector<LeaderboardEntry>> LeaderboardNow(std::size_t) override {
    if (!readsAtOnce) return std::nullopt;
    return std::vector<LeaderboardEntry>{{"Ann", 2, 1}};
  }
};

// What the I/O threads may answer themselves, and what they must hand to the store's pool;
// either way the answer is the one Handle gives, and HandleNow never calls what may wait.
TEST(RecordsGatewayTest, HandleNowAnswersOnlyWhatNeedsNoWait) {
  const std::string read = "function=8&tableName=users&valueType=name&queryValueType=id&queryValue=1";
  const std::string board = "function=9&tableName=users";
  const std::string write = "function=7&tableName=user_actions&valueType=action&value=x&queryValueType=id&queryValue=1";
  struct Case {
    std::string query;
    bool readsAtOnce;
    bool answeredNow;
  } cases[] = {
      {read, true, true},
      {board, true, true},
      {read, false, false},
      {board, false, false},
      {write, true, false},
      {"", true, false},                               // the handshake pings
      {"function=8&tableName=passwords", true, true},  // refused before the store: at once either way
      {"function=8&tableName=users&valueType=name&queryValueType=id&queryValue=", false, true},  // no id, no row
  };
  for (const auto& c : cases) {
    NowStore store;
    store.readsAtOnce = c.readsAtOnce;
    RecordsGateway gateway(store, "ready");
    auto now = gateway.HandleNow(c.query);
    EXPECT_EQ(store.waitingCalls, 0) << c.query;
    ASSERT_EQ(now.has_value(), c.answeredNow) << c.query;
    auto later = gateway.Handle(c.query);
    if (now) {
      EXPECT_EQ(now->status, later.status) << c.query;
      EXPECT_EQ(now->body, later.body) << c.query;
    }
  }
}

}  // namespace
}  // namespace gamesite
