#pragma once
// Test-only helpers: a fresh store for each test, on SQLite or on PostgreSQL.
#include <filesystem>
#include <optional>
#include <string>

namespace gamesite::testing {

enum class Backend { Sqlite = 0, Postgres = 1 };

std::string BackendName(Backend backend);

// True when the PG* variables of a throw-away cluster (pg_virtualenv) are set.
bool PostgresAvailable();

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A data folder and an empty database of its own: "sqlite" in the folder, or a new
// PostgreSQL database that is dropped again afterwards.
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& db() const { return db_; }
  std::filesystem::path dataDir() const { return dir_.path() / "data"; }

 private:
  TempDir dir_;
  std::string db_;
  std::string postgresName_;
};

}  // namespace gamesite::testing
