#include "apps/fightgame/EmbeddedServices.h"

#include <chrono>
#include <future>
#include <iostream>
#include <vector>

#ifndef FG_GAMESITE_PROGRAM
#define FG_GAMESITE_PROGRAM "gamesite"
#endif
#ifndef FG_RELAY_PROGRAM
#define FG_RELAY_PROGRAM "relay"
#endif

namespace fightgame {

namespace {

struct Started {
  std::optional<ChildService> service;
  std::string error;
};

// Every service's process is made on the calling (main) thread, which it is
// tied to: a child made on a passing thread would be killed when that thread
// ends. Only the waits for their addresses run side by side.
Started Spawn(const std::string& name, const std::string& buildPath, const std::vector<std::string>& args,
              const std::filesystem::path& logFile) {
  Started started;
  started.service = ChildService::Spawn(FindServiceProgram(name, buildPath), args, started.error, logFile);
  return started;
}

Started SpawnSite(const content::LaunchOptions& options, const std::filesystem::path& dataDir,
                  const std::filesystem::path& logFile = {}) {
  // A site for the players of one machine: one thread of each kind keeps it small.
  std::vector<std::string> args{"--data-dir", dataDir.string(), "--listen", "127.0.0.1:0", "--threads", "1",
                                "--store-threads", "1", "--hash-threads", "1",
                                // Each window of one player starts a site on the same folder.
                                "--shared-store"};
  if (auto ready = options.Get("ready-answer"); !ready.empty()) {
    args.push_back("--ready-answer");
    args.push_back(ready);
  }
  return Spawn("gamesite", FG_GAMESITE_PROGRAM, args, logFile);
}

// The embedded relay ends with the client: it does not drain its matches
// first, and two windows on one machine need one thread, not one per core.
Started SpawnRelay(const std::filesystem::path& logFile = {}) {
  return Spawn("relay", FG_RELAY_PROGRAM, {"--listen", "127.0.0.1:0", "--threads", "1", "--drain-seconds", "0"},
               logFile);
}

Started AwaitLines(Started started, const std::vector<std::string>& prefixes) {
  if (started.service && !started.service->WaitForLines(prefixes, std::chrono::seconds(20), started.error))
    started.service.reset();
  return started;
}

const std::vector<std::string> kSiteLines{"listening ", "ca-file "};
const std::vector<std::string> kRelayLines{"listening "};

Started LaunchSite(const content::LaunchOptions& options, const std::filesystem::path& dataDir) {
  return AwaitLines(SpawnSite(options, dataDir), kSiteLines);
}

Started LaunchRelay() { return AwaitLines(SpawnRelay(), kRelayLines); }

bool UseSite(content::LaunchOptions& options, Started started, std::optional<ChildService>& site) {
  if (!started.service) {
    std::cerr << "fightgame: cannot start the embedded gamesite: " << started.error << "\n";
    return false;
  }
  site = std::move(started.service);
  const std::string address = site->Value("listening ");
  options.values["site"] = address;
  if (options.Get("accounts").empty()) options.values["accounts"] = address + "accounts/";
  if (options.Get("ca").empty()) options.values["ca"] = site->Value("ca-file ");
  std::cout << "log: embedded gamesite at " << address << "\n";
  return true;
}

bool UseRelay(content::LaunchOptions& options, Started started, std::optional<ChildService>& relay) {
  if (!started.service) {
    std::cerr << "fightgame: cannot start the embedded relay: " << started.error << "\n";
    return false;
  }
  relay = std::move(started.service);
  options.values["relay"] = relay->Value("listening ");
  std::cout << "log: embedded relay at " << options.values["relay"] << "\n";
  return true;
}

}  // namespace

bool StartEmbeddedSite(content::LaunchOptions& options, const std::filesystem::path& dataDir,
                       std::optional<ChildService>& site) {
  if (!options.Get("site").empty()) return true;
  return UseSite(options, LaunchSite(options, dataDir), site);
}

bool StartEmbeddedRelay(content::LaunchOptions& options, std::optional<ChildService>& relay) {
  if (!options.Get("relay").empty()) return true;
  return UseRelay(options, LaunchRelay(), relay);
}

bool StartEmbeddedServices(content::LaunchOptions& options, const std::filesystem::path& siteDataDir, bool wantSite,
                           bool wantRelay, std::optional<ChildService>& site, std::optional<ChildService>& relay,
                           const std::filesystem::path& logFile, const std::function<void()>& whileWaiting) {
  wantSite = wantSite && options.Get("site").empty();
  wantRelay = wantRelay && options.Get("relay").empty();
  // The two start side by side: the client waits for the slower one, not for both in turn.
  // Nothing writes the options until both have started.
  Started relaySpawned = wantRelay ? SpawnRelay(logFile) : Started{};
  Started siteSpawned = wantSite ? SpawnSite(options, siteDataDir, logFile) : Started{};
  std::future<Started> relayStart, siteStart;
  if (wantRelay) relayStart = std::async(std::launch::async, AwaitLines, std::move(relaySpawned), kRelayLines);
  if (wantSite) siteStart = std::async(std::launch::async, AwaitLines, std::move(siteSpawned), kSiteLines);
  // The calling thread stays free meanwhile; each wait is bounded by AwaitLines.
  const auto pending = [](std::future<Started>& start) {
    return start.valid() && start.wait_for(std::chrono::milliseconds(16)) != std::future_status::ready;
  };
  while (pending(siteStart) || pending(relayStart))
    if (whileWaiting) whileWaiting();
  Started siteStarted = wantSite ? siteStart.get() : Started{};
  Started relayStarted = wantRelay ? relayStart.get() : Started{};
  bool ok = true;
  if (wantSite) ok = UseSite(options, std::move(siteStarted), site) && ok;
  if (wantRelay) ok = UseRelay(options, std::move(relayStarted), relay) && ok;
  return ok;
}

}  // namespace fightgame
