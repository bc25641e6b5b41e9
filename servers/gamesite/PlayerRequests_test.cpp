// Match replays, coins and the shop against the real site over HTTPS, with the real replay
// checker playing the uploads back.
#include "gamesite/PlayerRequests.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "content/fight/RecordedFights.h"
#include "framework/fight/FightRound.h"
#include "gamesite/GameSite.h"
#include "gamesite/GameVersion.h"
#include "gamesite/TestDatabases.h"

namespace gamesite {
namespace {

using nlohmann::json;
using testing::Backend;

// `status` stays 0 when the transfer itself fails, so a comparison with an expected HTTP code then
// fails too.
struct Reply {
  long status = 0;
  json body;
};

// Sends one blocking POST over TLS, checking the server against `caFile`. Each call has its own
// curl handle, so several threads can post at once, as the parallel purchase test does.
Reply Post(const std::string& url, const std::string& caFile, const std::string& form) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  // The size has to be set before COPYPOSTFIELDS: libcurl copies the body at that call and takes
  // the length from here.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  // The plus turns the lambda into a plain function pointer, which a variadic call like
  // curl_easy_setopt needs. Returning anything but s * n would make libcurl abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  Reply reply;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  // With exceptions off, an answer that is not JSON becomes a discarded value, so a test can still
  // compare the status and dump the body.
  reply.body = json::parse(body, nullptr, false);
  return reply;
}

// Keys and values are both percent-encoded. Base64 needs this, since a bare '+' in a form reads as
// a space. {"name", "Ann"}, {"p2", ""} gives name=Ann&p2= and so keeps the empty field.
std::string Form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    char* key = curl_easy_escape(nullptr, k.data(), static_cast<int>(k.size()));
    char* value = curl_easy_escape(nullptr, v.data(), static_cast<int>(v.size()));
    out += (out.empty() ? "" : "&") + std::string(key) + "=" + value;
    curl_free(key);
    curl_free(value);
  }
  return out;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, missing ones as zero, and cuts them into four 6-bit
    // indexes. The single byte 0x4D gives 19 and 16, so 'T' and 'Q', and two '=' fill the group:
    // "TQ==".
    const std::uint32_t n =
        (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

// One fight for the whole suite: side 1 beats side 2, as the fight code plays it.
const content::RecordedFight& SideOneWins() {
  // Recorded at the first call and then shared by the tests of both backends. It is handed out
  // const, so a test that wants a changed replay works on a copy.
  static const content::RecordedFight fight = content::RecordOneSidedFight(1, 20'000, std::string(kGameVersion));
  return fight;
}

// Each test runs once per backend with a database, a log and a site of its own. SetUp makes only
// the database; the test calls StartSite itself, as some need another checker or time limit.
// Players act over HTTPS, while coins, backdated purchases and results go straight to the store.
class PlayerRequestsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres && !testing::PostgresAvailable())
      GTEST_SKIP() << "no PostgreSQL cluster (run under pg_virtualenv)";
    database_ = std::make_unique<testing::TestDatabase>(GetParam());
  }
  // Also runs after a skipped SetUp, when no site was ever started, hence the check.
  void TearDown() override {
    if (site_) site_->Stop();
  }

  // Has to run before any of the helpers below, which all use `site_`. The two arguments let a
  // test put a script in place of the real checker and shorten its time limit.
  void StartSite(std::filesystem::path checker = FIGHT_REPLAY_CHECK,
                 std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    GameSiteOptions options;
    options.dataDir = database_->dataDir();
    options.db = database_->db();
    options.ioThreads = 2;
    options.hashThreads = 2;
    options.players.check.checker = std::move(checker);
    options.players.check.timeLimit = limit;
    site_ = std::make_unique<GameSite>(std::move(options), log_);
    site_->Start();
  }

  Reply Call(const std::string& path, std::initializer_list<std::pair<std::string, std::string>> fields) {
    return Post(site_->SiteAddress() + path, site_->Certificates().caCertificate.string(), Form(fields));
  }
  // Registers over the account address and reads the id back from the store. The password
  // "secret-" + name is a convention that Upload relies on. A failed registration marks the test
  // as failed and returns 0, but does not stop it.
  std::int64_t NewPlayer(const std::string& name) {
    Post(site_->AccountAddress() + "api/simple/register", site_->Certificates().caCertificate.string(),
         Form({{"name", name}, {"email", name + "@example.com"}, {"password", "secret-" + name}}));
    auto user = site_->GetStore().FindUserByName(name);
    EXPECT_TRUE(user) << name;
    return user ? user->id : 0;
  }
  // `as` is the account that logs in, while `p1` and `p2` are the names it claims played. They are
  // separate so that a test can upload for others or leave `p2` empty for the computer. Both
  // sides' uploads meet only under the same `match`.
  Reply Upload(const std::string& as, const std::string& p1, const std::string& p2, const framework::Replay& replay,
               const std::string& match = "room-1") {
    return Call("api/match/replay", {{"name", as},
                                     {"password", "secret-" + as},
                                     {"match", match},
                                     {"p1", p1},
                                     {"p2", p2},
                                     {"replay", Base64(framework::EncodeReplay(replay))}});
  }
  // Wins, losses and coins of every account, to show that nothing moved.
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>> Standings() {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>> out;
    for (const auto& u : site_->GetStore().ListUsers())
      out.emplace_back(u.name, u.winCount, u.lossCount, site_->GetStore().Coins(u.id));
    return out;
  }
  // Returns a copy made under the lock, because the site's threads may still be adding lines while
  // a test searches them.
  std::vector<std::string> LogLines() {
    std::lock_guard lock(logMutex_);
    return lines_;
  }

  std::unique_ptr<testing::TestDatabase> database_;
  std::mutex logMutex_;
  std::vector<std::string> lines_;
  // Uses the mutex and the lines declared above it, so these must stay before it in the class.
  Log log_{[this](LogLevel, std::string_view line) {
    std::lock_guard lock(logMutex_);
    lines_.emplace_back(line);
  }};
  // Declared last and so destroyed first, while the log and the database that the site uses still
  // exist.
  std::unique_ptr<GameSite> site_;
};

