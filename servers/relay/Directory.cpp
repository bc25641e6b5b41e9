#include "Directory.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "realtime/Protocol.h"

namespace fg::relay {

namespace {

constexpr int kTimeoutMs = 500;
constexpr auto kRetryAfter = std::chrono::seconds(1);

timeval Timeout() { return timeval{0, kTimeoutMs * 1000}; }

int ToInt(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string_view Text(const redisReply* reply) {
  return reply != nullptr && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
             ? std::string_view(reply->str, reply->len)
             : std::string_view();
}

// "count,max,open,visible"
std::string EncodeRoom(const DirectoryRoom& room) {
  return std::to_string(room.playerCount) + "," + std::to_string(room.maxPlayers) + "," + (room.open ? "1" : "0") + "," +
         (room.visible ? "1" : "0");
}

std::optional<DirectoryRoom> DecodeRoom(std::string_view field, std::string_view value) {
  const auto separator = field.find('\x1f');
  if (separator == std::string_view::npos) return std::nullopt;
  DirectoryRoom room;
  room.label = std::string(field.substr(0, separator));
  room.name = std::string(field.substr(separator + 1));
  int parts[4] = {};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const auto comma = value.find(',', at);
    parts[i] = ToInt(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos && i < 3) return std::nullopt;
    at = comma + 1;
  }
  room.playerCount = static_cast<std::uint8_t>(parts[0]);
  room.maxPlayers = static_cast<std::uint8_t>(parts[1]);
  room.open = parts[2] != 0;
  room.visible = parts[3] != 0;
  return room;
}

}  // namespace

std::string RoomField(std::string_view label, std::string_view room) {
  std::string field(label);
  field += '\x1f';
  field += room;
  return field;
}

void Directory::ReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }
void Directory::ContextDeleter::operator()(redisContext* context) const { redisFree(context); }

Directory::~Directory() = default;

std::unique_ptr<Directory> Directory::Connect(const DirectoryOptions& options, std::string& error) {
  const auto colon = options.address.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = "not a usable directory address: '" + options.address + "' (expected host:port)";
    return nullptr;
  }
  std::unique_ptr<Directory> directory(new Directory(options));
  if (!directory->Reconnect()) {
    error = "cannot reach the directory at " + options.address +
            (directory->context_ ? std::string(": ") + directory->context_->errstr : std::string());
    return nullptr;
  }
  return directory;
}

bool Directory::Reconnect() {
  const auto colon = options_.address.rfind(':');
  const std::string host = options_.address.substr(0, colon);
  const int port = ToInt(std::string_view(options_.address).substr(colon + 1));
  context_.reset(redisConnectWithTimeout(host.c_str(), port, Timeout()));
  if (!context_ || context_->err != 0) return false;
  const timeval timeout = Timeout();
  redisSetTimeout(context_.get(), timeout);
  return true;
}

Directory::Reply Directory::Command(const std::vector<std::string>& args) {
  std::vector<Reply> replies;
  if (!Pipeline({args}, &replies) || replies.empty()) return nullptr;
  return std::move(replies.front());
}

bool Directory::Pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>* replies) {
  if (commands.empty()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!context_ || context_->err != 0) {
    if (now < retryAt_ || !Reconnect()) {
      if (now >= retryAt_) retryAt_ = now + kRetryAfter;
      failed_ = true;
      return false;
    }
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const auto& args : commands) {
    argv.clear();
    lengths.clear();
    for (const std::string& arg : args) {
      argv.push_back(arg.data());
      lengths.push_back(arg.size());
    }
    redisAppendCommandArgv(context_.get(), static_cast<int>(argv.size()), argv.data(), lengths.data());
  }
  bool ok = true;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    if (redisGetReply(context_.get(), &raw) != REDIS_OK) {
      context_.reset();  // reopened after a while
      retryAt_ = now + kRetryAfter;
      failed_ = true;
      return false;
    }
    Reply reply(static_cast<redisReply*>(raw));
    if (reply->type == REDIS_REPLY_ERROR) ok = false;
    if (replies != nullptr) replies->push_back(std::move(reply));
  }
  if (failed_) {
    failed_ = false;
    recovered_ = true;
  }
  return ok;
}

bool Directory::Recovered() { return std::exchange(recovered_, false); }

void Directory::Leave(const std::vector<std::pair<std::string, std::string>>& rooms) {
  std::vector<std::vector<std::string>> commands;
  commands.push_back({"SREM", Key("nodes"), options_.node});
  commands.push_back({"DEL", Key("node:" + options_.node), Key("rooms:" + options_.node)});
  for (const auto& [label, room] : rooms) {
    commands.push_back({"EVAL", "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0", "1",
                        Key("room:" + RoomField(label, room)), options_.node});
  }
  Pipeline(commands);
}

std::string Directory::Key(std::string_view what) const {
  std::string key = "fg:relay:" + options_.region + ":";
  key += what;
  return key;
}

