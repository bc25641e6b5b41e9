// An online match that counts: two whole clients meet through the real relay,
// fight to a knock-out, and each uploads the fight's replay to the real site,
// which plays both in the replay checker and counts the match once they agree.
// Every wait is bounded in frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/selection/SelectionFlowScreens.h"
#include "content/selection/SelectionScenes.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/matchmaking/MatchSearchScreen.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "framework/netcode/NetcodeSession.h"
#include "framework/netcode/NetworkGame.h"
#include "gamesite/GameSite.h"
#include "gamesite/GameVersion.h"
#include "online/RealtimeMultiplayerAPI.h"
#include "online/RealtimeService.h"
#include "records/MatchResultUpload.h"
#include "relay/Relay.h"
#include "selection/CharacterSelectionScreen.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "services/testing/TestCertificates.h"
#include "shop/ShopAccount.h"
#include "startup/GameSettings.h"
#include "tests/integration/online/OnlineTesting.h"
#include "ui/UI.h"

namespace {

using framework::ScreenId;

using online::testing::ScreenOf;

// One logged-in game client with the game's own selection and fight.
struct Player {
  // Builds the client in order of need: the platform services first, because the name and password
  // go into the stores they install, then the realtime client, then the scene with its framework,
  // network backends and uploader.
  Player(const std::string& name, realtime::RealtimeSettings realtimeSettings, const std::string& site,
         const std::filesystem::path& caFile, const std::filesystem::path& data) {
    startup::GameSettings settings;
    settings.gameSiteAddress = site;
    settings.caFile = caFile;
    settings.dataFolder = data;
    // Each frame waits for the requests in flight, so that the checks below may
    // count frames whatever the site's speed.
    startup::InstallPlatformServices(engine, settings, httptask::PollMode::CompleteWithinFrame);
    engine.Service<services::Preferences>()->SetString("username", name);
    // Must equal the password SetUp registers for the same name; for "ann" both are "secret-ann".
    engine.Service<services::CredentialStore>()->Set("password", "secret-" + name);
    framework::ReplaySettings replays;
    // Taken from the site's own header, so that the client's replays name the version the site is
    // built with.
    replays.version = std::string(gamesite::kGameVersion);
    engine.SetService(std::make_shared<framework::ReplaySettings>(replays));
    realtime = online::InstallRealtimeClient(engine, std::move(realtimeSettings));
    realtime->SetNickname(name);
    auto& scene = engine.CreateScene("main");
    auto& root = scene.CreateObject("FightFramework");
    fw = &root.AddComponent<framework::FightFramework>();
    fw->config.networkService = 1;
    fw->config.hostingService = 0;
    // OnlineMatch_test shows the game name becoming the realtime client's version label. Both
    // players here share one name.
    fw->config.gameName = "fightgame-checked-match";
    fw->screens[ScreenId::MainMenu] = ScreenOf<framework::FrameworkScreen>("MainMenu");
    fw->screens[ScreenId::ConnectionLost] = ScreenOf<framework::FrameworkScreen>("ConnectionLost");
    fw->screens[ScreenId::SearchMatch] = ScreenOf<framework::MatchSearchScreen>("SearchMatch");
    content::AddSelectionScreens(*fw);
    backends = &root.AddComponent<framework::NetworkBackends>();
    backends->onlineBackendFactory = [](engine::GameObject& holder) -> framework::MultiplayerBackend& {
      return holder.AddComponent<online::RealtimeMultiplayerAPI>();
    };
    upload = &scene.CreateObject("GetSetData").AddComponent<records::MatchResultUpload>();
  }

  framework::MultiplayerBackend& backend() const { return *backends->Backend(framework::NetworkMode::Online); }
  // Null while the active scene has no fight, so callers test it first.
  framework::FightRound* round() const { return engine.activeScene()->FindComponent<framework::FightRound>(); }
  // Null while another kind of screen is showing, which lets a wait use the pointer as its
  // condition.
  selection::CharacterSelectionScreen* selectionScreen() const {
    return dynamic_cast<selection::CharacterSelectionScreen*>(fw->currentScreen());
  }
  content::StageSelectionScreen* stageScreen() const {
    return dynamic_cast<content::StageSelectionScreen*>(fw->currentScreen());
  }
  void OpenOnlinePlay() {
    // The mode comes first, so that the search screen opens with online play already chosen.
    backends->ChooseMode(framework::NetworkMode::Online);
    fw->ShowScreen(ScreenId::SearchMatch);
  }

