/*
 * Opens the store that a database setting names, keeps each thread's request deadline and writes
 * UTC timestamps. The deadline sits in one thread-local slot, which nested scopes replace and put
 * back.
 */
#include "gamesite/Store.h"

#include <chrono>
#include <ctime>

#include "gamesite/PostgresStore.h"
#include "gamesite/SqliteStore.h"

namespace gamesite {

namespace {
// The request deadline of this thread's store calls; see ScopedDeadline.
thread_local std::optional<ScopedDeadline::Clock::time_point> currentDeadline;
}  // namespace

// Saves the outer deadline before the body overwrites it. Scopes must end on their own thread,
// innermost first, or a stale deadline comes back.
ScopedDeadline::ScopedDeadline(std::optional<Clock::time_point> deadline) : previous_(currentDeadline) {
  currentDeadline = deadline;
}

ScopedDeadline::~ScopedDeadline() { currentDeadline = previous_; }

std::optional<ScopedDeadline::Clock::time_point> ScopedDeadline::Current() { return currentDeadline; }

std::unique_ptr<Store> OpenStore(std::string_view db, const std::filesystem::path& dataDir, std::size_t connections,
                                 StoreAccess access) {
  if (db.empty() || db == "sqlite") {
    return std::make_unique<SqliteStore>(dataDir / "gamesite.sqlite3", connections ? connections : 8, access);
  }
  // libpq takes both an address and the keyword form "host=... dbname=...".
  if (db.starts_with("postgresql://") || db.starts_with("postgres://") || db.find('=') != std::string_view::npos) {
    return connections ? std::make_unique<PostgresStore>(std::string(db), connections)
                       : std::make_unique<PostgresStore>(std::string(db));
  }
  throw StoreError("unknown database: use sqlite, a postgresql:// address or \"host=... dbname=...\"");
}

std::string UtcTimestamp() { return UtcTimestamp(std::chrono::system_clock::now()); }

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
  std::time_t now = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  // Fixed-width fields, largest first: for four-digit years, text order is time order.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace gamesite
