/*
 * Answers the game client's requests that need an account: uploading a replay for coins, listing
 * the shop and buying from it. All three go through AsPlayer, which reads the form on the calling
 * thread, then logs in and does the work on the pool, handing the reply to the respond callback.
 * An upload is decoded, played back by the checker, matched to accounts and tested for items its
 * fighters did not own before the store counts anything. Refusals for unowned items are also
 * written to the store, so the order of those steps decides what a later upload can earn.
 */
#include "gamesite/PlayerRequests.h"

#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace gamesite {

namespace {

using nlohmann::json;

// Replies carry one account's balance or result at one moment, so caches are told not to keep
// them.
HttpResponse Json(unsigned status, const json& body) {
  return {status, "application/json", body.dump(), {{"Cache-Control", "no-store"}}};
}

HttpResponse Result(unsigned status, std::string_view result, std::string_view message) {
  return Json(status, {{"result", result}, {"message", message}});
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 64)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out;
}

// Line breaks are dropped first, so wrapped base64 is accepted; other stray characters are left
// for the decoder to reject. Empty input, or a length that is not a multiple of four, gives
// nullopt.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r') clean.push_back(c);
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  // The decoder writes three bytes for every four characters, padding included, so the buffer must
  // have the full size before it is trimmed. "TWE=" fills 3 bytes and is cut to 2; "TQ==" is cut
  // to 1.
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as bytes.
  if (clean.ends_with("=="))
    size -= 2;
  else if (clean.ends_with("="))
    size -= 1;
  out.resize(size);
  return out;
}

// Gives 64 lowercase hex digits, high half of each byte first, so 0xA7 becomes "a7". Uploads hash
// the decoded bytes, so wrapping the same base64 differently does not make it look like another
// replay.
std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// The sizes are compared first because strncasecmp is given only one length, and a string_view
// need not end in a NUL.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The fight's frames a second, as the game plays it.
constexpr std::size_t kFramesPerSecond = 60;

// What one side fought with, as the checker read it from the replay.
struct SideUsed {
  // May contain spaces; ItemOf turns them into hyphens.
  std::string fighter;
  int costume = -1;  // -1: the fighter's own
  bool weapon = false;
};

// The checker's "verdict W S1 S2" line (the winner and who drove each side), its
// "side N costume C weapon W fighter NAME" lines and its "frames F" line.
struct Sides {
  // A side number, 1 or 2, when a player is credited; it is compared with the human's side.
  int winner = 0;
  bool computer1 = false, computer2 = false;
  // Side 1 is at index 0, side 2 at index 1.
  std::array<SideUsed, 2> used;
  std::size_t frames = 0;
};
// Reads the lines in whatever order they come and skips those starting with other words. The
// result is nullopt unless the verdict, both sides and the frame count were all found, so callers
// never work with half a report. The winner is the caller's argument; the one in the text is read
// only to get past it.
std::optional<Sides> ReadSides(const std::string& detail, int winner) {
  Sides s;
  s.winner = winner;
  bool verdict = false, frames = false;
  std::array<bool, 2> side{};
  std::istringstream lines(detail);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "verdict") {
      std::string won, first, second;
      if (!(words >> won >> first >> second)) return std::nullopt;
      // Any word other than "computer" means that a person drove the side.
      s.computer1 = first == "computer";
      s.computer2 = second == "computer";
      verdict = true;
    } else if (word == "side") {
      int n = 0;
      std::string costume, weapon, fighter;
      SideUsed used;
      int usesWeapon = 0;
      // "side 2 costume 1 weapon 0 fighter Ombra Lin" gives n = 2, costume 1 and no weapon, and
      // leaves the name to be read. The fixed words are compared too, so a line with its fields in
      // another order is rejected instead of misread.
      if (!(words >> n >> costume >> used.costume >> weapon >> usesWeapon >> fighter) || costume != "costume" ||
          weapon != "weapon" || fighter != "fighter" || (n != 1 && n != 2))
        return std::nullopt;
      // Takes the rest of the line, since >> would stop at the space in "Ombra Lin". A missing
      // name leaves the string empty, which fails the next check.
      std::getline(words >> std::ws, used.fighter);
      if (used.fighter.empty()) return std::nullopt;
      used.weapon = usesWeapon != 0;
      s.used[static_cast<std::size_t>(n - 1)] = std::move(used);
      side[static_cast<std::size_t>(n - 1)] = true;
    } else if (word == "frames") {
      // A count that cannot be read clears the flag, even if an earlier line had set it.
      frames = static_cast<bool>(words >> s.frames);
    }
  }
  if (!verdict || !frames || !side[0] || !side[1]) return std::nullopt;
  return s;
}

