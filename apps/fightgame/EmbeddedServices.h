#pragma once
// The services the game client starts on loopback when no address was given:
// a gamesite for the web site and account service, a relay for online play.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/fightgame/ChildService.h"
#include "content/LaunchOptions.h"

namespace fightgame {

// With no "site" option, starts a gamesite with its data in `dataDir` and
// points "site", "accounts" and "ca" at it (those already given stay).
// False, with a line on standard error, when it cannot be started.
bool StartEmbeddedSite(content::LaunchOptions& options, const std::filesystem::path& dataDir,
                       std::optional<ChildService>& site);

// With no "relay" option, starts a relay on a free loopback port and sets
// "relay" to its HOST:PORT. False, with a line on standard error, when it
// cannot be started.
bool StartEmbeddedRelay(content::LaunchOptions& options, std::optional<ChildService>& relay);

// Both of the above at once, the two programs starting side by side; each only when wanted
// and not given. False when either cannot be started (the other may then be running).
// With `logFile`, what both programs log (their standard error) is appended there
// instead of going to the client's own standard error. While the programs start,
// `whileWaiting` (when given) is called about 60 times a second on the calling
// thread, so that a window goes on drawing and taking its events.
bool StartEmbeddedServices(content::LaunchOptions& options, const std::filesystem::path& siteDataDir, bool wantSite,
                           bool wantRelay, std::optional<ChildService>& site, std::optional<ChildService>& relay,
                           const std::filesystem::path& logFile = {}, const std::function<void()>& whileWaiting = {});

}  // namespace fightgame
