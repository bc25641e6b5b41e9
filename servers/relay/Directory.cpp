/*
 * Keeps a relay node's entry, rooms, room names and redeemed tickets in Redis under keys that
 * expire, and reads such keys back to list the region's nodes. With a LocalDirectory set, the
 * calls that would use Redis go to it instead. Otherwise they build commands for Pipeline,
 * directly or through Command, which opens the connection if there is none, sends them together
 * and reads the replies in order. Connection, next address, retry time and last error are shared
 * without a lock, so calls must not overlap. The set of node names has no lease, so LiveNodes
 * removes names whose entry has expired.
 */
#include "relay/Directory.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "realtime/Protocol.h"
#include "relay/LocalDirectory.h"

namespace relay {

namespace {

constexpr int kTimeoutMs = 500;
constexpr auto kRetryAfter = std::chrono::seconds(1);

// The value goes into the microseconds field, 500 * 1000 = 500000, with zero seconds. That field
// must stay under one million, so kTimeoutMs has to stay below 1000.
timeval Timeout() { return timeval{0, kTimeoutMs * 1000}; }

// Text that does not start with a number, or whose number does not fit an int, leaves value at 0,
// and whatever follows the digits is ignored: "12x" gives 12. Callers cannot tell a bad number
// from a real 0.
int ToInt(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The view points into the reply's own memory, so it must not outlive the reply. Null, nil,
// integer and array replies give an empty view.
std::string_view Text(const redisReply* reply) {
  return reply != nullptr && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
             ? std::string_view(reply->str, reply->len)
             : std::string_view();
}

// "count,max,open,visible,spectators,watch-only"; nodes that know only the
// first four read those and stop there.
std::string EncodeRoom(const DirectoryRoom& room) {
  // A room with 3 of 8 players, open, visible, no spectators and not watch-only becomes
  // "3,8,1,1,0,0". New values may be added only at the end, because DecodeRoom reads them by
  // position.
  return std::to_string(room.playerCount) + "," + std::to_string(room.maxPlayers) + "," + (room.open ? "1" : "0") +
         "," + (room.visible ? "1" : "0") + "," + std::to_string(room.spectators) + "," + (room.watchOnly ? "1" : "0");
}

// Reverses RoomField and EncodeRoom. A field without the separator, or a value with fewer than
// four parts, gives nothing, and LiveNodes then leaves that room out.
std::optional<DirectoryRoom> DecodeRoom(std::string_view field, std::string_view value) {
  const auto separator = field.find('\x1f');
  if (separator == std::string_view::npos) return std::nullopt;
  DirectoryRoom room;
  room.label = std::string(field.substr(0, separator));
  room.name = std::string(field.substr(separator + 1));
  // Starts as zeros, so "3,8,1,1" from a node that writes four parts reads as no spectators and
  // not watch-only.
  int parts[6] = {};
  std::size_t at = 0;
  int read = 0;
  for (int i = 0; i < 6; ++i) {
    const auto comma = value.find(',', at);
    parts[i] = ToInt(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    ++read;
    // The last part has no comma after it. It has already been counted, so "3,8,1,1" stops here
    // with read at 4 and passes the check below.
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (read < 4) return std::nullopt;
  room.playerCount = static_cast<std::uint8_t>(parts[0]);
  room.maxPlayers = static_cast<std::uint8_t>(parts[1]);
  room.open = parts[2] != 0;
  room.visible = parts[3] != 0;
  room.spectators = static_cast<std::uint8_t>(parts[4]);
  room.watchOnly = parts[5] != 0;
  return room;
}

}  // namespace

// Joins the two with a separator that neither may contain, so different pairs cannot give the same
// field: "a" with "bc" stays apart from "ab" with "c". DecodeRoom splits at the first separator.
std::string RoomField(std::string_view label, std::string_view room) {
  std::string field(label);
  field += '\x1f';
  field += room;
  return field;
}

// The deleters are defined here because the header only declares the hiredis types. Freeing an
// array reply frees its elements too, so they are never wrapped in a Reply of their own.
void Directory::ReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }
void Directory::ContextDeleter::operator()(redisContext* context) const { redisFree(context); }

Directory::Directory(DirectoryOptions options) : options_(std::move(options)) {}
Directory::~Directory() = default;

// Returns a message for the first unusable address, or nothing when all of them will do. An empty
// host is refused, and so is a port that is missing, not a number, zero or negative, since ToInt
// gives 0 or less for those.
std::optional<std::string> Directory::CheckAddresses(const std::vector<std::string>& addresses) {
  if (addresses.empty()) return "no directory address";
  for (const std::string& address : addresses) {
    // The last colon divides host from port, so a host that has colons itself stays whole. Open
    // splits the address the same way.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || ToInt(std::string_view(address).substr(colon + 1)) <= 0) {
      return "not a usable directory address: '" + address + "' (expected host:port)";
    }
  }
  return std::nullopt;
}

bool Directory::Open(const std::string& address) {
  const auto colon = address.rfind(':');
  const std::string host = address.substr(0, colon);
  const int port = ToInt(std::string_view(address).substr(colon + 1));
  context_.reset(redisConnectWithTimeout(host.c_str(), port, Timeout()));
  // hiredis usually reports a failed connection through a context with err set, not through null.
  // Such a context holds the error text, so the message is built before the context is freed.
  if (!context_ || context_->err != 0) {
    lastError_ =
        "cannot reach the directory at " + address + (context_ ? std::string(": ") + context_->errstr : std::string());
    context_.reset();
    return false;
  }
  const timeval timeout = Timeout();
  // The timeout given at connecting covers the connecting; this one bounds each later read and
  // write, so that a silent server cannot hold the thread for good.
  redisSetTimeout(context_.get(), timeout);
  if (!options_.password.empty()) {
    // Passed with explicit lengths instead of a format string, so spaces, percent signs or zero
    // bytes in the password reach the server as they are. The 4 is the length of "AUTH".
    const char* argv[] = {"AUTH", options_.password.data()};
    const std::size_t lengths[] = {4, options_.password.size()};
    Reply reply(static_cast<redisReply*>(redisCommandArgv(context_.get(), 2, argv, lengths)));
    if (!reply || reply->type == REDIS_REPLY_ERROR) {
      // The server's answer names no secret; it is passed on as it is.
      lastError_ = "the directory at " + address + " refused the password" +
                   (reply ? std::string(": ") + std::string(reply->str, reply->len) : std::string());
      context_.reset();
      return false;
    }
  }
  return true;
}

// Tries each address once, beginning at nextAddress_: with three servers and nextAddress_ at 1,
// the order is 1, 2, 0. On success nextAddress_ stays at the server that answered; when all fail
// it is back where it began and retryAt_ holds off the next attempt.
bool Directory::Connect() {
  if (options_.local) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < retryAt_) return false;
  for (std::size_t tried = 0; tried < options_.addresses.size(); ++tried) {
    const std::string& address = options_.addresses[nextAddress_ % options_.addresses.size()];
    if (Open(address)) return true;
    nextAddress_ = (nextAddress_ + 1) % options_.addresses.size();
  }
  retryAt_ = now + kRetryAfter;
  return false;
}

// Null also stands for an error reply, because Pipeline returns false for one; the connection then
// stays open. A nil reply is not an error and comes back as a Reply, which is how callers tell "no
// such key" from a failure.
Directory::Reply Directory::Command(const std::vector<std::string>& args) {
  std::vector<Reply> replies;
  if (!Pipeline({args}, &replies) || replies.empty()) return nullptr;
  return std::move(replies.front());
}

// Sends all commands before reading a reply, so that a batch costs about one round trip. True
// means every reply arrived and none was an error at its top level. After a false result some
// commands may still have taken effect on the server.
bool Directory::Pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>* replies) {
  // LiveNodes counts on this: an empty region, or one with no expired nodes, needs no further
  // exchange and is not a failure.
  if (commands.empty()) return true;
  if (!context_ && !Connect()) {
    ++errors_;
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const auto& args : commands) {
    argv.clear();
    lengths.clear();
    for (const std::string& arg : args) {
      argv.push_back(arg.data());
      lengths.push_back(arg.size());
    }
    // This formats a copy of the arguments into the connection's output buffer, so argv and
    // lengths can be reused for the next command. The first redisGetReply below writes the buffer
    // out.
    redisAppendCommandArgv(context_.get(), static_cast<int>(argv.size()), argv.data(), lengths.data());
  }
  bool ok = true;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    // After a read or write error the context cannot be used again, and replies still due are lost
    // with it. The error text is copied before the context goes.
    if (redisGetReply(context_.get(), &raw) != REDIS_OK) {
      lastError_ = std::string("the directory stopped answering: ") + context_->errstr;
      context_.reset();  // reopened at the next call, the next server first
      nextAddress_ = (nextAddress_ + 1) % options_.addresses.size();
      ++errors_;
      return false;
    }
    Reply reply(static_cast<redisReply*>(raw));
    // An error reply does not end the loop: the replies after it must still be read, or the next
    // call would take them for its own.
    if (reply->type == REDIS_REPLY_ERROR) {
      lastError_ = "the directory refused a command: " + std::string(reply->str, reply->len);
      ok = false;
    }
    if (replies != nullptr) replies->push_back(std::move(reply));
  }
  lastRoundTrip_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Counts once per batch, however many of its commands were refused.
  if (!ok) ++errors_;
  return ok;
}

