// relay [--listen HOST:PORT] [--max-peers N]
// Runs the realtime multiplayer service until SIGINT or SIGTERM. With port 0
// it picks a free port; either way it prints "listening HOST:PORT" once bound.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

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
  CLI11_PARSE(app, argc, argv);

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