// The shop's name of a fighter's item, as the game names it: "costume.ombra-lin".
std::string ItemOf(std::string_view kind, std::string_view fighter) {
  // The result has to equal a catalogue id exactly. The cast to unsigned char is needed because
  // tolower is undefined for negative values, which bytes above 0x7F have where char is signed.
  std::string id(kind);
  id += '.';
  for (char c : fighter) id += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// The shop's items a side fought with; what the shop does not sell is free and not listed.
std::vector<const ShopItem*> SoldItemsUsed(const SideUsed& used) {
  // Builds every id the side could need, then keeps those in the catalogue. Vela in another
  // costume with a weapon gives character.vela, costume.vela and moves.vela, of which only the
  // last two are sold. The pointers stay valid because the catalogue is a static that never
  // changes.
  std::vector<std::string> ids{ItemOf("character", used.fighter)};
  if (used.costume >= 0) ids.push_back(ItemOf("costume", used.fighter));
  if (used.weapon) ids.push_back(ItemOf("moves", used.fighter));
  std::vector<const ShopItem*> sold;
  for (const std::string& id : ids)
    for (const ShopItem& item : ShopCatalogue())
      if (item.id == id) sold.push_back(&item);
  return sold;
}

}  // namespace

// Built once, on first use, which C++ makes safe between threads. The ids must keep the form
// ItemOf produces: an item whose id differs would pass as free in the ownership check. The last
// number is the price in coins that Buy charges.
const std::vector<ShopItem>& ShopCatalogue() {
  static const std::vector<ShopItem> items = {
      {"costume.vela", 0, "Vela's other costume", 100},
      {"costume.mirou", 0, "Mirou's other costume", 100},
      {"costume.ombra-lin", 0, "Ombra Lin's other costume", 100},
      {"costume.brisa-kade", 0, "Brisa Kade's other costume", 100},
      {"moves.vela", 1, "Vela's weapon moves", 200},
      {"moves.mirou", 1, "Mirou's weapon moves", 200},
      {"character.ombra-lin", 2, "Ombra Lin", 400},
      {"character.brisa-kade", 2, "Brisa Kade", 400},
  };
  return items;
}

// The pool's size is read from settings_, not from the moved-from parameter, so settings_ must be
// declared before pool_ in the class. Zero threads means one per core, and at least one, as
// hardware_concurrency may return 0.
PlayerRequests::PlayerRequests(Store& store, AccountService& accounts, PlayerRequestSettings settings, Log& log)
    : store_(store),
      accounts_(accounts),
      settings_(std::move(settings)),
      log_(log),
      pool_(settings_.threads ? settings_.threads : std::max(1u, std::thread::hardware_concurrency()),
            settings_.queue) {}

// Jobs in the pool hold this, so the pool is stopped while the other members still exist.
PlayerRequests::~PlayerRequests() { Stop(); }

void PlayerRequests::Stop() { pool_.Stop(); }

