#include "relay/RelayNode.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace relay {

namespace proto = realtime::protocol;

namespace {

// "host:port" with the port moved on by offset (0 stays 0: a free port).
std::optional<std::string> OffsetPort(const std::string& address, unsigned offset) {
  auto parsed = proto::ParseAddress(address);
  if (!parsed) return std::nullopt;
  const auto colon = address.rfind(':');
  if (parsed->port == 0) return address;
  const unsigned port = parsed->port + offset;
  if (port > 65535) return std::nullopt;
  return address.substr(0, colon) + ":" + std::to_string(port);
}

// The threads' region lives only in this process, so its secret is made
// here, never stored, and differs at every start.
std::optional<std::string> FreshSecret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  std::string secret;
  char digits[3];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    secret += digits;
  }
  return secret;
}

// The host part of "host:port".
std::string ListenHost(const std::string& address) { return address.substr(0, address.rfind(':')); }

}  // namespace

RelayNode::RelayNode(RelayOptions options, unsigned threads, std::string publicAddress)
    : options_(std::move(options)),
      threads_(threads == 0 ? std::max(1U, std::thread::hardware_concurrency()) : threads),
      threadsGiven_(threads != 0),
      publicAddress_(std::move(publicAddress)),
      region_(options_.region.has_value()) {}

RelayNode::~RelayNode() { Shutdown(); }

RelayNode::HeldSocket::~HeldSocket() {
  if (fd >= 0) close(fd);
}

bool RelayNode::Start() {
  if (!relays_.empty()) return true;
  // Threads send players to each other by address; some settings leave no
  // address for them. Asked for threads are then an error; the default
  // falls back to one thread, as the relay always served.
  std::optional<std::string> oneThreadOnly;
  const std::string& publicAddress = region_ ? options_.region->directory.publicAddress : publicAddress_;
  if (const auto listen = proto::ParseAddress(options_.listen); listen && threads_ > 1) {
    if (listen->host == ENET_HOST_ANY && publicAddress.empty() && !region_) {
      oneThreadOnly =
          "a node of several threads listening on every address needs a public address: its threads redirect players "
          "to it";
    } else if (listen->port == 0 && !publicAddress.empty()) {
      oneThreadOnly =
          "a public address for several threads needs a listen port: thread k is reached at the public port + 1 + k";
    }
  }
  if (oneThreadOnly) {
    if (threadsGiven_) {
      error_ = *oneThreadOnly;
      return false;
    }
    threads_ = 1;
    if (options_.log) options_.log(*oneThreadOnly + "; forwarding on one thread");
  }
  if (threads_ == 1) {
    relays_.push_back(std::make_unique<Relay>(options_));
    if (!relays_.back()->Start()) {
      error_ = relays_.back()->Error();
      relays_.clear();
      return false;
    }
    return true;
  }
  std::optional<std::string> secret;
  if (!region_) {
    local_ = std::make_shared<LocalDirectory>();
    secret = FreshSecret();
    if (!secret) {
      error_ = "no random bytes for the threads' redirect secret";
      return false;
    }
  }
  for (unsigned k = 0; k < threads_; ++k) {
    RelayOptions options = options_;
    const auto listen = OffsetPort(options_.listen, 1 + k);
    if (!listen) {
      error_ = "not a usable listen address for " + std::to_string(threads_) + " threads: '" + options_.listen + "'";
      relays_.clear();
      return false;
    }
    options.listen = *listen;
    // The first thread binds the entry (a free port, when the listen port
    // is 0); the others share the port it got.
    options.entry =
        k == 0 ? options_.listen : ListenHost(options_.listen) + ":" + std::to_string(relays_[0]->EntryPort());
    if (options_.log) {
      options.log = [log = options_.log, k](std::string_view line) {
        log("thread " + std::to_string(k) + ": " + std::string(line));
      };
    }
    if (region_) {
      // Each thread is a node of the operator's region, named after the
      // node (the first thread keeps its name) and reached at its own port.
      DirectoryOptions& directory = options.region->directory;
      if (!directory.node.empty() && k > 0) directory.node += "." + std::to_string(k);
      if (!directory.publicAddress.empty()) {
        const auto address = OffsetPort(directory.publicAddress, 1 + k);
        if (!address) {
          error_ = "not a usable public address for " + std::to_string(threads_) + " threads: '" +
                   directory.publicAddress + "'";
          relays_.clear();
          return false;
        }
        directory.publicAddress = *address;
      }
    } else {
      RegionOptions region;
      region.directory.local = local_;
      region.directory.region = "threads";
      region.directory.node = "t" + std::to_string(k);
      if (!publicAddress_.empty()) {
        const auto address = OffsetPort(publicAddress_, 1 + k);
        if (!address) {
          error_ = "not a usable public address for " + std::to_string(threads_) + " threads: '" + publicAddress_ + "'";
          relays_.clear();
          return false;
        }
        region.directory.publicAddress = *address;
      }
      region.secret = *secret;
      // Asking the directory costs a lock here, not a round trip: the
      // threads read each other often, so lobbies agree within a tenth of a
      // second.
      region.refreshSeconds = 0.1;
      options.region = std::move(region);
    }
    relays_.push_back(std::make_unique<Relay>(std::move(options)));
    if (!relays_.back()->Start()) {
      error_ = "thread " + std::to_string(k) + ": " + relays_.back()->Error() +
               " (players enter at the listen port, and thread k also listens on the listen port + 1 + k; --threads "
               "sets how many there are)";
      Shutdown();
      relays_.clear();
      return false;
    }
    entryHeld_.emplace_back(relays_.back()->DuplicateEntrySocket());
  }
  return true;
}

