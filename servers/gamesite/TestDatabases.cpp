/*
 * Gives each test its own storage and cleans it up by scope. A TestDatabase makes a data folder
 * inside its TempDir; for PostgreSQL it also creates a randomly named database over a short-lived
 * connection, and its destructor drops that database before the folder goes.
 */
#include "gamesite/TestDatabases.h"

#include <libpq-fe.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace gamesite::testing {

namespace {

void RunOnMaintenanceDatabase(const std::string& sql) {
  // The PG* variables say where and as whom; the database named there is the cluster's own.
  PGconn* conn = PQconnectdb("");
  if (PQstatus(conn) != CONNECTION_OK) {
    // libpq keeps this text inside the connection, so it is copied before PQfinish frees it; a
    // failed connection needs PQfinish too.
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the test cluster: " + message);
  }
  PGresult* r = PQexec(conn, sql.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string message = PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("test cluster: " + message);
}

}  // namespace

std::string BackendName(Backend backend) { return backend == Backend::Sqlite ? "Sqlite" : "Postgres"; }

bool PostgresAvailable() { return std::getenv("PGHOST") != nullptr || std::getenv("PGPORT") != nullptr; }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gamesite-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TestDatabase::TestDatabase(Backend backend) {
  std::filesystem::create_directory(dataDir());
  if (backend == Backend::Sqlite) {
    db_ = "sqlite";
    return;
  }
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  postgresName_ = "gamesite_test_" + std::to_string(randombytes_uniform(1u << 30));
  RunOnMaintenanceDatabase("CREATE DATABASE " + postgresName_);
  // No host stands between the slashes, so libpq takes host, port and user from the PG* variables,
  // as the maintenance connection does.
  db_ = "postgresql:///" + postgresName_;
}

TestDatabase::~TestDatabase() {
  if (postgresName_.empty()) return;
  try {
    // FORCE ends sessions still open on the database, which would otherwise make the drop fail.
    RunOnMaintenanceDatabase("DROP DATABASE IF EXISTS " + postgresName_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster is thrown away after the run anyway.
  }
}

}  // namespace gamesite::testing