// Runs work for a logged-in player and passes its reply to respond. Unreadable forms and a refused
// queue are answered on the calling thread, everything else on a pool thread, so respond must work
// from either. The user record passed to work lives only as long as the job.
void PlayerRequests::AsPlayer(const HttpRequest& request, const Respond& respond,
                              std::function<HttpResponse(const UserRecord&, const FormFields&)> work) {
  auto form = ParseForm(request.body);
  if (!form) return respond(Result(400, "refused", "The form could not be read."));
  // Missing or empty credentials are turned away here, so they take no place in the queue and cost
  // no password check.
  auto name = FindField(*form, "name");
  auto password = FindField(*form, "password");
  if (!name || !password || name->empty() || password->empty())
    return respond(Result(400, "refused", "The name and password fields are required."));
  // The job may run after the caller has returned, so it owns its form, name, password and address
  // and never touches the request. respond is copied, not moved, because it is still needed below
  // if Post refuses the job.
  const bool queued =
      pool_.Post([this, respond, work = std::move(work), form = std::move(*form), name = std::move(*name),
                  password = std::move(*password), address = request.remoteAddress] {
        try {
          // The same check and the same throttle as a login: a wrong password here counts as one.
          auto login = accounts_.Login(name, password, address);
          if (login.status == LoginStatus::Locked) {
            HttpResponse r = Result(429, "refused", "Too many failed logins. Please try again later.");
            r.headers.emplace_back("Retry-After", std::to_string(login.retryAfter.count()));
            return respond(std::move(r));
          }
          // An unknown name and a wrong password get the same words, so the reply does not tell
          // which names exist.
          if (login.status != LoginStatus::Success || !login.user)
            return respond(Result(401, "refused", "Invalid name or password."));
          respond(work(*login.user, form));
        } catch (const StoreError& e) {
          log_.Error(std::string("store: ") + e.what());
          respond(Result(500, "refused", "The service is busy. Please try again later."));
        } catch (const std::exception& e) {
          log_.Error(std::string("player request failed: ") + e.what());
          respond(Result(500, "refused", "The service is busy. Please try again later."));
        }
      });
  if (!queued) respond(Result(503, "refused", "The service is busy. Please try again later."));
}

void PlayerRequests::UploadReplay(const HttpRequest& request, const Respond& respond) {
  AsPlayer(request, respond,
           [this](const UserRecord& user, const FormFields& form) { return CheckedUpload(user, form); });
}

