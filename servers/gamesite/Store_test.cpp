#include "gamesite/Store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "gamesite/TestDatabases.h"

namespace gamesite {
namespace {

using testing::Backend;

// One suite, run on every store: what the service relies on must hold on both.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres && !testing::PostgresAvailable()) {
      GTEST_SKIP() << "no PostgreSQL cluster (run under pg_virtualenv)";
    }
    database_ = std::make_unique<testing::TestDatabase>(GetParam());
    store_ = Open();
  }

  std::unique_ptr<Store> Open() { return OpenStore(database_->db(), database_->dataDir()); }

  std::int64_t AddUser(const std::string& name, std::int64_t wins = 0, std::int64_t losses = 0) {
    auto outcome = store_->CreateUser({name, name + "@example.com", "hash-of-" + name, "t0"});
    EXPECT_EQ(outcome.result, CreateUserResult::Created) << name;
    if (wins || losses) {
      EXPECT_TRUE(store_->SetRecord(name, wins, losses, "t1"));
    }
    return outcome.id;
  }

  std::unique_ptr<testing::TestDatabase> database_;
  std::unique_ptr<Store> store_;
};

TEST(OpenStoreTest, TakesBothPostgresAddressForms) {
  testing::TempDir dir;
  // The keyword form is PostgreSQL's, not an unknown database: it fails at connecting.
  try {
    OpenStore("host=/nonexistent-socket-folder dbname=gamesite connect_timeout=1", dir.path());
    ADD_FAILURE() << "opened a store that cannot exist";
  } catch (const StoreError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot connect to PostgreSQL"));
  }
  EXPECT_THROW(OpenStore("mysql://somewhere", dir.path()), StoreError);
  if (testing::PostgresAvailable()) {
    testing::TestDatabase database(Backend::Postgres);
    std::string name = database.db().substr(database.db().rfind('/') + 1);
    EXPECT_NO_THROW(OpenStore("dbname=" + name, dir.path())->Ping());
  }
}

TEST_P(StoreTest, AccountsAreUniqueWithoutRegardToCaseAndRoundTrip) {
  auto created = store_->CreateUser({"Ann.B", "Ann@Example.com", "h1", "2024-01-02T03:04:05Z"});
  ASSERT_EQ(created.result, CreateUserResult::Created);
  EXPECT_GT(created.id, 0);

  auto found = store_->FindUserByName("ann.b");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, created.id);
  EXPECT_EQ(found->name, "Ann.B");
  EXPECT_EQ(found->email, "Ann@Example.com");
  EXPECT_EQ(found->passwordHash, "h1");
  EXPECT_EQ(found->createdAt, "2024-01-02T03:04:05Z");
  EXPECT_EQ(found->updatedAt, "2024-01-02T03:04:05Z");
  EXPECT_EQ(found->emailVerifiedAt, "");
  EXPECT_EQ(found->winCount, 0);
  EXPECT_EQ(found->lossCount, 0);

  EXPECT_TRUE(store_->NameTaken("ANN.B"));
  EXPECT_TRUE(store_->EmailTaken("ann@example.COM"));
  EXPECT_FALSE(store_->NameTaken("Ann"));
  EXPECT_FALSE(store_->FindUserByName("Ann"));
  EXPECT_EQ(store_->CreateUser({"ANN.b", "other@example.com", "h", "t"}).result, CreateUserResult::NameTaken);
  EXPECT_EQ(store_->CreateUser({"Other", "ANN@example.com", "h", "t"}).result, CreateUserResult::EmailTaken);
  EXPECT_EQ(store_->ListUsers().size(), 1u);
}

TEST_P(StoreTest, ActionWritesCreateTheRowOnceAndKeepValuesVerbatim) {
  auto id = AddUser("Ann");
  EXPECT_FALSE(store_->ReadValue(RecordColumn::ActionAction, id));

  ASSERT_EQ(store_->WriteAction(RecordColumn::ActionAction, id, "load_android", "t"), WriteResult::Written);
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionAction, id), "load_android");
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionUserId, id), "");

  // Values travel as parameters: quotes and SQL text are stored as they are.
  const std::string tricky = "O'Brien\"; DROP TABLE users; -- \xC3\xA9";
  ASSERT_EQ(store_->WriteAction(RecordColumn::ActionUserId, id, tricky, "t"), WriteResult::Written);
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionUserId, id), tricky);
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionAction, id), "load_android");
  EXPECT_EQ(store_->ReadValue(RecordColumn::UserName, id), "Ann");
  EXPECT_EQ(store_->ReadValue(RecordColumn::UserWinCount, id), "0");

  EXPECT_EQ(store_->WriteAction(RecordColumn::ActionAction, id + 1000, "x", "t"), WriteResult::NoSuchAccount);
  EXPECT_FALSE(store_->ReadValue(RecordColumn::ActionAction, id + 1000));
  EXPECT_THROW(store_->WriteAction(RecordColumn::UserName, id, "Eve", "t"), StoreError);
  EXPECT_EQ(store_->ReadValue(RecordColumn::UserName, id), "Ann");
}

