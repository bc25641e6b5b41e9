#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "gamesite/Store.h"

namespace gamesite {

struct GatewayReply {
  unsigned status = 200;
  std::string body;
};

// The records gateway "MysqlServer.php?": the handshake and functions 7, 8 and 9 of the
// game's query protocol. Function, table and columns must be on the allow-list below and
// every value reaches the store as a bound parameter; anything else is answered 400 with a
// short plain text before the store is touched.
//
//   read (8):        users.name, users.win_count, users.loss_count,
//                    user_actions.user_id, user_actions.action
//   write (7):       user_actions.user_id, user_actions.action (the row is created when
//                    missing, for an existing account)
//   leaderboard (9): users
//   key column:      id, an account id
class RecordsGateway {
 public:
  static constexpr std::size_t kMaxValueBytes = 256;
  static constexpr std::size_t kLeaderboardLines = 100;

  RecordsGateway(Store& store, std::string readyAnswer);

  // `query` is everything after the '?', possibly empty (the handshake).
  GatewayReply Handle(std::string_view query);
  // The same answer when it can be given without waiting (a refused query, or a read the
  // store answers at once); nothing for a write, the handshake or a read that would wait,
  // which then go to Handle on a thread that may wait.
  std::optional<GatewayReply> HandleNow(std::string_view query);

 private:
  std::optional<GatewayReply> Answer(std::string_view query, bool mayWait);

  Store& store_;
  std::string readyAnswer_;
};

}  // namespace gamesite