  // Declared before the other members, so it is destroyed after them. The clock's 50 matches the
  // 1/50 s step of CheckedMatchTest::Frame.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  std::shared_ptr<realtime::RealtimeClient> realtime;
  // These raw pointers own nothing: they point at components in the engine's scene and are valid
  // only as long as those are.
  framework::FightFramework* fw = nullptr;
  framework::NetworkBackends* backends = nullptr;
  records::MatchResultUpload* upload = nullptr;
};

// Holds one relay, one site and the players in a single process. Frame() drives the relay and the
// clients in step on the test's thread, while the site works on threads of its own, so waits for
// the site's verdict need generous frame limits.
class CheckedMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper returns from that helper alone. The wrapper ends SetUp as
    // well, before the rest builds on a relay that did not start.
    ASSERT_NO_FATAL_FAILURE(online::testing::StartRelay(relay_, now_));
    gamesite::GameSiteOptions site;
    site.dataDir = folder_ / "site";
    site.ioThreads = 2;
    site.hashThreads = 2;
    site.players.check.checker = FIGHT_REPLAY_CHECK;
    site.players.check.timeLimit = std::chrono::seconds(120);
    site_ = std::make_unique<gamesite::GameSite>(std::move(site), siteLog_);
    site_->Start();
    // The accounts are written through the site's store rather than over HTTP, so they exist
    // before the first client does. Names and passwords must match what the Player constructor
    // stores.
    for (const char* name : {"ann", "bob"}) {
      auto result = gamesite::AccountService(site_->GetStore(), throttle_)
                        .Register(name, std::string(name) + "@example.com", std::string("secret-") + name);
      ASSERT_TRUE(result.accepted) << name;
    }
  }
  void TearDown() override {
    // The clients go before the site stops, so that none is left running against a stopped site.
    // The null test covers a SetUp that failed before it made the site, since TearDown runs then
    // too.
    players_.clear();
    if (site_) site_->Stop();
  }

  // Needs the relay and the site that SetUp started, because it asks both for their addresses.
  // Each name gets its own data folder, which keeps the players' preferences and credentials
  // apart. The players are held by pointer, so a returned reference stays valid when the vector
  // grows.
  Player& AddPlayer(const std::string& name, std::uint64_t seed) {
    realtime::RealtimeSettings settings;
    settings.serverAddress = "127.0.0.1:" + std::to_string(relay_->Port());
    settings.seed = seed;
    players_.push_back(std::make_unique<Player>(name, settings, site_->SiteAddress(),
                                                site_->Certificates().caCertificate, folder_ / name));
    return *players_.back();
  }
  // One step for everybody: 0.02 s of time, one poll of the relay, then one frame of each client
  // in the order they were added. What a client sends in its frame therefore waits for a later
  // poll.
  void Frame() {
    now_ += 1.0 / 50.0;
    relay_->Poll(0);
    for (auto& p : players_) p->engine.Frame();
  }
  template <class Pred>
  bool RunUntil(Pred done, int frames) {
    // The condition is tested before each frame and once more at the end. One that already holds
    // costs no frame, and one met in the last frame still counts. It may be called again after it
    // was true, so it must not change anything.
    for (int i = 0; i < frames && !done(); ++i) Frame();
    return done();
  }

  // Members are destroyed in reverse order, so the folder goes last, after the site and the
  // players that keep files in it.
  services::testing::TemporaryFolder folder_;
  // Drops the site's log lines. Declared before site_, which is given this log and so must not
  // outlive it.
  gamesite::Log siteLog_{[](gamesite::LogLevel, std::string_view) {}};
  gamesite::LoginThrottle throttle_{gamesite::ThrottleSettings{}, &std::chrono::steady_clock::now, nullptr};
  std::unique_ptr<gamesite::GameSite> site_;
  double now_ = 10.0;
  std::unique_ptr<relay::Relay> relay_;
  std::vector<std::unique_ptr<Player>> players_;
};