TEST_P(StoreTest, LeaderboardRanksByWinsThenFewerLossesThenNameAndIsCapped) {
  AddUser("bob", 5, 1);
  AddUser("Bob2", 5, 1);
  AddUser("alice", 5, 1);
  AddUser("Carl", 5, 0);
  AddUser("Dora", 9, 9);
  AddUser("Eve");

  auto board = store_->Leaderboard(100);
  std::vector<std::string> names;
  for (const auto& e : board) names.push_back(e.name);
  // Names in byte order: capitals before small letters, on every store.
  EXPECT_EQ(names, (std::vector<std::string>{"Dora", "Carl", "Bob2", "alice", "bob", "Eve"}));
  EXPECT_EQ(board[0].winCount, 9);
  EXPECT_EQ(board[0].lossCount, 9);

  EXPECT_EQ(store_->Leaderboard(2).size(), 2u);
}

TEST_P(StoreTest, SetRecordNamesAnExistingAccount) {
  auto id = AddUser("Ann");
  EXPECT_TRUE(store_->SetRecord("ANN", 12, 3, "later"));
  EXPECT_FALSE(store_->SetRecord("Nobody", 1, 1, "later"));
  auto users = store_->ListUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].id, id);
  EXPECT_EQ(users[0].winCount, 12);
  EXPECT_EQ(users[0].lossCount, 3);
  EXPECT_EQ(users[0].updatedAt, "later");
}

TEST_P(StoreTest, ReopeningKeepsTheDataAndTheSchema) {
  auto id = AddUser("Ann", 2, 1);
  store_->WriteAction(RecordColumn::ActionAction, id, "load_android", "t");
  store_.reset();
  store_ = Open();
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionAction, id), "load_android");
  EXPECT_EQ(store_->ReadValue(RecordColumn::UserLossCount, id), "1");
  store_->Ping();
}

// A site that starts while something else (a backup, the admin command, another instance)
// holds the store's write lock opens at once: an up-to-date store is only read at start.
TEST(SqliteStoreTest, AnUpToDateStoreOpensWhileAnotherHoldsTheWriteLock) {
  testing::TestDatabase database(Backend::Sqlite);
  std::int64_t id = 0;
  {
    auto store = OpenStore(database.db(), database.dataDir());
    id = store->CreateUser({"Ann", "ann@example.com", "h", "t0"}).id;
  }
  sqlite3* outside = nullptr;
  ASSERT_EQ(sqlite3_open((database.dataDir() / "gamesite.sqlite3").c_str(), &outside), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE; UPDATE users SET updated_at = 't1'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  try {
    auto store = OpenStore(database.db(), database.dataDir());
    EXPECT_EQ(store->ReadValue(RecordColumn::UserName, id), "Ann");
  } catch (const StoreError& e) {
    ADD_FAILURE() << "the store did not open under the outside lock: " << e.what();
  }
  sqlite3_exec(outside, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(outside);
}

// A store held alone answers reads from memory: a write is read back as soon as it is
// answered, whichever way it is read, also while other threads read the same row for the
// first time and fill it in from the file.
TEST(SqliteStoreTest, AStoreHeldAloneReadsBackEveryAnsweredWrite) {
  testing::TempDir dir;
  constexpr int kRows = 400;
  std::vector<std::int64_t> ids;
  {
    auto before = OpenStore("sqlite", dir.path());
    for (int i = 0; i < kRows; ++i) {
      ids.push_back(before->CreateUser({"p" + std::to_string(i), std::to_string(i) + "@example.com", "h", "t"}).id);
      before->WriteAction(RecordColumn::ActionAction, ids.back(), "old", "t");
    }
  }
  auto store = OpenStore("sqlite", dir.path(), 4, StoreAccess::Alone);
  std::atomic<int> current{0};
  std::atomic<bool> done{false};
  std::atomic<int> stale{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!done) {
        auto id = ids[(current + r % 2) % kRows];
        if (r == 0)
          store->ReadValue(RecordColumn::ActionAction, id);
        else
          store->ReadValueNow(RecordColumn::ActionAction, id);
      }
    });
  }
  for (int i = 0; i < kRows; ++i) {
    current = i;
    store->WriteAction(RecordColumn::ActionAction, ids[i], "new", "t");
    if (store->ReadValueNow(RecordColumn::ActionAction, ids[i]).value_or("new") != "new") ++stale;
    if (store->ReadValue(RecordColumn::ActionAction, ids[i]) != "new") ++stale;
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(stale.load(), 0) << "reads that missed an answered write";
  EXPECT_EQ(store->ReadValue(RecordColumn::UserName, ids[0]), "p0");
  EXPECT_EQ(store->ReadValue(RecordColumn::ActionAction, 999999), std::nullopt) << "no row, nothing kept";
  store.reset();
  EXPECT_EQ(OpenStore("sqlite", dir.path())->ReadValue(RecordColumn::ActionAction, ids[1]), "new");
}

