// relay [--listen HOST:PORT] [--threads N] [--max-peers N] [--drain-seconds S] [--metrics-listen HOST:PORT]
//       [--directory HOST:PORT[,HOST:PORT...] --region-secret-file FILE [--directory-password-file FILE]
//        [--region NAME] [--node NAME] [--public-address HOST:PORT] [--lease SECONDS]]
// Every flag may also be given in the environment: --listen as RELAY_LISTEN,
// --region-secret-file as RELAY_REGION_SECRET_FILE, and so on; a flag wins.
// Runs the realtime multiplayer service until SIGINT, or until SIGTERM and
// the drain that follows it (a second SIGTERM stops at once). With port 0 it
// picks a free port; either way it prints "listening HOST:PORT" once bound,
// and "metrics HOST:PORT" when it serves metrics.
// With a directory (Redis) it is one node of a region that several share.
// It forwards on --threads threads (default: one per core), which all take
// players at the listen port, thread k also at the listen port + 1 + k;
// rooms live on one thread each (see RelayNode).

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "relay/Metrics.h"
#include "relay/Relay.h"
#include "relay/RelayNode.h"

namespace {

// The process state a signal handler may touch: nothing else is reachable from it.
std::atomic<bool> stopRequested{false};
std::atomic<bool> drainRequested{false};

void RequestStop(int) { stopRequested.store(true); }
void RequestDrain(int) {
  if (drainRequested.exchange(true)) stopRequested.store(true);
}

// A secret file's content without its final line break; nothing when it cannot be read.
std::optional<std::string> ReadSecret(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string secret((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  return secret;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  relay::RelayOptions options;
  CLI::App app{"relay: lobby, rooms and custom events for realtime multiplayer, over ENet"};
  app.add_option("--listen", options.listen, "address to listen on, HOST:PORT (port 0 picks a free one)")
      ->envname("RELAY_LISTEN")
      ->capture_default_str();
  unsigned threads = 0;
  app.add_option(
         "--threads", threads,
         "forwarding threads, sharing the listen port, thread k also on the listen port + 1 + k (0: one per core)")
      ->envname("RELAY_THREADS")
      ->capture_default_str()
      ->check(CLI::Range(0U, 256U));
  app.add_option("--max-peers", options.maxPeers, "most connections at once, per thread")
      ->envname("RELAY_MAX_PEERS")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{4095}));
  app.add_option("--drain-seconds", options.drainSeconds,
                 "after SIGTERM, how long running matches may go on before the relay stops")
      ->envname("RELAY_DRAIN_SECONDS")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  std::string metricsListen;
  app.add_option("--metrics-listen", metricsListen,
                 "serve /metrics, /healthz and /readyz over HTTP on HOST:PORT (none: off)")
      ->envname("RELAY_METRICS_LISTEN");
  relay::RegionOptions region;
  std::string directories, secretFile, passwordFile;
  app.add_option("--directory", directories,
                 "the region's directory: Redis servers HOST:PORT, comma-separated, tried in turn (none: serve alone)")
      ->envname("RELAY_DIRECTORY");
  app.add_option("--directory-password-file", passwordFile, "a file holding the directory's password (Redis AUTH)")
      ->envname("RELAY_DIRECTORY_PASSWORD_FILE")
      ->check(CLI::ExistingFile);
  app.add_option("--region", region.directory.region, "the region's name in the directory")
      ->envname("RELAY_REGION")
      ->capture_default_str();
  app.add_option("--node", region.directory.node, "this node's name in the region (default: its public address)")
      ->envname("RELAY_NODE");
  app.add_option("--public-address", region.directory.publicAddress,
                 "where clients reach this node (default: the bound address)")
      ->envname("RELAY_PUBLIC_ADDRESS");
  app.add_option("--lease", region.directory.leaseSeconds, "seconds a silent node keeps its rooms listed")
      ->envname("RELAY_LEASE")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--region-secret-file", secretFile, "a file holding the secret the region signs its redirects with")
      ->envname("RELAY_REGION_SECRET_FILE")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);
  if (!directories.empty()) {
    if (secretFile.empty()) {
      std::cerr << "relay: a directory needs --region-secret-file\n";
      return 1;
    }
    auto secret = ReadSecret(secretFile);
    if (!secret) {
      std::cerr << "relay: cannot read the region secret file " << secretFile << "\n";
      return 1;
    }
    region.secret = std::move(*secret);
    if (!passwordFile.empty()) {
      auto password = ReadSecret(passwordFile);
      if (!password || password->empty()) {
        std::cerr << "relay: cannot read a password from " << passwordFile << "\n";
        return 1;
      }
      region.directory.password = std::move(*password);
    }
    region.directory.addresses = SplitList(directories);
    options.region = std::move(region);
  } else if (!passwordFile.empty()) {
    std::cerr << "relay: --directory-password-file needs --directory\n";
    return 1;
  }

  options.log = [](std::string_view line) { std::cerr << "relay: " << line << '\n'; };
  // Serving alone, the public address is where the node's threads send players.
  relay::RelayNode relay(options, threads, options.region ? std::string() : region.directory.publicAddress);
  if (!relay.Start()) {
    std::cerr << "relay: " << relay.Error() << '\n';
    return 1;
  }
  std::unique_ptr<relay::MetricsServer> metrics;
  if (!metricsListen.empty()) {
    std::string error;
    metrics = relay::MetricsServer::Start(metricsListen, relay::MetricsServer::ForRelay(relay), error);
    if (!metrics) {
      std::cerr << "relay: " << error << '\n';
      return 1;
    }
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestDrain);
  std::cout << "listening " << relay.ListenAddress() << std::endl;  // endl: the line must be seen at once
  if (metrics) std::cout << "metrics " << metrics->Address() << std::endl;

  relay.Run(stopRequested, 50, &drainRequested);
  relay.Shutdown();
  metrics.reset();
  return 0;
}