namespace {

// Renews the names of a node's rooms; a name that lapsed is taken back
// unless another node took it meanwhile.
constexpr const char* kRenewNames =
    "for _, key in ipairs(KEYS) do "
    "local holder = redis.call('GET', key) "
    "if not holder or holder == ARGV[1] then redis.call('SET', key, ARGV[1], 'PX', ARGV[2]) end "
    "end return 0";
// Gives back names only while this node still holds them.
constexpr const char* kReleaseNames =
    "for _, key in ipairs(KEYS) do "
    "if redis.call('GET', key) == ARGV[1] then redis.call('DEL', key) end "
    "end return 0";

}  // namespace

// Takes the node out of the set first, then deletes its entry and room list, then gives back its
// names. If this fails, the keys still expire with their leases and LiveNodes drops the name from
// the set.
void Directory::Leave(const std::vector<std::pair<std::string, std::string>>& rooms) {
  if (options_.local) return options_.local->Leave(options_.node, rooms);
  std::vector<std::vector<std::string>> commands;
  commands.push_back({"SREM", Key("nodes"), options_.node});
  commands.push_back({"DEL", Key("node:" + options_.node), Key("rooms:" + options_.node)});
  if (!rooms.empty()) {
    // The number tells Redis how many of the arguments after it are KEYS; the rest become ARGV.
    // For two rooms that is "2", two keys, then the node's name as ARGV[1].
    std::vector<std::string> release{"EVAL", kReleaseNames, std::to_string(rooms.size())};
    for (const auto& [label, room] : rooms) release.push_back(Key("room:" + RoomField(label, room)));
    release.push_back(options_.node);
    commands.push_back(std::move(release));
  }
  Pipeline(commands);
}