TEST_P(PlayerRequestsTest, AMatchCountsOnceBothSidesUploadTheSameCheckedReplay) {
  // All that follows expects Ann, as side 1, to win, so a recording that ends otherwise stops the
  // test here.
  ASSERT_EQ(SideOneWins().winner, 1) << "the recorded fight should end with side 1's win; it ran "
                                     << SideOneWins().replay.frames.size();
  StartSite();
  const auto ann = NewPlayer("Ann"), bob = NewPlayer("Bob");
  const auto& replay = SideOneWins().replay;
  // The first upload is only held: 202 and no win until the other side's arrives.
  auto first = Upload("Ann", "Ann", "Bob", replay);
  EXPECT_EQ(first.status, 202) << first.body.dump();
  EXPECT_EQ(site_->GetStore().Leaderboard(10)[0].winCount, 0) << "one side's word counts nothing";
  // The names differ in letter case from the first upload, yet have to lead to the same two
  // accounts for the match to count.
  auto second = Upload("Bob", "ann", "BOB", replay);
  ASSERT_EQ(second.status, 200) << second.body.dump();
  EXPECT_EQ(second.body["result"], "counted");
  auto board = site_->GetStore().Leaderboard(10);
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board[0].name, "Ann");
  EXPECT_EQ(board[0].winCount, 1);
  EXPECT_EQ(board[1].lossCount, 1);
  EXPECT_EQ(site_->GetStore().Coins(ann), 100);
  EXPECT_EQ(site_->GetStore().Coins(bob), 25);
  // Uploading again, from either side, counts it no second time.
  const auto before = Standings();
  EXPECT_EQ(Upload("Ann", "Ann", "Bob", replay).status, 409);
  EXPECT_EQ(Standings(), before);
}