// Plays a match, checks what both clients and the site made of it, then plays a rematch and spends
// the winnings. Each part builds on the totals of the one before: Ann's wins go 0, 1, 2, and her
// coins are 100, then 200, then 100 after the purchase.
TEST_F(CheckedMatchTest, AKnockOutCountsOnceBothSidesUploadTheSameReplay) {
  Player& ann = AddPlayer("ann", 33);
  Player& bob = AddPlayer("bob", 44);
  ASSERT_NO_FATAL_FAILURE(
      online::testing::Meet(ann, bob, [this](auto done, int frames) { return RunUntil(done, frames); }));
  ASSERT_NO_FATAL_FAILURE(
      online::testing::PickAndFight(ann, bob, 0, 1, [this](auto done, int frames) { return RunUntil(done, frames); }));
  // The baseline: the win found after the fight must come from that fight.
  EXPECT_EQ(site_->GetStore().Leaderboard(10)[0].winCount, 0);
  // The result panel's line for the site's word, as the battle screen has it.
  auto& annLine = ann.engine.activeScene()->CreateObject("siteResultText").AddComponent<ui::Text>();

  // Ann walks in and jabs until Bob, who stands still, falls.
  auto over = [](const Player& p) {
    // Reads the confirmed state rather than state(), because a predicted end could still be taken
    // back once the other side's input arrives.
    const auto* r = p.round();
    return r && r->confirmed().state == framework::RoundState::FightOver;
  };
  auto& input = ann.engine.input();
  // At most 50 * 200 = 10,000 frames, or 200 s of game time. Both clients must get there, since
  // each confirms the end for itself.
  for (int f = 0; f < 50 * 200 && !(over(ann) && over(bob)); ++f)
    online::testing::WalkInAndJab(ann, f, [this] { Frame(); });
  // The loop can stop while the walk still holds the key, which would otherwise stay pressed into
  // the rematch.
  input.ReleaseKey("right");
  ASSERT_TRUE(over(ann) && over(bob)) << "the fight did not end: "
                                      << (ann.round()
                                              ? "round, lives " + std::to_string(ann.round()->fighter1->life) + " " +
                                                    std::to_string(ann.round()->fighter2->life) + " state " +
                                                    std::string(framework::EnumName(ann.round()->state()))
                                              : std::string("no round"))
                                      << " screen " << static_cast<int>(ann.fw->currentScreenId());
  // Ann plays side 1, so winner 1 is her.
  ASSERT_EQ(ann.round()->winner(), 1);

  // Both upload; the site counts the match once, with the win, the loss and the coins.
  ASSERT_TRUE(RunUntil([&] { return !ann.upload->lastResult.empty() && !bob.upload->lastResult.empty(); }, 50 * 60));
  std::vector<std::string> results{ann.upload->lastResult, bob.upload->lastResult};
  // Which upload reaches the site first is not fixed. The first has no partner yet and is answered
  // "waiting", the second completes the pair and is answered "counted"; sorting makes the
  // comparison independent of who was first.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"counted", "waiting"}))
      << ann.upload->lastMessage << " / " << bob.upload->lastMessage;
  const auto board = site_->GetStore().Leaderboard(10);
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board[0].name, "ann");
  EXPECT_EQ(board[0].winCount, 1);
  EXPECT_EQ(board[1].lossCount, 1);
  const auto annAccount = site_->GetStore().FindUserByName("ann");
  ASSERT_TRUE(annAccount);
  // The first win's reward. The account's id is used again for the checks after the rematch and
  // the purchase.
  EXPECT_EQ(site_->GetStore().Coins(annAccount->id), 100);
  EXPECT_EQ(ann.upload->uploads + bob.upload->uploads, 2) << "one upload per side";
  EXPECT_FALSE(ann.upload->lastMessage.empty());
  // Nothing in the test writes to this text, so a match shows that the game itself filled it in.
  EXPECT_EQ(annLine.text, ann.upload->lastMessage) << "the player reads the site's word";

  // Both take the rematch: it goes on in the same round and room, and is a match of its own for the site.
  ann.round()->VoteRematch();
  bob.round()->VoteRematch();
  ASSERT_TRUE(RunUntil(
      [&] {
        // Waiting for Fighting matters as much as the match count: while the old FightOver is
        // still Ann's confirmed state, the loop below could end before its first frame.
        return ann.round()->matchesBefore() == 1 && bob.round()->matchesBefore() == 1 &&
               ann.round()->confirmed().state == framework::RoundState::Fighting;
      },
      50 * 30));
  for (int f = 0; f < 50 * 200 && !(over(ann) && over(bob)); ++f)
    online::testing::WalkInAndJab(ann, f, [this] { Frame(); });
  input.ReleaseKey("right");
  ASSERT_TRUE(over(ann) && over(bob)) << "the rematch did not end";
  // The counters run on across matches: 2 from the first fight and 2 from the rematch.
  ASSERT_TRUE(RunUntil([&] { return ann.upload->uploads + bob.upload->uploads == 4; }, 50 * 10));
  // Four uploads do not yet mean that the site has checked the second pair, so the win is awaited
  // separately.
  ASSERT_TRUE(RunUntil([&] { return site_->GetStore().Leaderboard(10)[0].winCount == 2; }, 50 * 60))
      << ann.upload->lastMessage << " / " << bob.upload->lastMessage;
  EXPECT_EQ(site_->GetStore().Leaderboard(10)[1].lossCount, 2);
  // 100 for each of the two wins.
  EXPECT_EQ(site_->GetStore().Coins(annAccount->id), 200);

  // The win's coins buy a costume in the shop; the selection screen then knows it is owned.
  auto& shop = ann.engine.activeScene()->CreateObject("Shop").AddComponent<shop::ShopAccount>();
  // The balance is empty until the shop account has received one.
  ASSERT_TRUE(RunUntil([&] { return shop.coins.has_value(); }, 300));
  EXPECT_EQ(*shop.coins, 200);
  shop.Buy("costume.vela");
  // The price is 200 - 100 = 100. An empty balance just keeps the wait going, because it is tested
  // before it is read.
  ASSERT_TRUE(RunUntil([&] { return shop.coins && *shop.coins == 100; }, 300));
  const auto* owned = ann.engine.Service<shop::OwnedItems>();
  // Asserted rather than expected, because the next check dereferences it.
  ASSERT_NE(owned, nullptr);
  EXPECT_TRUE(owned->Owns("costume.vela"));
  // The site's own record must agree with the client's view checked above, and hold the costume
  // exactly once.
  EXPECT_EQ(site_->GetStore().Purchases(annAccount->id), std::vector<std::string>{"costume.vela"});
}

}  // namespace