// The region is part of every key, so regions can share a server: "nodes" in region "default"
// becomes "fg:relay:default:nodes".
std::string Directory::Key(std::string_view what) const {
  std::string key = "fg:relay:" + options_.region + ":";
  key += what;
  return key;
}

// Rounded up, so a positive lease below one millisecond does not become 0, which Redis refuses as
// an expiry. The default 3.0 gives "3000".
std::string Directory::LeaseMs() const {
  return std::to_string(static_cast<long long>(std::ceil(options_.leaseSeconds * 1000.0)));
}

Claim Directory::ClaimRoomName(std::string_view label, std::string_view room, std::string_view node) {
  if (options_.local) return options_.local->ClaimRoomName(label, room, node, options_.leaseSeconds);
  // NX and PX in one command make the claim and its expiry a single step: of two nodes asking at
  // once one wins, and no name is left without a lease. Redis answers with a status when it set
  // the key and with nil when the key was there, even if `node` itself holds it.
  Reply reply = Command({"SET", Key("room:" + RoomField(label, room)), std::string(node), "NX", "PX", LeaseMs()});
  if (!reply) return Claim::Unreachable;
  return reply->type == REDIS_REPLY_STATUS ? Claim::Claimed : Claim::Taken;
}

std::optional<std::pair<std::string, std::string>> Directory::RoomNode(std::string_view label, std::string_view room,
                                                                       bool& reached) {
  if (options_.local) {
    reached = true;
    return options_.local->RoomNode(label, room);
  }
  // Stays false until an answer is certain, so an empty result with `reached` true means that no
  // live node holds the room, while false means the question was not settled.
  reached = false;
  Reply holder = Command({"GET", Key("room:" + RoomField(label, room))});
  if (!holder) return std::nullopt;
  if (holder->type != REDIS_REPLY_STRING) {
    reached = true;
    return std::nullopt;
  }
  const std::string node(Text(holder.get()));
  // The name and the node's entry are separate keys with their own expiry, so a name may for a
  // while point to a node whose entry has gone.
  Reply address = Command({"HGET", Key("node:" + node), "address"});
  if (!address) return std::nullopt;
  reached = true;
  if (address->type != REDIS_REPLY_STRING) return std::nullopt;  // its node is gone
  return std::pair{node, std::string(Text(address.get()))};
}