// Writes handed over without waiting (as the I/O threads hand them) wait in the store's own
// queue while another program holds the write lock, are refused at once past its bound instead
// of piling up, and are all applied and answered once the lock goes.
TEST(SqliteStoreTest, WritesHandedOverWaitForAnOutsideLockWithinABound) {
  testing::TempDir dir;
  auto store = OpenStore("sqlite", dir.path(), 2, StoreAccess::Alone);
  const auto id = store->CreateUser({"Ann", "ann@example.com", "h", "t"}).id;
  sqlite3* outside = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "gamesite.sqlite3").c_str(), &outside), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE; UPDATE users SET updated_at = 'x'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  constexpr int kWrites = 3000;
  std::atomic<int> answered{0}, written{0};
  int refused = 0;
  for (int i = 0; i < kWrites; ++i) {
    bool taken = store->WriteActionLater(RecordColumn::ActionAction, id, std::to_string(i), "t", std::nullopt,
                                         [&](WriteResult result, std::exception_ptr error) {
                                           if (!error && result == WriteResult::Written) ++written;
                                           ++answered;
                                         });
    if (!taken) ++refused;
  }
  // The writing thread holds at most one group in its hands and one more waits behind it.
  EXPECT_GE(refused, kWrites - 2 * 1024);
  EXPECT_EQ(answered.load(), 0) << "answered before the lock went";
  sqlite3_exec(outside, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(outside);
  for (int i = 0; i < 2000 && answered < kWrites - refused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(answered.load(), kWrites - refused);
  EXPECT_EQ(written.load(), kWrites - refused);
  EXPECT_NE(store->ReadValue(RecordColumn::ActionAction, id), std::nullopt);
}

TEST_P(StoreTest, ConcurrentRegistrationsOfOneNameCreateOneAccount) {
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto outcome =
          store_->CreateUser({i % 2 ? "Racer" : "RACER", "racer" + std::to_string(i) + "@example.com", "h", "t"});
      if (outcome.result == CreateUserResult::Created) ++created;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(store_->ListUsers().size(), 1u);
}

// Writes that arrive together are committed together: every one lands with its own result,
// a write to a missing account or a taken name among them fails alone, and they share fewer
// transactions than there were writes.
TEST_P(StoreTest, WritesArrivingTogetherEachGetTheirOwnResult) {
  constexpr int kThreads = 16, kEach = 40;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kThreads; ++i) ids.push_back(AddUser("player" + std::to_string(i)));
  const auto groupsBefore = store_->WriteGroups();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kEach; ++n) {
        if (store_->WriteAction(RecordColumn::ActionAction, ids[i], std::to_string(n), "t") != WriteResult::Written)
          ++wrong;
        if (n % 8 == 0 &&
            store_->WriteAction(RecordColumn::ActionUserId, 1000000 + i, "x", "t") != WriteResult::NoSuchAccount)
          ++wrong;
        // A value that PostgreSQL refuses (it is not UTF-8) fails that write alone.
        if (n % 8 == 2 && GetParam() == Backend::Postgres) {
          try {
            store_->WriteAction(RecordColumn::ActionUserId, ids[i], "\xff", "t");
            ++wrong;
          } catch (const StoreError&) {
          }
        }
        if (n % 8 == 4) {
          auto taken = store_->CreateUser(
              {"PLAYER" + std::to_string(i), "other" + std::to_string(n * 100 + i) + "@example.com", "h", "t"});
          if (taken.result != CreateUserResult::NameTaken) ++wrong;
        }
      }
      auto mine =
          store_->CreateUser({"late" + std::to_string(i), "late" + std::to_string(i) + "@example.com", "h", "t"});
      if (mine.result != CreateUserResult::Created) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(store_->ReadValue(RecordColumn::ActionAction, ids[i]), std::to_string(kEach - 1)) << i;
    EXPECT_TRUE(store_->NameTaken("late" + std::to_string(i))) << i;
  }
  EXPECT_EQ(store_->ListUsers().size(), 2u * kThreads);
  const auto groups = store_->WriteGroups() - groupsBefore;
  const auto writes = kThreads * (kEach + kEach / 8 * 3 + 1);
  EXPECT_GT(groups, 0u);
  EXPECT_LT(groups, static_cast<std::uint64_t>(writes)) << "no two writes shared a transaction";
}

