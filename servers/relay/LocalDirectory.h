#pragma once
// A region's directory kept in this process, for the threads of one relay
// node: each thread is a node of a region that lives only here, so they
// place rooms and redirect players among themselves as nodes over Redis do,
// without a Redis. It keeps what the Redis directory keeps (nodes under a
// lease, their rooms, room names, redeemed tickets) under one lock, taken
// by each thread's directory link a few times a second, never per event.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relay/Directory.h"

namespace relay {

class LocalDirectory {
 public:
  using Clock = std::chrono::steady_clock;

  void Publish(const DirectoryOptions& node, const NodeState& state);
  Claim ClaimRoomName(std::string_view label, std::string_view room, std::string_view node, double leaseSeconds);
  std::optional<std::pair<std::string, std::string>> RoomNode(std::string_view label, std::string_view room);
  Claim RedeemTicket(std::string_view id, std::uint64_t expiresUnixMs, std::string_view node);
  std::vector<DirectoryNode> LiveNodes();
  void Leave(std::string_view node, const std::vector<std::pair<std::string, std::string>>& rooms);

 private:
  struct Entry {
    std::string address;
    int peers = 0;
    bool draining = false;
    std::map<std::string, int> playersByLabel;
    std::vector<DirectoryRoom> rooms;
    Clock::time_point expiresAt;
  };
  struct Holder {
    std::string node;
    Clock::time_point expiresAt;
  };
  void SweepLocked(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Entry> nodes_;
  std::map<std::string, Holder> names_;  // RoomField(label, room) -> holder
  std::map<std::string, Clock::time_point> tickets_;
  Clock::time_point sweptAt_{};
};

}  // namespace relay
