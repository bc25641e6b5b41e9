// relay [--listen HOST:PORT] [--max-peers N]
//       [--directory HOST:PORT --region-secret-file FILE [--region NAME] [--node NAME]
//        [--public-address HOST:PORT] [--lease SECONDS]]
// Runs the realtime multiplayer service until SIGINT or SIGTERM. With port 0
// it picks a free port; either way it prints "listening HOST:PORT" once bound.
// With a directory (Redis) it is one node of a region that several share.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include <CLI/CLI.hpp>

#include "Relay.h"

namespace {

// The one piece of process state: a signal handler can reach nothing else.
std::atomic<bool> stopRequested{false};

void RequestStop(int) { stopRequested.store(true); }

}  // namespace

int main(int argc, char** argv) {
  fg::relay::RelayOptions options;
  CLI::App app{"relay: lobby, rooms and custom events for realtime multiplayer, over ENet"};
  app.add_option("--listen", options.listen, "address to listen on, HOST:PORT (port 0 picks a free one)")
      ->capture_default_str();
  app.add_option("--max-peers", options.maxPeers, "most connections at once")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{4095}));
  fg::relay::RegionOptions region;
  std::string secretFile;
  app.add_option("--directory", region.directory.address, "the region's directory, a Redis server HOST:PORT (none: serve alone)");
  app.add_option("--region", region.directory.region, "the region's name in the directory")->capture_default_str();
  app.add_option("--node", region.directory.node, "this node's name in the region (default: its public address)");
  app.add_option("--public-address", region.directory.publicAddress, "where clients reach this node (default: the bound address)");
  app.add_option("--lease", region.directory.leaseSeconds, "seconds a silent node keeps its rooms listed")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--region-secret-file", secretFile, "a file holding the secret the region signs its redirects with")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);
  if (!region.directory.address.empty()) {
    if (secretFile.empty()) {
      std::cerr << "relay: a directory needs --region-secret-file\n";
      return 1;
    }
    std::ifstream file(secretFile, std::ios::binary);
    region.secret.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    while (!region.secret.empty() && (region.secret.back() == '\n' || region.secret.back() == '\r')) region.secret.pop_back();
    options.region = std::move(region);
  }

  options.log = [](std::string_view line) { std::cerr << "relay: " << line << '\n'; };
  fg::relay::Relay relay(options);
  if (!relay.Start()) {
    std::cerr << "relay: " << relay.Error() << '\n';
    return 1;
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::cout << "listening " << relay.ListenAddress() << std::endl;  // endl: the line must be seen at once

  relay.Run(stopRequested);
  relay.Shutdown();
  return 0;
}