TEST_P(PlayerRequestsTest, ForgedUploadsChangeNothing) {
  StartSite();
  NewPlayer("Ann");
  NewPlayer("Bob");
  NewPlayer("Cai");
  const framework::Replay& honest = SideOneWins().replay;
  // The inputs change but the recorded hashes stay, so playing this replay back cannot reproduce
  // them.
  framework::Replay alteredInput = honest;
  // Side 2 stepped back at the start instead of standing still.
  framework::LockstepButtons back;
  back.walk = 1;
  // The second index is the side counted from 0, so [1] is side 2, over frames 0 to 29.
  for (std::size_t i = 0; i < 30; ++i) alteredInput.frames[i][1] = framework::PackButtons(back);
  framework::Replay wrongHash = honest;
  // Flipping one bit makes the last hash differ whatever its value was, while all inputs stay
  // genuine.
  wrongHash.hashes.back().second ^= 1;
  framework::Replay shorter = honest;  // plays back, but not the match the other side uploaded
  shorter.frames.resize(framework::Replay::kHashEvery * 2);
  // Frames and hashes are cut together, two hashes for two stretches of kHashEvery frames. The
  // replay so stays consistent and is held with 202 instead of failing the check with 422.
  shorter.hashes.resize(2);
  // The password is a field of its own because one row sends a wrong one, which Upload could not
  // do.
  struct Case {
    const char* what;
    std::string as, password, p1, p2;
    const framework::Replay* replay;
    long status;
  };
  const Case cases[] = {
      {"altered input", "Bob", "secret-Bob", "Ann", "Bob", &alteredInput, 422},
      {"wrong hash", "Bob", "secret-Bob", "Ann", "Bob", &wrongHash, 422},
      {"another account uploads", "Cai", "secret-Cai", "Ann", "Bob", &honest, 403},
      {"names an account that did not play", "Cai", "secret-Cai", "Cai", "Bob", &shorter, 202},
      {"wrong password", "Bob", "not-it", "Ann", "Bob", &honest, 401},
      {"the other side disagrees", "Bob", "secret-Bob", "Ann", "Bob", &shorter, 202},
  };
  const auto before = Standings();
  // The order matters, as all rows use room-1. The last one leaves Bob's shorter replay waiting
  // for Ann's upload below. Cai's held upload names another pair of accounts and must not be taken
  // for the other side of Ann and Bob's match.
  for (const Case& c : cases) {
    auto reply = Call("api/match/replay", {{"name", c.as},
                                           {"password", c.password},
                                           {"match", "room-1"},
                                           {"p1", c.p1},
                                           {"p2", c.p2},
                                           {"replay", Base64(framework::EncodeReplay(*c.replay))}});
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
  }
  // Ann's honest upload now meets Bob's other replay: the match counts for nobody.
  auto ann = Upload("Ann", "Ann", "Bob", honest);
  EXPECT_EQ(ann.status, 409) << ann.body.dump();
  EXPECT_EQ(Standings(), before);
  bool logged = false;
  // The disagreement has to leave a line in the log too, not only a 409 for the side that came
  // second.
  for (const auto& line : LogLines()) logged |= line.find("counts nothing") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_P(PlayerRequestsTest, AWinAgainstTheComputerCreditsCoinsOnceAndNoScore) {
  const auto fight = content::RecordOneSidedFight(1, 20'000, std::string(kGameVersion), 2);
  StartSite();
  const auto ann = NewPlayer("Ann");
  NewPlayer("Bob");
  // The computer's side names no account; naming one is claiming a win over a player.
  EXPECT_EQ(Upload("Ann", "Ann", "Bob", fight.replay).status, 403);
  // An empty `p2` says that the other side was the computer; no second upload is then needed for a
  // result.
  auto reply = Upload("Ann", "Ann", "", fight.replay);
  // The recording may end without a win for side 1. The upload then has to earn nothing, and the
  // checks on crediting do not apply.
  if (fight.winner != 1) {
    EXPECT_EQ(reply.body["result"], "no win") << reply.body.dump();
    EXPECT_EQ(site_->GetStore().Coins(ann), 0);
    return;
  }
  EXPECT_EQ(reply.status, 200) << reply.body.dump();
  // 40 is the default of computerWinCoins, which StartSite leaves as it is.
  EXPECT_EQ(site_->GetStore().Coins(ann), 40);
  EXPECT_EQ(Upload("Ann", "Ann", "", fight.replay).status, 409) << "one replay is credited once";
  EXPECT_EQ(site_->GetStore().Coins(ann), 40);
  // A win against the computer pays coins but must not show up as a win on the leaderboard.
  for (const auto& entry : site_->GetStore().Leaderboard(10)) EXPECT_EQ(entry.winCount, 0);
}

TEST_P(PlayerRequestsTest, AReplayThatWouldPlayForEverIsStoppedByTheBound) {
  // A checker that never ends stands for a replay that would play for ever.
  const auto script = database_->dataDir().parent_path() / "endless-checker";
  std::filesystem::create_directories(script.parent_path());
  // exec puts sleep in the shell's own process, so ending the checker ends the sleep as well and
  // leaves no child behind. The temporary stream closes the file at the end of this statement,
  // before anything runs it.
  std::ofstream(script) << "#!/bin/sh\nexec /bin/sleep 600\n";
  // A file made by ofstream has no execute permission, and the site has to be able to start it.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // 300 ms is far below both the script's 600 s and the 120 s after which Post gives up, so an
  // answer can only come from the site's own limit.
  StartSite(script, std::chrono::milliseconds(300));
  NewPlayer("Ann");
  NewPlayer("Bob");
  auto reply = Upload("Ann", "Ann", "Bob", SideOneWins().replay);
  EXPECT_EQ(reply.status, 422) << reply.body.dump();
  // Altered replays get 422 as well; the text tells that this one ran out of time.
  EXPECT_NE(reply.body["message"].get<std::string>().find("in time"), std::string::npos);
  for (const auto& [name, wins, losses, coins] : Standings()) EXPECT_EQ(wins + losses + coins, 0) << name;
}

TEST_P(PlayerRequestsTest, ParallelPurchasesWithCoinsForOneBuyExactlyOne) {
  StartSite();
  const auto ann = NewPlayer("Ann");
  ASSERT_TRUE(site_->GetStore().SetCoins(ann, 100));
  // Eight buyers share four items, as i % 4 gives 0, 1, 2, 3, 0, 1, 2, 3. Different items so
  // compete for the same coins, and each item is also asked for twice at once.
  const std::string items[] = {"costume.vela", "costume.mirou", "costume.ombra-lin", "costume.brisa-kade"};
  std::vector<long> statuses(8);
  std::vector<std::thread> buyers;
  for (std::size_t i = 0; i < statuses.size(); ++i)
    buyers.emplace_back([&, i] {
      // Each thread writes only its own element and the vector is not resized meanwhile, so no
      // lock is needed; the results are read after the joins.
      statuses[i] = Call("api/shop/buy", {{"name", "Ann"}, {"password", "secret-Ann"}, {"item", items[i % 4]}}).status;
    });
  for (auto& t : buyers) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  // One costume costs all 100 coins. A balance below zero or a second purchase would mean that two
  // buyers had spent the same coins.
  EXPECT_EQ(site_->GetStore().Coins(ann), 0);
  ASSERT_EQ(site_->GetStore().Purchases(ann).size(), 1u);
  // The list shows the coins and what is owned, as any device of the account sees it.
  auto list = Call("api/shop", {{"name", "Ann"}, {"password", "secret-Ann"}});
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body["coins"], 0);
  int owned = 0;
  for (const auto& item : list.body["items"]) owned += item["owned"].get<bool>();
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(Call("api/shop/buy", {{"name", "Ann"}, {"password", "secret-Ann"}, {"item", "no.such"}}).status, 404);
  EXPECT_EQ(Call("api/shop/buy", {{"name", "Ann"}, {"password", "wrong"}, {"item", items[0]}}).status, 401);
}

// A side's other costume is a look: the fight, and so its hashes, stay as recorded.
framework::Replay InCostume(int side) {
  framework::Replay replay = SideOneWins().replay;
  // Sides are counted from 1 here and from 0 in the replay, so InCostume(2) changes sides[1].
  // Costume 0 is the one the shop sells.
  replay.sides[static_cast<std::size_t>(side - 1)].costume = 0;
  return replay;
}

TEST_P(PlayerRequestsTest, AMatchWithAnItemASideDoesNotOwnCountsForNobody) {
  StartSite();
  const auto ann = NewPlayer("Ann"), bob = NewPlayer("Bob");
  ASSERT_TRUE(site_->GetStore().SetCoins(bob, 500));
  const auto before = Standings();
  // Each row has a match name of its own, since a refused match is settled and would answer the
  // next row with 409.
  struct Case {
    const char* what;
    int side;  // the side in its fighter's other costume, which neither account owns
    const char* match;
  };
  // Side 1 fights as Vela, side 2 as Mirou; Bob has coins but bought nothing; either upload is refused.
  for (const Case& c : {Case{"side 2 unowned", 2, "room-a"}, Case{"side 1 unowned", 1, "room-b"}}) {
    const framework::Replay replay = InCostume(c.side);
    // Both players upload in each case: the refusal depends on what either side wore, not on who
    // sends the replay.
    for (const char* as : {"Ann", "Bob"}) {
      auto reply = Upload(as, "Ann", "Bob", replay, c.match);
      EXPECT_EQ(reply.status, 403) << c.what << ", " << as << ": " << reply.body.dump();
      EXPECT_EQ(reply.body["result"], "refused");
      EXPECT_NE(reply.body["message"].get<std::string>().find("other costume"), std::string::npos) << reply.body.dump();
    }
  }
  EXPECT_EQ(Standings(), before) << "no win, no loss, no coins";
  bool logged = false;
  // One single line has to hold the outcome, the item and the player; three separate lines would
  // not do.
  for (const auto& line : LogLines())
    logged |= line.find("counts nothing") != std::string::npos && line.find("costume.mirou") != std::string::npos &&
              line.find("'Bob'") != std::string::npos;
  EXPECT_TRUE(logged);
  // Bought only now, after the fight: it still was not Bob's when the match began.
  ASSERT_EQ(Call("api/shop/buy", {{"name", "Bob"}, {"password", "secret-Bob"}, {"item", "costume.mirou"}}).status, 200);
  // room-c is a new match, so the 403 comes from the time of the purchase and not from an earlier
  // refusal, which would give 409.
  EXPECT_EQ(Upload("Bob", "Ann", "Bob", InCostume(2), "room-c").status, 403);
  // A refused match stays uncounted, even for uploads checked once the item is old enough to pass
  // (as if they came long after the purchase: here the purchase is written as made long ago).
  ASSERT_EQ(site_->GetStore().Buy(ann, "costume.vela", 0,
                                  UtcTimestamp(std::chrono::system_clock::now() - std::chrono::hours(1))),
            PurchaseResult::Bought);
  // Taken anew, because Bob's purchase has changed his coins since `before`.
  const auto settled = Standings();
  // 409 instead of 403 shows that the item would pass by now and that the earlier refusal of
  // room-b is what decides.
  EXPECT_EQ(Upload("Ann", "Ann", "Bob", InCostume(1), "room-b").status, 409);
  EXPECT_EQ(Upload("Bob", "Ann", "Bob", InCostume(1), "room-b").status, 409);
  EXPECT_EQ(Standings(), settled);
  // Ann's costume was written at price 0 and she had no coins, so any coin here would be a reward
  // for the refused match.
  EXPECT_EQ(site_->GetStore().Coins(ann), 0);
}

TEST_P(PlayerRequestsTest, AnItemBoughtBeforeTheMatchCounts) {
  StartSite();
  const auto ann = NewPlayer("Ann"), bob = NewPlayer("Bob");
  ASSERT_TRUE(site_->GetStore().SetCoins(bob, 100));
  // Bob bought Mirou's other costume an hour before the fight.
  const std::string anHourAgo = UtcTimestamp(std::chrono::system_clock::now() - std::chrono::hours(1));
  ASSERT_EQ(site_->GetStore().Buy(bob, "costume.mirou", 100, anHourAgo), PurchaseResult::Bought);
  const framework::Replay replay = InCostume(2);
  ASSERT_GE(replay.frames.size(), 60u) << "a fight of a second at least, so that a purchase now falls after its start";
  EXPECT_EQ(Upload("Ann", "Ann", "Bob", replay).status, 202);
  auto counted = Upload("Bob", "Ann", "Bob", replay);
  ASSERT_EQ(counted.status, 200) << counted.body.dump();
  EXPECT_EQ(counted.body["result"], "counted");
  EXPECT_EQ(site_->GetStore().Coins(ann), 100);
  // Bob spent his 100 coins on the costume, so these 25 are purely the loser's share.
  EXPECT_EQ(site_->GetStore().Coins(bob), 25);
}

TEST_P(PlayerRequestsTest, EveryItemTheShopSellsMustBeOwnedAndTheRestIsFree) {
  // A checker that reports what the test writes down stands for replays of fighters and
  // weapons the recorded fight does not have.
  const auto dir = database_->dataDir().parent_path();
  std::filesystem::create_directories(dir);
  // The script prints this file each time it is run, so rewriting it changes what the next check
  // reports without restarting the site.
  const auto said = dir / "verdict.txt";
  const auto script = dir / "reporting-checker";
  std::ofstream(script) << "#!/bin/sh\ncat '" << said.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  StartSite(script);
  const auto ann = NewPlayer("Ann"), bob = NewPlayer("Bob");
  const std::string anHourAgo = UtcTimestamp(std::chrono::system_clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(site_->GetStore().SetCoins(ann, 1000));
  ASSERT_EQ(site_->GetStore().Buy(ann, "character.ombra-lin", 400, anHourAgo), PurchaseResult::Bought);
  // Sets aside what the purchase left, 1000 - 400 = 600, so that coins earned later are counted
  // from zero.
  ASSERT_EQ(site_->GetStore().SetCoins(ann, 0), true);
  // An empty `p2` is a match against the computer; a null `named` means that the answer has no
  // item to name.
  struct Case {
    const char* what;
    const char* verdict;  // what the checker says of the replay
    const char* p2;
    long status;
    const char* named;  // in the refusal
  };
  // A verdict gives the winner and who played each side, then a line per side and the length in
  // frames. Costume -1 and weapon 0 need no purchase. The last row leaves out the side lines,
  // which is the checker's failure and not the player's, so it answers 503 and not 403.
  const Case cases[] = {
      {"a fighter side 2 did not buy",
       "verdict 1 human human\nside 1 costume -1 weapon 0 fighter Vela\n"
       "side 2 costume -1 weapon 0 fighter Brisa Kade\nframes 600\n",
       "Bob", 403, "Brisa Kade"},
      {"weapon moves side 1 did not buy",
       "verdict 1 human human\nside 1 costume -1 weapon 1 fighter Vela\n"
       "side 2 costume -1 weapon 0 fighter Mirou\nframes 600\n",
       "Bob", 403, "Vela's weapon moves"},
      {"a fighter side 1 bought, weapon moves the shop does not sell",
       "verdict 1 human human\nside 1 costume -1 weapon 1 fighter Ombra Lin\n"
       "side 2 costume -1 weapon 0 fighter Mirou\nframes 600\n",
       "Bob", 202, nullptr},
      {"against the computer, in a costume not bought",
       "verdict 1 human computer\n"
       "side 1 costume 0 weapon 0 fighter Ombra Lin\n"
       "side 2 costume 0 weapon 1 fighter Mirou\nframes 600\n",
       "", 403, "Ombra Lin's other costume"},
      {"a checker that says too little", "verdict 1 human human\nframes 600\n", "Bob", 503, nullptr},
  };
  const framework::Replay& replay = SideOneWins().replay;
  for (const Case& c : cases) {
    std::ofstream(said, std::ios::trunc) << c.verdict;
    // The same replay is sent each time and only the verdict differs; the row's text serves as the
    // match name, which keeps the rows apart.
    auto reply = Upload("Ann", "Ann", c.p2, replay, c.what);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
    if (c.named) {
      EXPECT_NE(reply.body["message"].get<std::string>().find(c.named), std::string::npos) << reply.body.dump();
    }
  }
  EXPECT_EQ(site_->GetStore().Coins(ann), 0);
  EXPECT_EQ(site_->GetStore().Coins(bob), 0);
  // Once the costume was Ann's before the fight, a win against the computer in it earns its coins;
  // the refused replay itself never does.
  ASSERT_TRUE(site_->GetStore().SetCoins(ann, 100));
  ASSERT_EQ(site_->GetStore().Buy(ann, "costume.ombra-lin", 100, anHourAgo), PurchaseResult::Bought);
  std::ofstream(said, std::ios::trunc) << cases[3].verdict;
  // The match name is not the one used in the loop, yet the answer is 409: against the computer it
  // is the replay itself that is remembered as refused.
  EXPECT_EQ(Upload("Ann", "Ann", "", replay).status, 409);
  EXPECT_EQ(site_->GetStore().Coins(ann), 0);
  framework::Replay another = replay;
  // Another seed makes it a different replay. Its hashes need not fit, since the script does not
  // play it back.
  another.seed += 1;
  auto credited = Upload("Ann", "Ann", "", another);
  EXPECT_EQ(credited.status, 200) << credited.body.dump();
  EXPECT_EQ(site_->GetStore().Coins(ann), 40);
}

// The last argument names each run after its backend, so that a failure shows which store it
// happened on.
INSTANTIATE_TEST_SUITE_P(Stores, PlayerRequestsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return testing::BackendName(info.param); });

}  // namespace
}  // namespace gamesite
