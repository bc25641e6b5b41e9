#include "gamesite/SqliteStore.h"

#include "gamesite/WriteGroups.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace gamesite {

namespace {

constexpr int kSchemaVersion = 2;

// Each step brings the schema from version i to i + 1.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  email_verified_at TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  win_count INTEGER NOT NULL DEFAULT 0,
  loss_count INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX users_name_nocase ON users (name COLLATE NOCASE);
CREATE UNIQUE INDEX users_email_nocase ON users (email COLLATE NOCASE);
CREATE INDEX users_ranking ON users (win_count DESC, loss_count, name);
CREATE TABLE user_actions (
  id INTEGER PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
)sql",
    // Coins, purchases and the matches the site has checked.
    R"sql(
ALTER TABLE users ADD COLUMN coins INTEGER NOT NULL DEFAULT 0;
CREATE TABLE purchases (
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  item TEXT NOT NULL,
  price INTEGER NOT NULL,
  bought_at TEXT NOT NULL,
  PRIMARY KEY (user_id, item)
);
CREATE TABLE match_uploads (
  match TEXT NOT NULL,
  p1 INTEGER NOT NULL,
  p2 INTEGER NOT NULL,
  side INTEGER NOT NULL,
  digest TEXT NOT NULL,
  winner INTEGER NOT NULL,
  uploaded_at TEXT NOT NULL,
  PRIMARY KEY (match, p1, p2, side)
);
CREATE TABLE match_results (
  match TEXT NOT NULL,
  p1 INTEGER NOT NULL,
  p2 INTEGER NOT NULL,
  outcome TEXT NOT NULL,
  settled_at TEXT NOT NULL,
  PRIMARY KEY (match, p1, p2)
);
CREATE TABLE computer_wins (
  digest TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  credited_at TEXT NOT NULL
);
)sql",
};
static_assert(std::size(kMigrations) == kSchemaVersion, "one migration per schema version");

const char* ReadStatement(RecordColumn column) {
  switch (column) {
    case RecordColumn::UserName: return "SELECT name FROM users WHERE id = ?1";
    case RecordColumn::UserWinCount: return "SELECT win_count FROM users WHERE id = ?1";
    case RecordColumn::UserLossCount: return "SELECT loss_count FROM users WHERE id = ?1";
    case RecordColumn::ActionUserId: return "SELECT user_id FROM user_actions WHERE id = ?1";
    case RecordColumn::ActionAction: return "SELECT action FROM user_actions WHERE id = ?1";
  }
  throw StoreError("unknown column");
}

const char* WriteStatement(RecordColumn column) {
  switch (column) {
    case RecordColumn::ActionUserId:
      return "INSERT INTO user_actions (id, user_id, updated_at) VALUES (?1, ?2, ?3) "
             "ON CONFLICT (id) DO UPDATE SET user_id = excluded.user_id, "
             "updated_at = excluded.updated_at";
    case RecordColumn::ActionAction:
      return "INSERT INTO user_actions (id, action, updated_at) VALUES (?1, ?2, ?3) "
             "ON CONFLICT (id) DO UPDATE SET action = excluded.action, "
             "updated_at = excluded.updated_at";
    default: throw StoreError("column is not writable");
  }
}

constexpr const char* kUserColumns =
    "id, name, email, password_hash, email_verified_at, created_at, updated_at, win_count, "
    "loss_count";

}  // namespace