Claim Directory::RedeemTicket(std::string_view id, std::uint64_t expiresUnixMs) {
  if (options_.local) return options_.local->RedeemTicket(id, expiresUnixMs, options_.node);
  const auto nowMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // The record is kept one millisecond past the ticket's expiry: 1000 ms left gives 1001. A ticket
  // already expired gets 1, because Redis refuses an expiry of 0 and the unsigned subtraction
  // would wrap around.
  const std::uint64_t lifeMs = expiresUnixMs > nowMs ? expiresUnixMs - nowMs + 1 : 1;
  Reply reply = Command({"SET", Key("ticket:" + std::string(id)), options_.node, "NX", "PX", std::to_string(lifeMs)});
  if (!reply) return Claim::Unreachable;
  return reply->type == REDIS_REPLY_STATUS ? Claim::Claimed : Claim::Taken;
}

bool Directory::Publish(const NodeState& state) {
  if (options_.local) {
    options_.local->Publish(options_, state);
    return true;
  }
  const std::string lease = LeaseMs();
  const std::string nodeKey = Key("node:" + options_.node);
  const std::string roomsKey = Key("rooms:" + options_.node);
  std::vector<std::vector<std::string>> commands;
  // At once, so that no other node sees this one missing or half written.
  commands.push_back({"MULTI"});
  // HSET merges into an existing hash, so without this, labels and rooms the node no longer has
  // would stay. It also drops the old expiry, which is why each hash gets a PEXPIRE again below.
  commands.push_back({"DEL", nodeKey, roomsKey});
  std::vector<std::string> hset{"HSET",     nodeKey,
                                "address",  options_.publicAddress,
                                "peers",    std::to_string(state.peers),
                                "draining", state.draining ? "1" : "0"};
  for (const auto& [label, players] : state.playersByLabel) {
    // The prefix keeps a label called "peers" or "address" from overwriting the node's own field;
    // LiveNodes strips these two characters again.
    hset.push_back("p:" + label);
    hset.push_back(std::to_string(players));
  }
  commands.push_back(std::move(hset));
  commands.push_back({"PEXPIRE", nodeKey, lease});
  // HSET without any field is an error, so a node with no rooms writes no hash; the DEL above has
  // already removed the old one.
  if (!state.rooms.empty()) {
    std::vector<std::string> rooms{"HSET", roomsKey};
    for (const DirectoryRoom& room : state.rooms) {
      rooms.push_back(RoomField(room.label, room.name));
      rooms.push_back(EncodeRoom(room));
    }
    commands.push_back(std::move(rooms));
    commands.push_back({"PEXPIRE", roomsKey, lease});
  }
  commands.push_back({"SADD", Key("nodes"), options_.node});
  commands.push_back({"EXEC"});
  if (!state.rooms.empty()) {
    // Runs after EXEC, outside the transaction. The room keys become KEYS, the node's name ARGV[1]
    // and the lease ARGV[2], so the order of these arguments must match the script.
    std::vector<std::string> names{"EVAL", kRenewNames, std::to_string(state.rooms.size())};
    for (const DirectoryRoom& room : state.rooms) names.push_back(Key("room:" + RoomField(room.label, room.name)));
    names.push_back(options_.node);
    names.push_back(lease);
    commands.push_back(std::move(names));
  }
  if (!state.released.empty()) {
    std::vector<std::string> release{"EVAL", kReleaseNames, std::to_string(state.released.size())};
    for (const auto& [label, room] : state.released) release.push_back(Key("room:" + RoomField(label, room)));
    release.push_back(options_.node);
    commands.push_back(std::move(release));
  }
  return Pipeline(commands);
}

