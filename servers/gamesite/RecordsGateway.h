#pragma once
#include <chrono>
#include <exception>
#include <functional>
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
  // store answers at once, or the handshake of a store that can answer at once); nothing
  // for a write or what would wait, which then go to Handle on a thread that may wait.
  std::optional<GatewayReply> HandleNow(std::string_view query);

  // Where a write handed to the store (below) is answered: with its reply, or with the
  // store's failure (then the reply is empty).
  using Later = std::function<void(GatewayReply, std::exception_ptr)>;
  static constexpr unsigned kAnsweredLater = 0;
  // HandleNow, except that a write the store can commit without the caller waiting is
  // handed to it: the reply is then of status kAnsweredLater (nothing to send now), and
  // `later` gets the real one, or the store's failure, on the store's thread. A write that
  // cannot start before `deadline` is never applied.
  std::optional<GatewayReply> HandleNow(std::string_view query, std::chrono::steady_clock::time_point deadline,
                                        Later later);

 private:
  struct Handover {
    std::chrono::steady_clock::time_point deadline;
    Later later;
  };
  std::optional<GatewayReply> Answer(std::string_view query, bool mayWait, Handover* handover = nullptr);

  Store& store_;
  std::string readyAnswer_;
};

}  // namespace gamesite