// Runs on a pool thread after the login. Cheap checks on the fields come before the replay is
// played back, and nothing is stored until the checker has agreed and its report has been read.
HttpResponse PlayerRequests::CheckedUpload(const UserRecord& user, const FormFields& form) {
  const std::string match = FindField(form, "match").value_or("");
  const std::string p1 = FindField(form, "p1").value_or("");
  const std::string p2 = FindField(form, "p2").value_or("");
  const std::string who = "account " + std::to_string(user.id) + ", match '" + Printable(match) + "'";
  // Logs a refusal and returns it with the same wording. Branches whose log entry must say
  // something else than the reply build both themselves.
  auto refuse = [&](unsigned status, const std::string& why) {
    log_.Warning("match upload counts nothing (" + who + "): " + why);
    return Result(status, "refused", why);
  };
  // A missing field reads as empty and passes here. That is needed for fights against the
  // computer, whose side must have no name.
  if (match.size() > 128 || p1.size() > 64 || p2.size() > 64) return refuse(400, "A field is too long.");
  auto bytes = DecodeBase64(FindField(form, "replay").value_or(""));
  if (!bytes) return refuse(400, "The replay is missing or not base64.");
  // The uploader is one of the named sides; the other named side must be an account too.
  int side = SameName(p1, user.name) ? 1 : SameName(p2, user.name) ? 2 : 0;
  if (side == 0) return refuse(403, "The replay names other accounts than the one uploading it.");
  const ReplayVerdict verdict = CheckReplayBytes(settings_.check, *bytes);
  switch (verdict.kind) {
    case ReplayVerdict::Kind::Agrees: break;
    case ReplayVerdict::Kind::Refused:
      return refuse(422, "The replay does not play back: " + Printable(verdict.detail));
    case ReplayVerdict::Kind::TimedOut:
      return refuse(422, "The replay could not be checked in time (" + verdict.detail + ").");
    // The checker failed, not the replay, so this is a 503 and nothing is recorded: the same
    // upload can be tried again.
    case ReplayVerdict::Kind::Unchecked:
      log_.Error("replay checker: " + verdict.detail);
      return Result(503, "refused", "The replay cannot be checked now. Please try again later.");
  }
  const auto sides = ReadSides(verdict.detail, verdict.winner);
  if (!sides) {
    log_.Error("replay checker: its verdict could not be read: " + Printable(verdict.detail));
    return Result(503, "refused", "The replay cannot be checked now. Please try again later.");
  }
  // A single clock reading serves both times. A replay of 5,400 frames lasts 90 seconds, so an
  // upload at 12:01:30 puts the start at 12:00:00.
  const auto clock = std::chrono::system_clock::now();
  const std::string now = UtcTimestamp(clock);
  // The fight began at least its length before its upload; what a side fought with
  // must have been its account's by then. (A time to the second, each rounded down,
  // keeps an item bought just before the fight in.)
  const std::string began = UtcTimestamp(clock - std::chrono::seconds(sides->frames / kFramesPerSecond));
  // A reason to count nothing when the account of `sideNumber` did not own all it fought with.
  auto unowned = [&](int sideNumber, const UserRecord& account) -> std::optional<HttpResponse> {
    // Only purchases up to the start of the fight are asked for, so an item bought during or after
    // it does not help.
    const auto owned = store_.PurchasesBy(account.id, began);
    for (const ShopItem* item : SoldItemsUsed(sides->used[static_cast<std::size_t>(sideNumber - 1)])) {
      if (std::find(owned.begin(), owned.end(), item->id) != owned.end()) continue;
      // The first unowned item decides. The log gets its id, the player its title.
      log_.Warning("match upload counts nothing (" + who + "): side " + std::to_string(sideNumber) + " (account '" +
                   Printable(account.name) + "') fought with " + item->id + ", not owned when the match began");
      return Result(403, "refused",
                    "Side " + std::to_string(sideNumber) + " fought with " + item->title +
                        ", which its account did not own when the match began: the match counts for nobody.");
    }
    return std::nullopt;
  };
  const std::string digest = Sha256Hex(*bytes);
  // Against the computer: the uploader drove the other side, which no account names.
  if (sides->computer1 != sides->computer2) {
    // Exactly one side was the computer here, so the human is the other one.
    const int human = sides->computer1 ? 2 : 1;
    const std::string& computerName = human == 1 ? p2 : p1;
    if (side != human || !computerName.empty())
      return refuse(403, "The replay names other accounts than the one uploading it.");
    if (auto refused = unowned(human, user)) {
      // Its replay counts never: buying the item later and uploading again earns nothing.
      store_.CreditComputerWin(user.id, digest, 0, now);
      return *refused;
    }
    // A plain loss is not recorded, and uploading it again gives the same answer.
    if (sides->winner != human) return Result(200, "no win", "The computer won: no coins this time.");
    if (!store_.CreditComputerWin(user.id, digest, settings_.computerWinCoins, now))
      return refuse(409, "This replay has been uploaded before: it counts once.");
    log_.Info("a win against the computer was credited (" + who + ")");
    // The balance is read after the credit, so it includes the new coins.
    return Json(200, {{"result", "credited"},
                      {"message", "Win against the computer: coins credited."},
                      {"coins", store_.Coins(user.id)}});
  }
  if (sides->computer1 && sides->computer2) return refuse(422, "Nobody played this replay.");
  const std::string& otherName = side == 1 ? p2 : p1;
  auto other = store_.FindUserByName(otherName);
  // The ids are compared because two spellings could still lead to the uploader's own account.
  if (!other || other->id == user.id) return refuse(403, "The replay names other accounts than the one uploading it.");
  // Ordered by side, not by uploader, so both uploads describe the match alike. If account 7
  // played side 2 against account 4, each of them submits {4, 7}.
  const std::array accounts = side == 1 ? std::array{user.id, other->id} : std::array{other->id, user.id};
  // Both sides are checked whoever uploads, so a player can be refused for the opponent's item.
  for (int n : {1, 2})
    if (auto refused = unowned(n, n == side ? user : *other)) {
      // Settled for nobody, so that no later upload of either side (after buying the item) counts it.
      store_.SettleUncounted(match, accounts, "unowned item", now);
      return *refused;
    }
  MatchUpload upload;
  upload.match = match;
  upload.accounts = accounts;
  upload.side = side;
  upload.digest = digest;
  upload.winner = sides->winner;
  // The first side's upload normally waits. The second one settles the match, either counting it
  // or, when the replays differ, voiding it for both.
  switch (store_.SubmitMatch(upload, settings_.onlineCoins, now)) {
    case MatchOutcome::Waiting:
      return Result(202, "waiting", "Checked; the result counts once the other side's upload agrees.");
    case MatchOutcome::Counted:
      log_.Info("a match was counted (" + who + ")");
      return Json(200, {{"result", "counted"},
                        {"message", "Both sides agree: the result counts."},
                        {"coins", store_.Coins(user.id)}});
    case MatchOutcome::Disagreed:
      return refuse(409, "The other side uploaded another replay of this match: it counts for nobody.");
    case MatchOutcome::AlreadyIn: return refuse(409, "This match has been uploaded from this side already.");
  }
  // Reached only if the store returns a value outside the cases above.
  return refuse(500, "unknown outcome");
}

