#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gamesite/Certificates.h"
#include "gamesite/HttpsServer.h"
#include "gamesite/Log.h"
#include "gamesite/LoginThrottle.h"
#include "gamesite/PlayerRequests.h"
#include "gamesite/Store.h"

namespace gamesite {

// What the records gateway answers to the handshake unless told otherwise; the game client
// carries the same default.
inline constexpr std::string_view kDefaultReadyAnswer = "ready";

// Answers given, by status.
class RequestCounters {
 public:
  void Count(unsigned status) { ++counts_[Slot(status)]; }
  std::uint64_t Of(unsigned status) const { return counts_[Slot(status)].load(); }

 private:
  static std::size_t Slot(unsigned status) { return status < 600 ? status : 0; }
  std::array<std::atomic<std::uint64_t>, 600> counts_{};
};

struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
};

struct GameSiteOptions {
  std::filesystem::path dataDir;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  std::string db = "sqlite";
  std::string publishedVersion;  // empty: the game's own version
  std::string readyAnswer = std::string(kDefaultReadyAnswer);
  ServerLimits limits;
  std::size_t ioThreads = 0;    // 0: by the number of cores
  std::size_t hashThreads = 0;  // 0: one per core, as many as the hashing memory holds
  // Memory for password hashes at once (64 MiB each); 0: a hash per core, within an eighth
  // of the machine's memory. A hashing thread gives its memory back when idle for a while.
  std::size_t hashMemoryBytes = 0;
  std::chrono::milliseconds hashIdleRelease{5000};
  // What cannot start within this time of the request's arrival (a queue too long, the
  // store locked or busy) is answered 503 with Retry-After and never applied later.
  std::chrono::milliseconds requestDeadline{5000};
  // Store calls run on their own threads, never on the I/O threads, so that a slow
  // database leaves the version file and the rest being served.
  std::size_t storeThreads = 0;  // 0: as many as I/O threads
  // A SQLite store shared with other sites on the same file (the game's own embedded sites,
  // one per window of one player): no claim, and no reads kept in memory, which another
  // site's writes would make stale. Off by default: a site holds its store alone.
  bool sharedStore = false;
  std::size_t dbConnections = 0;  // the store's pool; 0: one per store thread
  // Work waiting for a free thread, at most; past it the request is answered 503 at once.
  std::size_t storeQueue = 256;
  std::size_t hashQueue = 256;
  ThrottleSettings throttle;
  // Where /metrics, /healthz and /readyz are served over plain HTTP; none by default.
  std::optional<ListenAddress> metrics;
  // Match replays, coins and the shop; replays are written to DATA/replays for the checker
  // unless `players.check.workDir` says otherwise.
  PlayerRequestSettings players;
  LoginThrottle::Clock clock = &std::chrono::steady_clock::now;
};

// The game's web site and account service in one process. Both roots are served:
//   https://HOST:PORT/           androidversioncheck.txt, api/simple/login, MysqlServer.php
//   https://HOST:PORT/accounts/  api/simple/register (and api/simple/login)
class GameSite {
 public:
  // Creates the data folder, the certificates and the store's schema as needed and binds
  // the port. Throws std::runtime_error (StoreError for the store) when any of it fails.
  GameSite(GameSiteOptions options, Log& log);
  ~GameSite();
  GameSite(const GameSite&) = delete;
  GameSite& operator=(const GameSite&) = delete;

  void Start();
  void Stop();

  std::uint16_t Port() const;
  std::string SiteAddress() const;     // gameSiteAddress
  std::string AccountAddress() const;  // accountServiceAddress
  const CertificateFiles& Certificates() const;
  std::size_t Handshakes() const;
  std::uint64_t ConnectionsLetGo() const;
  // Work waiting or running: store calls, and logins and registrations.
  struct Backlog {
    std::size_t storeCalls = 0;
    std::size_t accounts = 0;
  };
  Backlog Backlogs() const;
  Store& GetStore();
  std::size_t HashThreads() const;
  std::size_t HashMemoryBudget() const;
  // Answers given with `status` since start.
  std::uint64_t Answered(unsigned status) const;
  // The port of the metrics listener; 0 when there is none.
  std::uint16_t MetricsPort() const;
  std::string MetricsAddress() const;  // http://HOST:PORT/, empty when there is none

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gamesite
