/*
 * Answers the records queries of a form-encoded string: function 7 writes a column, 8 reads one
 * and 9 lists the leaderboard, while an empty query asks whether the store is ready. Handle may
 * block on the store; the HandleNow forms may not and return nothing when an answer would need
 * waiting. All go through Answer, which checks the whole query before it touches account data. A
 * write that may not block is passed to the store with a callback, which delivers the real reply
 * later.
 */
#include "gamesite/RecordsGateway.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "gamesite/Form.h"

namespace gamesite {

namespace {

struct AllowedColumn {
  std::string_view table;
  std::string_view column;
  RecordColumn id;
  bool writable;
};

// Only these columns can be reached at all, and those marked false only be read. A new row opens
// its column to queries.
constexpr std::array kColumns = {
    AllowedColumn{"users", "name", RecordColumn::UserName, false},
    AllowedColumn{"users", "win_count", RecordColumn::UserWinCount, false},
    AllowedColumn{"users", "loss_count", RecordColumn::UserLossCount, false},
    AllowedColumn{"user_actions", "user_id", RecordColumn::ActionUserId, true},
    AllowedColumn{"user_actions", "action", RecordColumn::ActionAction, true},
};

GatewayReply BadRequest(std::string text) { return {400, std::move(text)}; }

// Hands on an enum value, so table and column names from the query never reach the store as text.
// users/win_count is found for a read but not for a write.
std::optional<RecordColumn> FindColumn(std::string_view table, std::string_view column, bool forWrite) {
  for (const auto& c : kColumns) {
    if (c.table == table && c.column == column && (c.writable || !forWrite)) return c.id;
  }
  return std::nullopt;
}

// Account ids are positive 32-bit numbers in plain decimal.
std::optional<std::int64_t> ParseAccountId(std::string_view text) {
  // 2147483647, the largest id, has ten digits. The limit also keeps the parsing below from
  // overflowing: "9999999999" still fits 64 bits and then fails the range check.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t id = 0;
  std::from_chars(text.data(), text.data() + text.size(), id);
  if (id < 1 || id > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return id;
}

}  // namespace

RecordsGateway::RecordsGateway(Store& store, std::string readyAnswer)
    : store_(store), readyAnswer_(std::move(readyAnswer)) {}

// The dereference holds because Answer returns nullopt only where `mayWait` is false.
GatewayReply RecordsGateway::Handle(std::string_view query) { return *Answer(query, true); }

std::optional<GatewayReply> RecordsGateway::HandleNow(std::string_view query) { return Answer(query, false); }

std::optional<GatewayReply> RecordsGateway::HandleNow(std::string_view query,
                                                      std::chrono::steady_clock::time_point deadline, Later later) {
  // Lives only for this call; Answer moves `later` out of it into the write's callback.
  Handover handover{deadline, std::move(later)};
  return Answer(query, false, &handover);
}

std::optional<GatewayReply> RecordsGateway::Answer(std::string_view query, bool mayWait, Handover* handover) {
  auto fields = ParseForm(query);
  if (!fields) return BadRequest("malformed query");
  if (fields->empty()) {
    if (!mayWait) {
      if (!store_.PingNow()) return std::nullopt;
      return GatewayReply{200, readyAnswer_};
    }
    store_.Ping();  // throws when the store cannot serve, which answers 500
    return GatewayReply{200, readyAnswer_};
  }

  for (const auto& [key, value] : *fields) {
    if (key.size() > kMaxValueBytes || value.size() > kMaxValueBytes) {
      return BadRequest("value too long");
    }
    if (!IsValidUtf8(value) || value.find('\0') != std::string::npos) {
      return BadRequest("malformed query");
    }
  }

  // Each function takes exactly its own parameters, each once.
  auto take = [&](std::string_view key) -> std::optional<std::string> {
    // A repeated parameter counts as missing, so no choice between two values is ever made.
    bool duplicate = false;
    auto value = FindField(*fields, key, &duplicate);
    if (duplicate) return std::nullopt;
    return value;
  };
  auto function = take("function");
  if (!function) return BadRequest("malformed query");

  std::vector<std::string_view> expected;
  if (*function == "7") {
    expected = {"function", "tableName", "valueType", "value", "queryValueType", "queryValue"};
  } else if (*function == "8") {
    expected = {"function", "tableName", "valueType", "queryValueType", "queryValue"};
  } else if (*function == "9") {
    expected = {"function", "tableName"};
  } else {
    return BadRequest("unknown function");
  }
  // The equal count together with the loop rules out extra parameters:
  // function=9&tableName=users&x=1 has three fields where two are expected.
  if (fields->size() != expected.size()) return BadRequest("malformed query");
  for (auto key : expected) {
    if (!take(key)) return BadRequest("malformed query");
  }

  // The loop above found every expected key, so the dereferences of take() from here on cannot
  // meet an empty result.
  std::string table = *take("tableName");
  if (*function == "9") {
    if (table != "users") return BadRequest("table not allowed");
    auto entries =
        mayWait ? std::optional(store_.Leaderboard(kLeaderboardLines)) : store_.LeaderboardNow(kLeaderboardLines);
    if (!entries) return std::nullopt;
    std::string body;
    // Gives lines such as Ann~1~0/Bob~0~1, with name, wins and losses, and no slash at the end.
    for (const auto& e : *entries) {
      if (!body.empty()) body += '/';
      body += e.name + '~' + std::to_string(e.winCount) + '~' + std::to_string(e.lossCount);
    }
    return GatewayReply{200, std::move(body)};
  }

  bool write = *function == "7";
  auto column = FindColumn(table, *take("valueType"), write);
  if (!column) return BadRequest("table or column not allowed");
  if (*take("queryValueType") != "id") return BadRequest("key column not allowed");

  std::string key = *take("queryValue");
  // Only reads accept an empty id; a write with one goes on and fails as not an account id.
  if (!write && key.empty()) return GatewayReply{200, ""};  // no stored id: there is no row to read
  auto id = ParseAccountId(key);
  if (!id) return BadRequest("queryValue is not an account id");

  if (!write) {
    // A missing value turns into empty text on the waiting path, so nullopt is left to mean that
    // the store could not answer at once.
    auto value =
        mayWait ? std::optional(store_.ReadValue(*column, *id).value_or("")) : store_.ReadValueNow(*column, *id);
    if (!value) return std::nullopt;
    return GatewayReply{200, std::move(*value)};
  }
  if (!mayWait) {
    if (!handover) return std::nullopt;
    // Runs after Answer has returned, so it owns `later` and captures nothing by reference. The
    // error is looked at first, as `result` says nothing about a write that failed.
    auto done = [later = std::move(handover->later)](WriteResult result, std::exception_ptr error) {
      if (error) {
        later({}, error);
      } else if (result == WriteResult::NoSuchAccount) {
        later({404, "no such account"}, nullptr);
      } else {
        later({200, "updated"}, nullptr);
      }
    };
    if (!store_.WriteActionLater(*column, *id, *take("value"), UtcTimestamp(), handover->deadline, std::move(done))) {
      return std::nullopt;
    }
    // This status is only a mark for the caller: the reply to send comes through `later`.
    return GatewayReply{kAnsweredLater, {}};
  }
  if (store_.WriteAction(*column, *id, *take("value"), UtcTimestamp()) == WriteResult::NoSuchAccount) {
    return GatewayReply{404, "no such account"};
  }
  return GatewayReply{200, "updated"};
}

}  // namespace gamesite
