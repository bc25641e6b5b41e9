#pragma once
// The region's directory of relay nodes, kept in Redis: which nodes are alive
// (each under a lease it renews), how loaded each is, which rooms each holds,
// and which node holds a room of a given name. Only the relay's host loop
// uses it, between passes; every call is a short blocking round trip.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;
struct redisReply;

namespace fg::relay {

struct DirectoryOptions {
  std::string address;        // Redis, "host:port"
  std::string region = "default";
  std::string node;           // this node's name in the region
  std::string publicAddress;  // where clients reach this node, "host:port"
  double leaseSeconds = 3.0;  // a node not heard from for this long is gone, with its rooms
};

struct DirectoryRoom {
  std::string label;
  std::string name;
  std::uint8_t playerCount = 0;
  std::uint8_t maxPlayers = 0;
  bool open = true;
  bool visible = true;
};

struct DirectoryNode {
  std::string name;
  std::string address;
  int peers = 0;
  std::map<std::string, int> playersByLabel;
  std::vector<DirectoryRoom> rooms;
};

class Directory {
 public:
  // Nothing, with error set, when Redis cannot be reached.
  static std::unique_ptr<Directory> Connect(const DirectoryOptions& options, std::string& error);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const DirectoryOptions& Options() const { return options_; }

  // Room names are unique per label across the region: a create takes the
  // name only when no node holds it. The claim lasts one lease; Renew keeps it.
  bool ClaimRoomName(std::string_view label, std::string_view room);
  // The node that holds the room, if any.
  std::optional<std::string> RoomNode(std::string_view label, std::string_view room);

  // This node's figures and rooms; queued, sent by the next Renew.
  void PutRoom(const DirectoryRoom& room);
  void DropRoom(std::string_view label, std::string_view room);

  // Renews this node's lease, its rooms' and their names', and publishes its
  // load. `rooms` is every room the node holds (label, name).
  bool Renew(int peers, const std::map<std::string, int>& playersByLabel,
             const std::vector<std::pair<std::string, std::string>>& rooms);
  // Sends what PutRoom and DropRoom queued.
  bool FlushRooms();

  // Every node of the region whose lease runs, this one included, with its rooms.
  std::optional<std::vector<DirectoryNode>> LiveNodes();

  // A node that stops on purpose takes its entries out at once instead of
  // leaving them to its lease.
  void Leave(const std::vector<std::pair<std::string, std::string>>& rooms);

  // True once after calls failed and the directory answers again: what this
  // node published may have been lost or expired meanwhile.
  bool Recovered();

 private:
  explicit Directory(DirectoryOptions options) : options_(std::move(options)) {}
  bool Reconnect();
  // One command, arguments binary-safe; null on failure (the link is then reopened next time).
  struct ReplyDeleter {
    void operator()(redisReply* reply) const;
  };
  using Reply = std::unique_ptr<redisReply, ReplyDeleter>;
  Reply Command(const std::vector<std::string>& args);
  bool Pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>* replies = nullptr);
  std::string Key(std::string_view what) const;
  std::string LeaseMs() const;

  DirectoryOptions options_;
  struct ContextDeleter {
    void operator()(redisContext* context) const;
  };
  std::unique_ptr<redisContext, ContextDeleter> context_;
  std::vector<std::vector<std::string>> queued_;
  // After a failure calls fail at once for a while, so that an unreachable
  // directory does not hold up the relay's passes one time-out after another.
  std::chrono::steady_clock::time_point retryAt_{};
  bool failed_ = false;
  bool recovered_ = false;
};

// "label\x1froom": labels and room names never hold control characters.
std::string RoomField(std::string_view label, std::string_view room);

}  // namespace fg::relay
