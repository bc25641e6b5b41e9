#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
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

struct GameSiteOptions {
  std::filesystem::path dataDir;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  std::string db = "sqlite";
  std::string publishedVersion;  // empty: the game's own version
  std::string readyAnswer = std::string(kDefaultReadyAnswer);
  ServerLimits limits;
  std::size_t ioThreads = 0;    // 0: by the number of cores
  std::size_t hashThreads = 0;  // 0: one per core
  // Store calls run on their own threads, never on the I/O threads, so that a slow
  // database leaves the version file and the rest being served.
  std::size_t storeThreads = 0;  // 0: as many as I/O threads
  std::size_t dbConnections = 0;  // the store's pool; 0: one per store thread
  // Work waiting for a free thread, at most; past it the request is answered 503 at once.
  std::size_t storeQueue = 256;
  std::size_t hashQueue = 256;
  ThrottleSettings throttle;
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
  // Work waiting or running: store calls, and logins and registrations.
  struct Backlog {
    std::size_t storeCalls = 0;
    std::size_t accounts = 0;
  };
  Backlog Backlogs() const;
  Store& GetStore();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gamesite
