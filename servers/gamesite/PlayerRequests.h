#pragma once
// The requests a logged-in player makes with the account's name and password in the form:
// a played match's replay, the shop's list and a purchase.
#include <cstdint>
#include <optional>
#include <string>

#include "gamesite/Accounts.h"
#include "gamesite/Form.h"
#include "gamesite/HttpsServer.h"
#include "gamesite/Log.h"
#include "gamesite/ReplayCheck.h"
#include "gamesite/Store.h"
#include "gamesite/WorkerPool.h"

namespace gamesite {

struct PlayerRequestSettings {
  ReplayCheckSettings check;
  MatchCoins onlineCoins;
  std::int64_t computerWinCoins = 40;
  std::size_t threads = 0;  // replay checks at once; 0: one per core
  std::size_t queue = 64;
};

// One item the shop sells: a fighter's other costume, a fighter's weapon moves, a fighter.
struct ShopItem {
  std::string id;
  int category = 0;  // as the shop's categories: 0 costumes, 1 special moves, 2 characters
  std::string title;
  std::int64_t price = 0;
};
const std::vector<ShopItem>& ShopCatalogue();

class PlayerRequests {
 public:
  PlayerRequests(Store& store, AccountService& accounts, PlayerRequestSettings settings, Log& log);
  ~PlayerRequests();

  // POST api/match/replay: name, password, match, p1, p2, replay (base64).
  void UploadReplay(const HttpRequest& request, const Respond& respond);
  // POST api/shop: name, password. POST api/shop/buy: name, password, item.
  void ShopList(const HttpRequest& request, const Respond& respond);
  void Buy(const HttpRequest& request, const Respond& respond);
  void Stop();

 private:
  // Runs `work` on the pool with the account the form names once its password checks out.
  void AsPlayer(const HttpRequest& request, const Respond& respond,
                std::function<HttpResponse(const UserRecord&, const FormFields&)> work);
  HttpResponse CheckedUpload(const UserRecord& user, const FormFields& form);

  Store& store_;
  AccountService& accounts_;
  PlayerRequestSettings settings_;
  Log& log_;
  WorkerPool pool_;
};

}  // namespace gamesite
