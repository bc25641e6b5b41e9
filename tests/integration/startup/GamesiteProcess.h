#pragma once
// The real gamesite as a child process on a free loopback port, with a data
// folder of its own, and a fresh database on PostgreSQL when asked for one.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/fightgame/ChildService.h"

namespace integration {

enum class Store { Sqlite = 0, Postgres = 1 };
std::string StoreName(Store store);
// True when the PG* variables of a throw-away cluster are set.
bool PostgresAvailable();

class GamesiteProcess {
 public:
  // Starts the service and waits for its address and CA file; throws when it cannot.
  GamesiteProcess(Store store, std::vector<std::string> extraArgs = {});
  ~GamesiteProcess();
  GamesiteProcess(const GamesiteProcess&) = delete;
  GamesiteProcess& operator=(const GamesiteProcess&) = delete;

  const std::string& siteAddress() const { return site_; }  // https://127.0.0.1:PORT/
  const std::filesystem::path& caFile() const { return ca_; }

  // `gamesite admin ... set-record NAME WINS LOSSES`; true when it succeeded.
  bool SetRecord(const std::string& name, int wins, int losses) const;
  // Everything the service wrote to its standard error so far (its log).
  std::string LogText() const;

 private:
  void Stop();

  std::filesystem::path folder_;
  std::string db_ = "sqlite";
  std::string postgresName_;
  std::optional<fightgame::ChildService> service_;
  std::string site_;
  std::filesystem::path ca_;
};

}  // namespace integration