void PlayerRequests::ShopList(const HttpRequest& request, const Respond& respond) {
  AsPlayer(request, respond, [this](const UserRecord& user, const FormFields&) {
    // Takes all purchases to date, unlike the upload check, which stops at the start of the fight.
    const auto owned = store_.Purchases(user.id);
    json items = json::array();
    for (const ShopItem& item : ShopCatalogue()) {
      const bool has = std::find(owned.begin(), owned.end(), item.id) != owned.end();
      items.push_back(
          {{"id", item.id}, {"category", item.category}, {"title", item.title}, {"price", item.price}, {"owned", has}});
    }
    return Json(200, {{"coins", store_.Coins(user.id)}, {"items", items}});
  });
}

// The form only names the item. The price comes from the catalogue, so a client cannot set its
// own.
void PlayerRequests::Buy(const HttpRequest& request, const Respond& respond) {
  AsPlayer(request, respond, [this](const UserRecord& user, const FormFields& form) {
    const std::string id = FindField(form, "item").value_or("");
    const auto& catalogue = ShopCatalogue();
    const auto item = std::find_if(catalogue.begin(), catalogue.end(), [&](const ShopItem& i) { return i.id == id; });
    if (item == catalogue.end()) return Result(404, "refused", "The shop sells no such item.");
    // Reads the balance when called, which is after the purchase: with 250 coins, buying a costume
    // for 100 reports 150.
    auto withCoins = [&](unsigned status, std::string_view result, std::string_view message) {
      return Json(status, {{"result", result}, {"message", message}, {"coins", store_.Coins(user.id)}});
    };
    switch (store_.Buy(user.id, item->id, item->price, UtcTimestamp())) {
      case PurchaseResult::Bought: return withCoins(200, "bought", "Bought: " + item->title + ".");
      case PurchaseResult::AlreadyOwned: return withCoins(409, "owned", "You have this item already.");
      case PurchaseResult::NotEnoughCoins: return withCoins(402, "not enough coins", "Not enough coins.");
      // Leaves the switch for a reply without a balance, as there is no account to read one from.
      case PurchaseResult::NoSuchAccount: break;
    }
    return Result(404, "refused", "No such account.");
  });
}

}  // namespace gamesite