std::string Directory::LeaseMs() const {
  return std::to_string(static_cast<long long>(std::ceil(options_.leaseSeconds * 1000.0)));
}

bool Directory::ClaimRoomName(std::string_view label, std::string_view room) {
  Reply reply = Command({"SET", Key("room:" + RoomField(label, room)), options_.node, "NX", "PX", LeaseMs()});
  return reply && reply->type == REDIS_REPLY_STATUS;
}

std::optional<std::string> Directory::RoomNode(std::string_view label, std::string_view room) {
  Reply reply = Command({"GET", Key("room:" + RoomField(label, room))});
  if (!reply || reply->type != REDIS_REPLY_STRING) return std::nullopt;
  return std::string(Text(reply.get()));
}

void Directory::PutRoom(const DirectoryRoom& room) {
  queued_.push_back({"HSET", Key("rooms:" + options_.node), RoomField(room.label, room.name), EncodeRoom(room)});
}

void Directory::DropRoom(std::string_view label, std::string_view room) {
  queued_.push_back({"HDEL", Key("rooms:" + options_.node), RoomField(label, room)});
  // Only a name this node still holds is given back.
  queued_.push_back({"EVAL", "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0", "1",
                     Key("room:" + RoomField(label, room)), options_.node});
}

bool Directory::FlushRooms() {
  if (queued_.empty()) return true;
  queued_.push_back({"PEXPIRE", Key("rooms:" + options_.node), LeaseMs()});
  const bool ok = Pipeline(queued_);
  queued_.clear();
  return ok;
}

bool Directory::Renew(int peers, const std::map<std::string, int>& playersByLabel,
                      const std::vector<std::pair<std::string, std::string>>& rooms) {
  const std::string lease = LeaseMs();
  const std::string nodeKey = Key("node:" + options_.node);
  std::vector<std::vector<std::string>> commands;
  // At once, so that no other node sees this one missing in between.
  commands.push_back({"MULTI"});
  commands.push_back({"DEL", nodeKey});
  std::vector<std::string> hset{"HSET", nodeKey, "address", options_.publicAddress, "peers", std::to_string(peers)};
  for (const auto& [label, players] : playersByLabel) {
    hset.push_back("p:" + label);
    hset.push_back(std::to_string(players));
  }
  commands.push_back(std::move(hset));
  commands.push_back({"PEXPIRE", nodeKey, lease});
  commands.push_back({"SADD", Key("nodes"), options_.node});
  commands.push_back({"EXEC"});
  commands.push_back({"PEXPIRE", Key("rooms:" + options_.node), lease});
  for (const auto& [label, room] : rooms) commands.push_back({"PEXPIRE", Key("room:" + RoomField(label, room)), lease});
  // Queued room changes go in the same round trip, before the lease renewal of the rooms' list.
  commands.insert(commands.begin(), queued_.begin(), queued_.end());
  queued_.clear();
  return Pipeline(commands);
}

std::optional<std::vector<DirectoryNode>> Directory::LiveNodes() {
  Reply members = Command({"SMEMBERS", Key("nodes")});
  if (!members || members->type != REDIS_REPLY_ARRAY) return std::nullopt;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> commands;
  for (std::size_t i = 0; i < members->elements; ++i) {
    names.emplace_back(Text(members->element[i]));
    commands.push_back({"HGETALL", Key("node:" + names.back())});
    commands.push_back({"HGETALL", Key("rooms:" + names.back())});
  }
  std::vector<Reply> replies;
  if (!Pipeline(commands, &replies) || replies.size() != commands.size()) return std::nullopt;
  std::vector<DirectoryNode> nodes;
  std::vector<std::vector<std::string>> gone;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const redisReply* node = replies[2 * i].get();
    const redisReply* rooms = replies[2 * i + 1].get();
    if (node->type != REDIS_REPLY_ARRAY || node->elements == 0) {
      // Its lease ran out: the node is gone, and so are its rooms.
      gone.push_back({"SREM", Key("nodes"), names[i]});
      continue;
    }
    DirectoryNode entry;
    entry.name = names[i];
    for (std::size_t k = 0; k + 1 < node->elements; k += 2) {
      const std::string_view field = Text(node->element[k]);
      const std::string_view value = Text(node->element[k + 1]);
      if (field == "address") entry.address = std::string(value);
      else if (field == "peers") entry.peers = ToInt(value);
      else if (field.starts_with("p:")) entry.playersByLabel[std::string(field.substr(2))] = ToInt(value);
    }
    if (rooms->type == REDIS_REPLY_ARRAY) {
      for (std::size_t k = 0; k + 1 < rooms->elements; k += 2) {
        if (auto room = DecodeRoom(Text(rooms->element[k]), Text(rooms->element[k + 1]))) entry.rooms.push_back(std::move(*room));
      }
    }
    nodes.push_back(std::move(entry));
  }
  Pipeline(gone);
  return nodes;
}

}  // namespace fg::relay