std::string RelayNode::ListenAddress() const {
  if (relays_.empty()) return {};
  if (relays_.size() == 1) return relays_.front()->ListenAddress();
  return ListenHost(relays_.front()->ListenAddress()) + ":" + std::to_string(Port());
}

std::uint16_t RelayNode::Port() const {
  if (relays_.empty()) return 0;
  return relays_.size() == 1 ? relays_.front()->Port() : relays_.front()->EntryPort();
}

std::vector<std::uint16_t> RelayNode::Ports() const {
  std::vector<std::uint16_t> ports;
  for (const auto& relay : relays_) ports.push_back(relay->Port());
  return ports;
}

void RelayNode::Run(const std::atomic<bool>& stop, std::uint32_t sliceMs, const std::atomic<bool>* drain) {
  if (relays_.empty()) return;
  auto serve = [&](Relay& relay) {
    relay.Run(stop, sliceMs, drain);
    // At once, on its own thread: a thread whose drain is over tells its
    // remaining peers so while the others still run their matches.
    relay.Shutdown();
  };
  std::vector<std::thread> others;
  for (std::size_t k = 1; k < relays_.size(); ++k) others.emplace_back(serve, std::ref(*relays_[k]));
  serve(*relays_.front());
  for (auto& thread : others) thread.join();
  entryHeld_.clear();
}

void RelayNode::Shutdown() {
  for (auto& relay : relays_) relay->Shutdown();
  entryHeld_.clear();
}

RelayFigures RelayNode::Figures() const {
  RelayFigures sum;
  if (relays_.empty()) return sum;
  sum.directoryReachable = true;
  for (const auto& relay : relays_) {
    const RelayFigures figures = relay->Figures();
    sum.counters.eventsForwarded += figures.counters.eventsForwarded;
    sum.counters.rateDropped += figures.counters.rateDropped;
    sum.counters.violations += figures.counters.violations;
    sum.counters.unreliableDropped += figures.counters.unreliableDropped;
    sum.counters.backlogDisconnects += figures.counters.backlogDisconnects;
    sum.counters.seatsKept += figures.counters.seatsKept;
    sum.counters.rejoins += figures.counters.rejoins;
    sum.counters.rejoinsRefused += figures.counters.rejoinsRefused;
    sum.counters.spectatorMessages += figures.counters.spectatorMessages;
    sum.peers += figures.peers;
    sum.players += figures.players;
    sum.rooms += figures.rooms;
    sum.draining = sum.draining || figures.draining;
    sum.directoryReachable = sum.directoryReachable && figures.directoryReachable;
    sum.directoryErrors += figures.directoryErrors;
    sum.directoryRoundTripSeconds = std::max(sum.directoryRoundTripSeconds, figures.directoryRoundTripSeconds);
  }
  // The threads' own region is no directory an operator runs.
  sum.inRegion = region_;
  if (!region_) {
    sum.directoryReachable = false;
    sum.directoryErrors = 0;
    sum.directoryRoundTripSeconds = 0;
  }
  return sum;
}

bool RelayNode::Ready() const {
  return !relays_.empty() &&
         std::all_of(relays_.begin(), relays_.end(), [](const auto& relay) { return relay->Ready(); });
}

BatchedSocket::Counters RelayNode::SocketCounters() const {
  BatchedSocket::Counters sum;
  for (const auto& relay : relays_) {
    const auto counters = relay->SocketCounters();
    sum.receiveCalls += counters.receiveCalls;
    sum.datagramsIn += counters.datagramsIn;
    sum.sendCalls += counters.sendCalls;
    sum.datagramsOut += counters.datagramsOut;
    sum.truncatedDropped += counters.truncatedDropped;
  }
  return sum;
}

}  // namespace relay