// Reads the set of names, then everything about those nodes in a second batch. Nothing is returned
// when either exchange fails; a region without nodes gives an empty list instead.
std::optional<std::vector<DirectoryNode>> Directory::LiveNodes() {
  if (options_.local) return options_.local->LiveNodes();
  Reply members = Command({"SMEMBERS", Key("nodes")});
  if (!members || members->type != REDIS_REPLY_ARRAY) return std::nullopt;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> commands;
  for (std::size_t i = 0; i < members->elements; ++i) {
    names.emplace_back(Text(members->element[i]));
    commands.push_back({"HGETALL", Key("node:" + names.back())});
    commands.push_back({"HGETALL", Key("rooms:" + names.back())});
    commands.push_back({"PTTL", Key("node:" + names.back())});
  }
  std::vector<Reply> replies;
  if (!Pipeline(commands, &replies) || replies.size() != commands.size()) return std::nullopt;
  std::vector<DirectoryNode> nodes;
  std::vector<std::vector<std::string>> gone;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each name queued three commands, so its replies stand together: the third name, i = 2, has
    // replies 6, 7 and 8. A change to the commands queued above must change these indexes too.
    const redisReply* node = replies[3 * i].get();
    const redisReply* rooms = replies[3 * i + 1].get();
    const redisReply* ttl = replies[3 * i + 2].get();
    // HGETALL on a key that does not exist gives an empty array, not nil. A node removed here puts
    // itself back with the SADD of its next Publish.
    if (node->type != REDIS_REPLY_ARRAY || node->elements == 0) {
      // Its lease ran out: the node is gone, and so are its rooms.
      gone.push_back({"SREM", Key("nodes"), names[i]});
      continue;
    }
    DirectoryNode entry;
    entry.name = names[i];
    // PTTL answers with a negative number when the key is gone or has no expiry; both become 0.
    entry.leaseLeftSeconds =
        ttl->type == REDIS_REPLY_INTEGER && ttl->integer > 0 ? static_cast<double>(ttl->integer) / 1000.0 : 0.0;
    // HGETALL returns fields and values in turn, hence the step of two. Fields not known here are
    // passed over, so a node may publish more than this one understands.
    for (std::size_t k = 0; k + 1 < node->elements; k += 2) {
      const std::string_view field = Text(node->element[k]);
      const std::string_view value = Text(node->element[k + 1]);
      if (field == "address")
        entry.address = std::string(value);
      else if (field == "peers")
        entry.peers = ToInt(value);
      else if (field == "draining")
        entry.draining = value == "1";
      else if (field.starts_with("p:"))
        entry.playersByLabel[std::string(field.substr(2))] = ToInt(value);
    }
    if (rooms->type == REDIS_REPLY_ARRAY) {
      for (std::size_t k = 0; k + 1 < rooms->elements; k += 2) {
        if (auto room = DecodeRoom(Text(rooms->element[k]), Text(rooms->element[k + 1])))
          entry.rooms.push_back(std::move(*room));
      }
    }
    nodes.push_back(std::move(entry));
  }
  // The result is ignored on purpose: the list is already complete, and a name that could not be
  // removed is found again at the next reading.
  Pipeline(gone);
  return nodes;
}

}  // namespace relay