// Holds the write lock on user_actions from another connection, as another program would,
// until it goes: the store's writing thread waits, and what is handed over meanwhile queues
// for one group.
class HeldWrites {
 public:
  HeldWrites(Backend backend, const testing::TestDatabase& database) {
    if (backend == Backend::Sqlite) {
      sqlite3_open((database.dataDir() / "gamesite.sqlite3").c_str(), &sqlite_);
      ok_ = sqlite3_exec(sqlite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    } else {
      postgres_ = PQconnectdb(database.db().c_str());
      PQclear(PQexec(postgres_, "BEGIN"));
      PGresult* r = PQexec(postgres_, "LOCK TABLE user_actions IN EXCLUSIVE MODE");
      ok_ = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
  }
  ~HeldWrites() {
    if (sqlite_) {
      sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(sqlite_);
    }
    if (postgres_) PQfinish(postgres_);
  }
  HeldWrites(const HeldWrites&) = delete;
  HeldWrites& operator=(const HeldWrites&) = delete;
  bool ok() const { return ok_; }

 private:
  sqlite3* sqlite_ = nullptr;
  PGconn* postgres_ = nullptr;
  bool ok_ = false;
};

// Writes of one group to the same accounts and columns land as if one after the other, with
// values of any text, each with its own answer; on PostgreSQL a value it refuses fails that
// write alone.
TEST_P(StoreTest, WritesOfOneGroupLandInTheirOrderEachWithItsAnswer) {
  const auto ann = AddUser("Ann"), bob = AddUser("Bob");
  const std::string tricky = "a,\"b\"\\{c} d'e NULL";
  struct Case {
    RecordColumn column;
    std::int64_t id;
    std::string value;
    std::optional<WriteResult> expected;  // none: the write fails
  };
  auto run = [&](const std::vector<Case>& cases) {
    std::vector<std::optional<WriteResult>> results(cases.size());
    std::vector<bool> failed(cases.size(), false);
    std::atomic<std::size_t> answered{0};
    {
      HeldWrites held(GetParam(), *database_);
      ASSERT_TRUE(held.ok());
      for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(store_->WriteActionLater(cases[i].column, cases[i].id, cases[i].value, "t", std::nullopt,
                                             [&, i](WriteResult result, std::exception_ptr error) {
                                               if (error) {
                                                 failed[i] = true;
                                               } else {
                                                 results[i] = result;
                                               }
                                               ++answered;
                                             }));
      }
    }
    for (int i = 0; i < 2000 && answered < cases.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(answered.load(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(results[i], cases[i].expected) << i;
      EXPECT_EQ(failed[i], !cases[i].expected.has_value()) << i;
    }
  };
  const auto action = RecordColumn::ActionAction, userId = RecordColumn::ActionUserId;
  const auto written = WriteResult::Written, missing = WriteResult::NoSuchAccount;
  run({{action, ann, "first", written},
       {action, bob, "x", written},
       {action, 999999, "y", missing},
       {action, ann, tricky, written},
       {userId, ann, "id-1", written},
       {action, bob, "", written},
       {userId, bob, "id-2", written},
       {userId, 999998, "id-3", missing}});
  EXPECT_EQ(store_->ReadValue(action, ann), tricky);
  EXPECT_EQ(store_->ReadValue(action, bob), "");
  EXPECT_EQ(store_->ReadValue(userId, ann), "id-1");
  EXPECT_EQ(store_->ReadValue(userId, bob), "id-2");
  EXPECT_EQ(store_->ReadValue(action, 999999), std::nullopt);

  if (GetParam() != Backend::Postgres) return;
  run({{action, ann, "second", written},
       {action, bob, "\xff", std::nullopt},
       {action, bob, "third", written},
       {action, 999999, "y", missing}});
  EXPECT_EQ(store_->ReadValue(action, ann), "second");
  EXPECT_EQ(store_->ReadValue(action, bob), "third");
}

// A write whose request was already out of time when its turn came is refused as "not now"
// and leaves no trace; the store goes on writing.
TEST_P(StoreTest, AWriteOutOfTimeIsRefusedAndNeverApplied) {
  auto id = AddUser("Ann");
  store_->WriteAction(RecordColumn::ActionAction, id, "before", "t");
  {
    ScopedDeadline past(std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
    EXPECT_THROW(store_->WriteAction(RecordColumn::ActionAction, id, "late", "t"), StoreUnavailable);
    EXPECT_THROW(store_->CreateUser({"Bob", "bob@example.com", "h", "t"}), StoreUnavailable);
  }
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionAction, id), "before");
  EXPECT_FALSE(store_->NameTaken("Bob"));
  EXPECT_EQ(store_->WriteAction(RecordColumn::ActionAction, id, "after", "t"), WriteResult::Written);
  EXPECT_EQ(store_->ReadValue(RecordColumn::ActionAction, id), "after");
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return testing::BackendName(info.param); });

}  // namespace
}  // namespace gamesite
