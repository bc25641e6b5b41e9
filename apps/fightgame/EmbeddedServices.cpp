#include "EmbeddedServices.h"

#include <chrono>
#include <iostream>
#include <vector>

#ifndef FG_GAMESITE_PROGRAM
#define FG_GAMESITE_PROGRAM "gamesite"
#endif
#ifndef FG_RELAY_PROGRAM
#define FG_RELAY_PROGRAM "relay"
#endif

namespace fightgame {

bool StartEmbeddedSite(content::LaunchOptions& options, const std::filesystem::path& dataDir,
                       std::optional<ChildService>& site) {
  if (!options.Get("site").empty()) return true;
  std::vector<std::string> args{"--data-dir", dataDir.string(), "--listen", "127.0.0.1:0"};
  if (auto ready = options.Get("ready-answer"); !ready.empty()) {
    args.push_back("--ready-answer");
    args.push_back(ready);
  }
  std::string error;
  site = ChildService::Start(FindServiceProgram("gamesite", FG_GAMESITE_PROGRAM), args, {"listening ", "ca-file "},
                             std::chrono::seconds(20), error);
  if (!site) {
    std::cerr << "fightgame: cannot start the embedded gamesite: " << error << "\n";
    return false;
  }
  const std::string address = site->Value("listening ");
  options.values["site"] = address;
  if (options.Get("accounts").empty()) options.values["accounts"] = address + "accounts/";
  if (options.Get("ca").empty()) options.values["ca"] = site->Value("ca-file ");
  std::cout << "log: embedded gamesite at " << address << "\n";
  return true;
}

bool StartEmbeddedRelay(content::LaunchOptions& options, std::optional<ChildService>& relay) {
  if (!options.Get("relay").empty()) return true;
  std::string error;
  relay = ChildService::Start(FindServiceProgram("relay", FG_RELAY_PROGRAM), {"--listen", "127.0.0.1:0"},
                              {"listening "}, std::chrono::seconds(20), error);
  if (!relay) {
    std::cerr << "fightgame: cannot start the embedded relay: " << error << "\n";
    return false;
  }
  options.values["relay"] = relay->Value("listening ");
  std::cout << "log: embedded relay at " << options.values["relay"] << "\n";
  return true;
}

}  // namespace fightgame