// One connection with its prepared statements, used by one thread at a time.
class SqliteConnection {
 public:
  // `busyMs`: how long a statement waits for another connection's lock before it fails.
  explicit SqliteConnection(const std::filesystem::path& file, int busyMs = 5000) {
    int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError("cannot open the SQLite store: " + message);
    }
    busyMs_ = busyMs;
    if (busyMs > 0) sqlite3_busy_handler(db_, &SqliteConnection::OnBusy, this);
    sqlite3_extended_result_codes(db_, 1);
    Exec("PRAGMA journal_mode = WAL");
    Exec("PRAGMA synchronous = NORMAL");
    Exec("PRAGMA foreign_keys = ON");
  }
  ~SqliteConnection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void Exec(const char* sql) {
    char* error = nullptr;
    if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error); rc != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      Fail(rc, message);
    }
  }

  // A lock held elsewhere is "not now", which the caller may try again; the rest is a fault.
  [[noreturn]] static void Fail(int rc, const std::string& message) {
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      throw StoreUnavailable("SQLite: " + message);
    }
    throw StoreError("SQLite: " + message);
  }

  // A reset statement, prepared once per connection; the caller binds and steps it.
  class Statement {
   public:
    Statement(SqliteConnection& owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
    ~Statement() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text) {
      Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
      return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
      Check(sqlite3_bind_int64(stmt_, index, value));
      return *this;
    }
    // True while a row is there to read.
    bool Step() {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      Fail(rc, sqlite3_errmsg(owner_.db_));
    }
    std::string Text(int column) const {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

   private:
    void Check(int rc) {
      if (rc != SQLITE_OK) Fail(rc, sqlite3_errstr(rc));
    }
    SqliteConnection& owner_;
    sqlite3_stmt* stmt_;
  };

  Statement Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      sqlite3_stmt* stmt = nullptr;
      if (int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr); rc != SQLITE_OK) {
        Fail(rc, sqlite3_errmsg(db_));
      }
      it = statements_.emplace(sql, stmt).first;
    }
    return Statement(*this, it->second);
  }

  // Runs `work` in an immediate transaction: the write lock is taken at the start, so a
  // writer waits (up to the busy time-out) instead of failing half-way. Rolled back when
  // `work` throws.
  template <typename Work>
  auto Write(Work&& work) {
    Exec("BEGIN IMMEDIATE");
    try {
      auto result = work();
      Exec("COMMIT");
      return result;
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Runs a statement without parameters or rows (BEGIN, SAVEPOINT, COMMIT), prepared once.
  void Step(const char* sql) { Prepare(sql).Step(); }

  sqlite3* Handle() const { return db_; }

 private:
  // Waits for another connection's lock in short naps, until the request's deadline or, for
  // a call without one, the busy time-out; then the statement fails as busy.
  static int OnBusy(void* self, int tries) {
    auto& connection = *static_cast<SqliteConnection*>(self);
    auto now = std::chrono::steady_clock::now();
    if (tries == 0) connection.busySince_ = now;
    auto until =
        ScopedDeadline::Current().value_or(connection.busySince_ + std::chrono::milliseconds(connection.busyMs_));
    if (now >= until) return 0;
    auto nap = std::min<std::chrono::steady_clock::duration>(until - now,
                                                             std::chrono::milliseconds(tries < 10 ? 1 + tries : 20));
    std::this_thread::sleep_for(nap);
    return 1;
  }

  sqlite3* db_ = nullptr;
  int busyMs_ = 0;
  std::chrono::steady_clock::time_point busySince_;
  // Keyed by the address of the statement's literal text.
  std::map<const char*, sqlite3_stmt*> statements_;
};

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Values of rows read or written before, for a store held alone: only this process's own
// writes change the file, and each updates what is kept here once it is committed and
// before it is answered, so a read never misses an acknowledged write. Rows that are not
// there are not kept (a registration or a first write makes them). A read that fills in a
// value is dropped when a write to the same shard came in between, since what it read may
// be older than that write. Only names and the gateway's own columns are kept: wins and
// losses change through other requests and are always read from the file.
class RowCache {
 public:
  static bool Kept(RecordColumn column) {
    return column == RecordColumn::UserName || column == RecordColumn::ActionUserId ||
           column == RecordColumn::ActionAction;
  }

  struct Lookup {
    std::optional<std::string> value;
    std::uint64_t generation = 0;  // to hand back to Fill
  };

  Lookup Find(RecordColumn column, std::int64_t id) {
    if (!Kept(column)) return {};
    auto& shard = ShardOf(id);
    std::lock_guard lock(shard.mutex);
    auto it = shard.rows.find(Key(column, id));
    if (it == shard.rows.end()) return {std::nullopt, shard.generation};
    return {it->second, shard.generation};
  }
  void Fill(RecordColumn column, std::int64_t id, const std::string& value, std::uint64_t generation) {
    if (!Kept(column)) return;
    auto& shard = ShardOf(id);
    std::lock_guard lock(shard.mutex);
    if (shard.generation != generation || shard.rows.size() >= kRowsPerShard) return;
    shard.rows.emplace(Key(column, id), value);
  }
  void Set(RecordColumn column, std::int64_t id, const std::string& value) {
    if (!Kept(column)) return;
    auto& shard = ShardOf(id);
    std::lock_guard lock(shard.mutex);
    ++shard.generation;
    if (shard.rows.size() >= kRowsPerShard) {
      shard.rows.erase(Key(column, id));
    } else {
      shard.rows.insert_or_assign(Key(column, id), value);
    }
  }

 private:
  static constexpr std::size_t kShards = 16;
  static constexpr std::size_t kRowsPerShard = 1 << 16;  // about a million values in all
  struct Shard {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::unordered_map<std::uint64_t, std::string> rows;
  };
  static std::uint64_t Key(RecordColumn column, std::int64_t id) {
    return (static_cast<std::uint64_t>(id) << 3) | static_cast<std::uint64_t>(column);
  }
  Shard& ShardOf(std::int64_t id) { return shards_[static_cast<std::uint64_t>(id) % kShards]; }
  std::array<Shard, kShards> shards_;
};

namespace {

// The claim of a site on its store (an advisory lock on a file beside the store; SQLite's own
// locks on the store are left alone): a second site on the same file is refused at once,
// since each would keep values in memory that the other's writes change. Shared users take
// no claim: the admin commands change only wins and losses, which no site keeps in memory.
UniqueFd ClaimFile(const std::filesystem::path& file, StoreAccess access) {
  if (access == StoreAccess::Shared) return UniqueFd();
  auto claimFile = file;
  claimFile += ".claim";
  UniqueFd fd(::open(claimFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw StoreError("cannot open " + claimFile.string());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw StoreUnavailable("the SQLite store " + file.string() +
                           " is in use by another gamesite: a site holds its store alone");
  }
  return fd;
}

}  // namespace

// Writes committed in groups (WriteGroups) on one writing connection, in write-ahead-log
// mode with synchronous=NORMAL: an answered write survives the process being killed. Each
// write runs in a savepoint of its own, so one that fails takes back only itself. One writer
// in the process also means that the site's writes never wait for each other on SQLite's lock
// with its busy naps.
class SqliteWriteGroups {
 public:
  using Clock = std::chrono::steady_clock;
  using Work = std::function<void(SqliteConnection&)>;
  using Queue = WriteGroups<Work>;

  explicit SqliteWriteGroups(std::filesystem::path file)
      : file_(std::move(file)), queue_([this](const Queue::Group& group) { Commit(group); }) {}
  SqliteWriteGroups(const SqliteWriteGroups&) = delete;
  SqliteWriteGroups& operator=(const SqliteWriteGroups&) = delete;

  // Runs `work(connection)` inside a group's transaction, waits for the commit and gives back
  // its result; throws what `work` threw, or the group's failure to begin or commit (then
  // nothing of this write was applied). A write whose request deadline has passed when its
  // group starts is refused with StoreUnavailable and never run.
  template <typename Work>
  auto Run(Work&& work, std::function<void()> applied = {}) {
    using Result = std::invoke_result_t<Work&, SqliteConnection&>;
    std::optional<Result> result;
    queue_.Run([&](SqliteConnection& db) { result.emplace(work(db)); }, std::move(applied));
    return std::move(*result);
  }

  bool Post(Work work, std::optional<Clock::time_point> deadline, Queue::Finish finish,
            std::function<void()> applied = {}) {
    return queue_.Post(std::move(work), deadline, std::move(finish), std::move(applied));
  }
  void Stop() { queue_.Stop(); }
  std::uint64_t Groups() const { return queue_.Groups(); }

 private:
  // Sets each job's error where it was not applied; never throws.
  void Commit(const Queue::Group& group) noexcept {
    auto failAll = [&](const std::exception_ptr& error) {
      for (const auto& j : group) {
        if (!j->error) j->error = error;
      }
    };
    try {
      if (!writer_) writer_ = std::make_unique<SqliteConnection>(file_);
    } catch (...) {
      failAll(std::current_exception());
      return;
    }
    SqliteConnection& db = *writer_;
    if (!sqlite3_get_autocommit(db.Handle())) {
      sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // The lock is waited for as long as the latest write of the group may wait; a write
    // whose own deadline has passed by the time its turn comes is refused below.
    try {
      ScopedDeadline within(Queue::LatestDeadline(group));
      db.Step("BEGIN IMMEDIATE");
    } catch (...) {
      failAll(std::current_exception());
      return;
    }
    for (const auto& j : group) {
      if (j->deadline && Clock::now() >= *j->deadline) {
        j->error = std::make_exception_ptr(StoreUnavailable("the write could not start before its request's deadline"));
        continue;
      }
      try {
        db.Step("SAVEPOINT one_write");
        j->work(db);
        db.Step("RELEASE one_write");
      } catch (...) {
        j->error = std::current_exception();
        if (sqlite3_get_autocommit(db.Handle())) {
          // SQLite took back the whole transaction (disk full, an I/O error): the writes
          // before this one in the group are gone too, and none after it can run.
          failAll(j->error);
          return;
        }
        sqlite3_exec(db.Handle(), "ROLLBACK TO one_write; RELEASE one_write", nullptr, nullptr, nullptr);
      }
    }
    try {
      db.Step("COMMIT");
    } catch (...) {
      auto error = std::current_exception();
      if (!sqlite3_get_autocommit(db.Handle())) {
        sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
      failAll(error);
    }
  }

  std::filesystem::path file_;
  std::unique_ptr<SqliteConnection> writer_;  // used by the writing thread only
  Queue queue_;                               // last: its thread starts once the rest is there
};

namespace {

UserRecord ReadUser(const SqliteConnection::Statement& s) {
  UserRecord u;
  u.id = s.Int(0);
  u.name = s.Text(1);
  u.email = s.Text(2);
  u.passwordHash = s.Text(3);
  u.emailVerifiedAt = s.Text(4);
  u.createdAt = s.Text(5);
  u.updatedAt = s.Text(6);
  u.winCount = s.Int(7);
  u.lossCount = s.Int(8);
  return u;
}

std::vector<LeaderboardEntry> ReadLeaderboard(SqliteConnection& db, std::size_t limit) {
  auto s = db.Prepare(
      "SELECT name, win_count, loss_count FROM users "
      "ORDER BY win_count DESC, loss_count ASC, name ASC, id ASC LIMIT ?1");
  s.Bind(1, static_cast<std::int64_t>(limit));
  std::vector<LeaderboardEntry> entries;
  while (s.Step()) entries.push_back({s.Text(0), s.Int(1), s.Int(2)});
  return entries;
}

}  // namespace

SqliteStore::SqliteStore(const std::filesystem::path& file, std::size_t connections, StoreAccess access)
    : claim_(ClaimFile(file, access)),
      pool_(connections, [file] { return std::make_unique<SqliteConnection>(file); }),
      nowPool_(connections, [file] { return std::make_unique<SqliteConnection>(file, 0); }),
      cache_(access == StoreAccess::Alone ? std::make_unique<RowCache>() : nullptr),
      writes_(std::make_unique<SqliteWriteGroups>(file)) {
  // The file holds password hashes: owner-only from the start (SQLite gives its journal
  // files the same mode).
  if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  auto db = pool_.Acquire();
  auto schemaVersion = [&] {
    auto s = db->Prepare("PRAGMA user_version");
    int version = s.Step() ? static_cast<int>(s.Int(0)) : 0;
    if (version > kSchemaVersion) {
      throw StoreError("the SQLite store was made by a newer gamesite (schema " + std::to_string(version) + ")");
    }
    return version;
  };
  // A store that is up to date is only read: a write transaction here would cost a
  // journal sync on every start, which the client waits for before its login form.
  if (schemaVersion() == kSchemaVersion) return;
  db->Write([&] {
    // Read again under the write lock: another process may have upgraded it meanwhile.
    for (int v = schemaVersion(); v < kSchemaVersion; ++v) db->Exec(kMigrations[v]);
    db->Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    return 0;
  });
}

SqliteStore::~SqliteStore() = default;

std::uint64_t SqliteStore::WriteGroups() { return writes_->Groups(); }

void SqliteStore::Ping() {
  auto db = pool_.Acquire();
  auto s = db->Prepare("SELECT 1");
  s.Step();
}

std::optional<UserRecord> SqliteStore::FindUserByName(std::string_view name) {
  static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE name = ?1 COLLATE NOCASE";
  auto db = pool_.Acquire();
  auto s = db->Prepare(sql.c_str());
  s.Bind(1, name);
  if (!s.Step()) return std::nullopt;
  return ReadUser(s);
}

bool SqliteStore::NameTaken(std::string_view name) {
  auto db = pool_.Acquire();
  auto s = db->Prepare("SELECT 1 FROM users WHERE name = ?1 COLLATE NOCASE");
  s.Bind(1, name);
  return s.Step();
}

bool SqliteStore::EmailTaken(std::string_view email) {
  auto db = pool_.Acquire();
  auto s = db->Prepare("SELECT 1 FROM users WHERE email = ?1 COLLATE NOCASE");
  s.Bind(1, email);
  return s.Step();
}

CreateUserOutcome SqliteStore::CreateUser(const NewUser& user) {
  return writes_->Run([&](SqliteConnection& db) -> CreateUserOutcome {
    // Inside the immediate transaction no other writer can slip in between these checks
    // and the insert; the writes before this one in its group are seen here.
    {
      auto s = db.Prepare("SELECT 1 FROM users WHERE name = ?1 COLLATE NOCASE");
      s.Bind(1, user.name);
      if (s.Step()) return {CreateUserResult::NameTaken, 0};
    }
    {
      auto s = db.Prepare("SELECT 1 FROM users WHERE email = ?1 COLLATE NOCASE");
      s.Bind(1, user.email);
      if (s.Step()) return {CreateUserResult::EmailTaken, 0};
    }
    auto s = db.Prepare(
        "INSERT INTO users (name, email, password_hash, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?4)");
    s.Bind(1, user.name).Bind(2, user.email).Bind(3, user.passwordHash).Bind(4, user.createdAt);
    s.Step();
    return {CreateUserResult::Created, sqlite3_last_insert_rowid(db.Handle())};
  });
}

std::optional<std::string> SqliteStore::ReadValue(RecordColumn column, std::int64_t id) {
  RowCache::Lookup kept;
  if (cache_) {
    kept = cache_->Find(column, id);
    if (kept.value) return kept.value;
  }
  auto db = pool_.Acquire();
  auto s = db->Prepare(ReadStatement(column));
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  auto value = s.Text(0);
  if (cache_) cache_->Fill(column, id, value, kept.generation);
  return value;
}

std::optional<std::string> SqliteStore::ReadValueNow(RecordColumn column, std::int64_t id) {
  RowCache::Lookup kept;
  if (cache_) {
    kept = cache_->Find(column, id);
    if (kept.value) return kept.value;
  }
  try {
    auto db = nowPool_.TryAcquire();
    if (!db) return std::nullopt;
    auto s = (*db)->Prepare(ReadStatement(column));
    s.Bind(1, id);
    if (!s.Step()) return std::string();
    auto value = s.Text(0);
    if (cache_) cache_->Fill(column, id, value, kept.generation);
    return value;
  } catch (const StoreError&) {
    return std::nullopt;  // busy, or a fault that the pool's read reports properly
  }
}

bool SqliteStore::PingNow() {
  try {
    auto db = nowPool_.TryAcquire();
    if (!db) return false;
    (*db)->Prepare("SELECT 1").Step();
    return true;
  } catch (const StoreError&) {
    return false;
  }
}

std::optional<std::vector<LeaderboardEntry>> SqliteStore::LeaderboardNow(std::size_t limit) {
  try {
    auto db = nowPool_.TryAcquire();
    if (!db) return std::nullopt;
    return ReadLeaderboard(**db, limit);
  } catch (const StoreError&) {
    return std::nullopt;
  }
}

namespace {

WriteResult WriteActionIn(SqliteConnection& db, const char* sql, std::int64_t id, std::string_view value,
                          std::string_view now) {
  {
    auto s = db.Prepare("SELECT 1 FROM users WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step()) return WriteResult::NoSuchAccount;
  }
  auto s = db.Prepare(sql);
  s.Bind(1, id).Bind(2, value).Bind(3, now);
  s.Step();
  return WriteResult::Written;
}

}  // namespace

WriteResult SqliteStore::WriteAction(RecordColumn column, std::int64_t id, std::string_view value,
                                     std::string_view now) {
  const char* sql = WriteStatement(column);
  bool written = false;
  return writes_->Run(
      [&](SqliteConnection& db) {
        auto result = WriteActionIn(db, sql, id, value, now);
        written = result == WriteResult::Written;
        return result;
      },
      [&] {
        if (cache_ && written) cache_->Set(column, id, std::string(value));
      });
}

bool SqliteStore::WriteActionLater(RecordColumn column, std::int64_t id, std::string_view value, std::string_view now,
                                   std::optional<std::chrono::steady_clock::time_point> deadline, WriteDone done) {
  const char* sql = WriteStatement(column);
  auto result = std::make_shared<WriteResult>(WriteResult::Written);
  auto text = std::make_shared<const std::string>(value);
  return writes_->Post([sql, id, text, now = std::string(now),
                        result](SqliteConnection& db) { *result = WriteActionIn(db, sql, id, *text, now); },
                       deadline, [result, done = std::move(done)](std::exception_ptr error) { done(*result, error); },
                       [this, column, id, text, result] {
                         if (cache_ && *result == WriteResult::Written) cache_->Set(column, id, *text);
                       });
}

void SqliteStore::StopLaterWrites() { writes_->Stop(); }

std::vector<LeaderboardEntry> SqliteStore::Leaderboard(std::size_t limit) {
  auto db = pool_.Acquire();
  return ReadLeaderboard(*db, limit);
}

bool SqliteStore::SetRecord(std::string_view name, std::int64_t wins, std::int64_t losses, std::string_view now) {
  return writes_->Run([&](SqliteConnection& db) {
    auto s = db.Prepare(
        "UPDATE users SET win_count = ?2, loss_count = ?3, updated_at = ?4 "
        "WHERE name = ?1 COLLATE NOCASE");
    s.Bind(1, name).Bind(2, wins).Bind(3, losses).Bind(4, now);
    s.Step();
    return sqlite3_changes(db.Handle()) > 0;
  });
}

std::vector<UserRecord> SqliteStore::ListUsers() {
  static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users ORDER BY id";
  auto db = pool_.Acquire();
  auto s = db->Prepare(sql.c_str());
  std::vector<UserRecord> users;
  while (s.Step()) users.push_back(ReadUser(s));
  return users;
}

MatchOutcome SqliteStore::SubmitMatch(const MatchUpload& upload, const MatchCoins& coins, std::string_view now) {
  auto db = pool_.Acquire();
  return db->Write([&] {
    const auto [p1, p2] = upload.accounts;
    {
      auto s = db->Prepare("SELECT 1 FROM match_results WHERE match = ?1 AND p1 = ?2 AND p2 = ?3");
      s.Bind(1, upload.match).Bind(2, p1).Bind(3, p2);
      if (s.Step()) return MatchOutcome::AlreadyIn;
    }
    std::optional<std::string> other;
    {
      auto s = db->Prepare("SELECT side, digest FROM match_uploads WHERE match = ?1 AND p1 = ?2 AND p2 = ?3");
      s.Bind(1, upload.match).Bind(2, p1).Bind(3, p2);
      while (s.Step()) {
        if (s.Int(0) == upload.side) return MatchOutcome::AlreadyIn;
        other = s.Text(1);
      }
    }
    {
      auto s = db->Prepare(
          "INSERT INTO match_uploads (match, p1, p2, side, digest, winner, uploaded_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      s.Bind(1, upload.match).Bind(2, p1).Bind(3, p2).Bind(4, std::int64_t{upload.side});
      s.Bind(5, upload.digest).Bind(6, std::int64_t{upload.winner}).Bind(7, now);
      s.Step();
    }
    if (!other) return MatchOutcome::Waiting;
    const bool agree = *other == upload.digest;
    {
      auto s =
          db->Prepare("INSERT INTO match_results (match, p1, p2, outcome, settled_at) VALUES (?1, ?2, ?3, ?4, ?5)");
      s.Bind(1, upload.match).Bind(2, p1).Bind(3, p2);
      s.Bind(4, std::string_view(agree ? "counted" : "disagreed")).Bind(5, now);
      s.Step();
    }
    if (!agree) return MatchOutcome::Disagreed;
    auto add = [&](std::int64_t id, std::int64_t wins, std::int64_t losses, std::int64_t more) {
      auto s = db->Prepare(
          "UPDATE users SET win_count = win_count + ?2, loss_count = loss_count + ?3, "
          "coins = coins + ?4, updated_at = ?5 WHERE id = ?1");
      s.Bind(1, id).Bind(2, wins).Bind(3, losses).Bind(4, more).Bind(5, now);
      s.Step();
    };
    if (upload.winner == 1 || upload.winner == 2) {
      add(upload.accounts[static_cast<std::size_t>(upload.winner - 1)], 1, 0, coins.winner);
      add(upload.accounts[static_cast<std::size_t>(2 - upload.winner)], 0, 1, coins.loser);
    } else {
      add(p1, 0, 0, coins.loser);
      add(p2, 0, 0, coins.loser);
    }
    return MatchOutcome::Counted;
  });
}

void SqliteStore::SettleUncounted(std::string_view match, std::array<std::int64_t, 2> accounts,
                                  std::string_view outcome, std::string_view now) {
  auto db = pool_.Acquire();
  db->Write([&] {
    auto s = db->Prepare(
        "INSERT INTO match_results (match, p1, p2, outcome, settled_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT DO NOTHING");
    s.Bind(1, match).Bind(2, accounts[0]).Bind(3, accounts[1]).Bind(4, outcome).Bind(5, now);
    s.Step();
    return true;
  });
}

bool SqliteStore::CreditComputerWin(std::int64_t account, std::string_view digest, std::int64_t coins,
                                    std::string_view now) {
  auto db = pool_.Acquire();
  return db->Write([&] {
    {
      auto s = db->Prepare("SELECT 1 FROM computer_wins WHERE digest = ?1");
      s.Bind(1, digest);
      if (s.Step()) return false;
    }
    {
      auto s = db->Prepare("UPDATE users SET coins = coins + ?2, updated_at = ?3 WHERE id = ?1");
      s.Bind(1, account).Bind(2, coins).Bind(3, now);
      s.Step();
      if (sqlite3_changes(db->Handle()) == 0) return false;
    }
    auto s = db->Prepare("INSERT INTO computer_wins (digest, user_id, credited_at) VALUES (?1, ?2, ?3)");
    s.Bind(1, digest).Bind(2, account).Bind(3, now);
    s.Step();
    return true;
  });
}

std::int64_t SqliteStore::Coins(std::int64_t account) {
  auto db = pool_.Acquire();
  auto s = db->Prepare("SELECT coins FROM users WHERE id = ?1");
  s.Bind(1, account);
  return s.Step() ? s.Int(0) : 0;
}

std::vector<std::string> SqliteStore::Purchases(std::int64_t account) {
  auto db = pool_.Acquire();
  auto s = db->Prepare("SELECT item FROM purchases WHERE user_id = ?1 ORDER BY bought_at, rowid");
  s.Bind(1, account);
  std::vector<std::string> items;
  while (s.Step()) items.push_back(s.Text(0));
  return items;
}

std::vector<std::string> SqliteStore::PurchasesBy(std::int64_t account, std::string_view time) {
  auto db = pool_.Acquire();
  // The timestamps are of one fixed form, so that their text order is their time order.
  auto s = db->Prepare("SELECT item FROM purchases WHERE user_id = ?1 AND bought_at <= ?2 ORDER BY bought_at, rowid");
  s.Bind(1, account);
  s.Bind(2, time);
  std::vector<std::string> items;
  while (s.Step()) items.push_back(s.Text(0));
  return items;
}

PurchaseResult SqliteStore::Buy(std::int64_t account, std::string_view item, std::int64_t price, std::string_view now) {
  auto db = pool_.Acquire();
  // The immediate transaction holds the write lock from the balance check to the insert,
  // so two purchases at once cannot both spend the same coins.
  return db->Write([&] {
    std::int64_t coins = 0;
    {
      auto s = db->Prepare("SELECT coins FROM users WHERE id = ?1");
      s.Bind(1, account);
      if (!s.Step()) return PurchaseResult::NoSuchAccount;
      coins = s.Int(0);
    }
    {
      auto s = db->Prepare("SELECT 1 FROM purchases WHERE user_id = ?1 AND item = ?2");
      s.Bind(1, account).Bind(2, item);
      if (s.Step()) return PurchaseResult::AlreadyOwned;
    }
    if (coins < price) return PurchaseResult::NotEnoughCoins;
    {
      auto s = db->Prepare("UPDATE users SET coins = coins - ?2, updated_at = ?3 WHERE id = ?1");
      s.Bind(1, account).Bind(2, price).Bind(3, now);
      s.Step();
    }
    auto s = db->Prepare("INSERT INTO purchases (user_id, item, price, bought_at) VALUES (?1, ?2, ?3, ?4)");
    s.Bind(1, account).Bind(2, item).Bind(3, price).Bind(4, now);
    s.Step();
    return PurchaseResult::Bought;
  });
}

bool SqliteStore::SetCoins(std::int64_t account, std::int64_t coins) {
  auto db = pool_.Acquire();
  return db->Write([&] {
    auto s = db->Prepare("UPDATE users SET coins = ?2 WHERE id = ?1");
    s.Bind(1, account).Bind(2, coins);
    s.Step();
    return sqlite3_changes(db->Handle()) > 0;
  });
}

}  // namespace gamesite
