// Two peers select together over the in-process link.
#include <gtest/gtest.h>

#include <functional>

#include "framework/netcode/NetcodeTestKit.h"
#include "selection/SelectionTestKit.h"
#include "selection/StockSelectionLayout.h"

using namespace selection;
using framework::GameMode;
using framework::ScreenId;
using framework::testing::Peer;
using framework::testing::TwoPeers;

namespace {

// Puts what a peer shows into one string, so that two peers can be compared. On the selection
// screen "A,0,wr|B,-1,-r" means that side 1 has A in costume 0 with the weapon and is ready, and
// side 2 has B in its default look, without a weapon and ready. On another screen it is the name
// of the screen id. Cursor positions are left out, so peers may hover over different fighters
// without failing a comparison.
std::string Snapshot(const framework::FightFramework& fw) {
  const auto* s = dynamic_cast<const CharacterSelectionScreen*>(fw.currentScreen());
  if (!s) return std::string(EnumName(fw.currentScreenId()));
  auto side = [](const framework::FighterDefinitionPtr& f, int costume, bool weapon, bool ready) {
    return framework::DisplayName(f) + "," + std::to_string(costume) + "," + (weapon ? "w" : "-") + (ready ? "r" : "-");
  };
  return side(s->player1Character, s->p1CostumeIndex, s->p1UseWeapon, s->p1IsReady) + "|" +
         side(s->player2Character, s->p2CostumeIndex, s->p2UseWeapon, s->p2IsReady) + (s->closing ? "|closing" : "");
}

struct NetworkSelection : ::testing::TestWithParam<framework::LinkSettings> {
  TwoPeers peers{GetParam()};
  // Filled by handlers attached before the session starts, so position f stands for the same frame
  // in both records.
  std::array<std::vector<std::string>, 2> frames;  // one snapshot per lockstep frame

  void SetUp() override { Prepare(selection::testing::Roster()); }
  void Prepare(const std::vector<framework::FighterDefinitionPtr>& roster) {
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers.peer(i);
      selection::testing::UseRoster(*p.fw, roster);
      selection::testing::AddTargetScreens(*p.fw);
      p.fw->screens[ScreenId::CharacterSelection] = StockSelectionScreenTemplate(
          [](StockCharacterSelectionScreen& s) { s.selectSound = framework::MakeClip("select"); });
      // The handler runs long after this loop pass, so it copies the two pointers and holds no
      // reference to locals. The array has a fixed size, so the address of each record stays put.
      auto* out = &frames[static_cast<std::size_t>(i)];
      auto* fw = p.fw;
      p.session->OnFrameRun.Subscribe([out, fw](std::int64_t, const framework::FrameInput&,
                                                const framework::FrameInput&) { out->push_back(Snapshot(*fw)); });
    }
  }
  // Looks the screen up anew on each call and gives null once the peer has left the selection;
  // callers must not follow the result after that.
  StockCharacterSelectionScreen* Screen(int peer) {
    return dynamic_cast<StockCharacterSelectionScreen*>(peers.peer(peer).fw->currentScreen());
  }
  // Steps both peers until the condition holds, for at most limit rounds. The condition is asked
  // before each round and once more at the end, so it must have no side effects, and one met in
  // the last round still counts.
  bool RunUntil(const std::function<bool()>& done, int limit = 3000) {
    for (int k = 0; k < limit && !done(); ++k) peers.Frames();
    return done();
  }
  // A failed ASSERT here ends this helper, not the calling test, which goes on with its next line.
  void Click(int peer, const std::string& name) {
    auto* o = peers.peer(peer).scene.Find(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_TRUE(o->GetComponent<ui::Button>()->Click()) << name;
  }
  // The two records agree frame by frame, as far as both have run.
  void ExpectSameFrames() {
    const auto n = std::min(frames[0].size(), frames[1].size());
    // Without this check two empty records would pass as equal.
    ASSERT_GT(n, 0u);
    for (std::size_t f = 0; f < n; ++f) ASSERT_EQ(frames[0][f], frames[1][f]) << "frame " << f;
  }
};

TEST_P(NetworkSelection, BothPeersPassTheSameStatesAndLeaveInTheSameFrame) {
  peers.StartNetworkGame();
  ASSERT_NE(Screen(0), nullptr);
  // ShowNicknames places names by side and not by device, so the host stands on side 1 on both
  // screens.
  EXPECT_EQ(peers.host().scene.Find("p1NicknameText")->GetComponent<ui::Text>()->text, "Host");
  EXPECT_EQ(peers.host().scene.Find("p2NicknameText")->GetComponent<ui::Text>()->text, "Guest");
  EXPECT_EQ(peers.guest().scene.Find("p1NicknameText")->GetComponent<ui::Text>()->text, "Host");
  // Each player plays on side 1's keys; the hint names the side they are.
  EXPECT_EQ(peers.guest().scene.Find("controlsHintText")->GetComponent<ui::Text>()->text.rfind("P2: Left Right", 0),
            0u);
  EXPECT_EQ(peers.host().scene.Find("controlsHintText")->GetComponent<ui::Text>()->text.find("J L"), std::string::npos);

  // Requests for the other side are dropped where they are made.
  Screen(0)->TrySelectCharacter(1, 2);
  Screen(1)->TrySetReady(80, 1);
  Click(0, "CharacterButton0");  // side 1 on the host
  Click(1, "CharacterButton2");  // side 2 on the guest
  EXPECT_EQ(Screen(0)->player1Character, nullptr) << "nothing changes before the session delivers";
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->player2Character && Screen(1)->player1Character; }));
  EXPECT_EQ(Screen(0)->player1Character->characterName, "A");
  EXPECT_EQ(Screen(1)->player2Character->characterName, "C");

  Click(0, "p1NextCostumeButton");
  Click(0, "p1WeaponToggle");
  Click(1, "p2ReadyButton");
  ASSERT_TRUE(RunUntil([&] { return Screen(1)->p1UseWeapon && Screen(0)->p2IsReady; }));
  Screen(1)->TrySelectCharacter(1);  // a ready side may change its fighter in a network game
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->player2Character->characterName == "B"; }));
  // Changing from C to B takes back side 2's readiness, so the guest has to confirm again before
  // the screen can close.
  EXPECT_FALSE(Screen(0)->p2IsReady);
  Click(1, "p2ReadyButton");
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->p2IsReady; }));
  Click(0, "p1ReadyButton");
  ASSERT_TRUE(RunUntil([&] {
    return peers.host().fw->currentScreenId() == ScreenId::StageSelection &&
           peers.guest().fw->currentScreenId() == ScreenId::StageSelection;
  }));
  // One peer may be some frames ahead of the other here. Running both to the later frame puts the
  // screen change into both records before they are compared.
  ASSERT_TRUE(
      peers.RunUntilFrame(std::max(peers.host().session->currentFrame(), peers.guest().session->currentFrame())));
  ExpectSameFrames();
  // Position of the first frame after the selection. If there is none, find gives the end and the
  // result is the size of the record.
  auto leftAt = [&](int i) {
    const auto& f = frames[static_cast<std::size_t>(i)];
    return std::find(f.begin(), f.end(), "StageSelection") - f.begin();
  };
  EXPECT_EQ(leftAt(0), leftAt(1));
  // The frame before the change still shows the selection screen, with closing set. B has neither
  // costumes nor a weapon, hence -1 and the dash.
  EXPECT_EQ(frames[0][static_cast<std::size_t>(leftAt(0) - 1)], "A,0,wr|B,-1,-r|closing");
  for (int i = 0; i < 2; ++i) {
    const auto& fw = *peers.peer(i).fw;
    EXPECT_EQ(framework::DisplayName(fw.config.player1), "A");
    EXPECT_EQ(framework::DisplayName(fw.config.player2), "B");
    EXPECT_TRUE(fw.config.p1UseWeapon);
    EXPECT_EQ(fw.p1CostumeIndex, 0);
    EXPECT_EQ(fw.p2CharacterIndex, 1);
    EXPECT_FALSE(peers.peer(i).session->desynchronized());
  }
}

TEST_P(NetworkSelection, DroppingWithNoFighterTakesBothBackTogether) {
  // Either device may reach the main menu first and leave the match, as the
  // game's backends do there; the other must not take that for a lost connection.
  for (int first : {0, 1}) {
    SCOPED_TRACE("first to leave: peer " + std::to_string(first));
    TwoPeers pair{GetParam()};
    std::array<std::vector<ScreenId>, 2> shown;
    for (int i = 0; i < 2; ++i) {
      Peer& p = pair.peer(i);
      selection::testing::UseRoster(*p.fw, selection::testing::Roster());
      selection::testing::AddTargetScreens(*p.fw);
      // Registered so that a wrong turn to this screen would be recorded below as an extra entry.
      p.fw->screens[ScreenId::ConnectionLost] = selection::testing::NamedScreen("ConnectionLost");
      p.fw->screens[ScreenId::CharacterSelection] = StockSelectionScreenTemplate();
      auto* backend = p.backend;
      auto* out = &shown[static_cast<std::size_t>(i)];
      p.fw->OnScreenChanging.Subscribe([backend, out](ScreenId id) {
        out->push_back(id);
        if (id == ScreenId::MainMenu) framework::LeaveMatch(*backend);
      });
    }
    pair.StartNetworkGame();
    dynamic_cast<CharacterSelectionScreen*>(pair.guest().fw->currentScreen())->TryDeselectCharacter();
    // back() needs an entry, which the change to the selection screen has supplied. The loop stops
    // as soon as one peer shows the menu, and the order of the two steps decides which one that
    // is.
    for (int k = 0; k < 3000 && shown[0].back() != ScreenId::MainMenu && shown[1].back() != ScreenId::MainMenu; ++k) {
      pair.peer(first).engine.Frame();
      pair.peer(1 - first).engine.Frame();
    }
    ASSERT_EQ(shown[static_cast<std::size_t>(first)].back(), ScreenId::MainMenu);
    // Gives the second peer time to follow, and a mistaken connection-lost screen time to appear.
    for (int k = 0; k < 200; ++k) pair.Frames();
    for (int i = 0; i < 2; ++i) {
      const auto& seen = shown[static_cast<std::size_t>(i)];
      EXPECT_EQ(seen, (std::vector<ScreenId>{ScreenId::CharacterSelection, ScreenId::MainMenu})) << "peer " << i;
      EXPECT_FALSE(pair.peer(i).session->running()) << "peer " << i;
      EXPECT_EQ(pair.peer(i).fw->gameMode, GameMode::None) << "peer " << i;
    }
  }
}

TEST_P(NetworkSelection, AConfirmForASideWithoutAFighterChangesNothingOnEitherPeer) {
  peers.StartNetworkGame();
  // Each log subscribes with its own address, so it is built in place in the array; a copy or a
  // move would leave the handler writing to the old object.
  std::array<selection::testing::SoundLog, 2> sounds{selection::testing::SoundLog(*peers.host().fw),
                                                     selection::testing::SoundLog(*peers.guest().fw)};
  Click(0, "CharacterButton0");
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->player1Character != nullptr; }));
  Click(0, "p1ReadyButton");
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->p1IsReady && Screen(1)->p1IsReady; }));
  sounds[0].Take();
  sounds[1].Take();
  // What a faulty or modified guest sends: a confirm for its side, which has no fighter.
  ASSERT_TRUE(peers.guest().session->RequestOption(2, 80));
  // Runs 80 frames past the request, to give it time to arrive over the lossy link as well.
  const auto target = peers.guest().session->currentFrame() + 80;
  ASSERT_TRUE(peers.RunUntilFrame(target));
  for (int i = 0; i < 2; ++i) {
    // Side 1 is already ready, so a confirmation accepted for side 2 would close the screen. That
    // is why the screen and closing are checked along with p2IsReady.
    EXPECT_EQ(peers.peer(i).fw->currentScreenId(), ScreenId::CharacterSelection) << "peer " << i;
    EXPECT_FALSE(Screen(i)->p2IsReady);
    EXPECT_FALSE(Screen(i)->closing);
    EXPECT_TRUE(sounds[static_cast<std::size_t>(i)].Take().empty()) << "peer " << i;
  }
  ExpectSameFrames();
}

// A poor link: the jitter is larger than the base delay, so later packets can overtake earlier
// ones. The seed is fixed so that runs draw the same random numbers.
framework::LinkSettings Lossy() {
  framework::LinkSettings s;
  s.lossRate = 0.3;
  s.reorderRate = 0.3;
  s.reorderJitterSeconds = 0.08;
  s.delaySeconds = 0.04;
  s.seed = 2024;
  return s;
}
// Only a device knows what its own player has bought: it refuses its side's
// confirmation of a locked item before asking, and the other device, which
// holds other purchases, lets the confirmation that arrives stand.
TEST_P(NetworkSelection, EachDeviceRefusesItsOwnPlayersLockedItems) {
  peers.StartNetworkGame();
  ASSERT_NE(Screen(0), nullptr);
  // Gives a price for C as a character and nothing for other items; no price means not locked.
  auto lockC = [](selection::ShopItem item, const framework::FighterDefinition& f) -> std::optional<std::int64_t> {
    if (item == selection::ShopItem::Character && f.characterName == "C") return 400;
    return std::nullopt;
  };
  Screen(0)->lockedPrice = lockC;  // the host's account has not bought C either: it must not matter for side 2
  Screen(1)->lockedPrice = lockC;
  Click(1, "CharacterButton2");
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->player2Character != nullptr; }));
  Click(1, "p2ReadyButton");
  // Read before another frame has run, since the guest's own screen refuses on the spot.
  EXPECT_EQ(Screen(1)->p2LockedLine, "Locked: buy it in the shop for 400 coins");
  peers.Frames();
  peers.Frames();
  EXPECT_FALSE(Screen(0)->p2IsReady || Screen(1)->p2IsReady) << "the refused confirmation never travels";

  Screen(1)->lockedPrice = {};  // the guest buys C
  Click(1, "p2ReadyButton");
  ASSERT_TRUE(RunUntil([&] { return Screen(0)->p2IsReady && Screen(1)->p2IsReady; }));
  EXPECT_EQ(Screen(1)->p2LockedLine, "");
}

// Each TEST_P runs once per link. The name function has to give every link a different name made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Links, NetworkSelection, ::testing::Values(framework::LinkSettings{}, Lossy()),
                         [](const auto& info) { return info.param.lossRate > 0 ? "ThirtyPercentLoss" : "Lossless"; });

TEST(NetworkSelectionRoster, EntriesThatCannotTravelAreRefused) {
  TwoPeers peers;
  std::vector<framework::FighterDefinitionPtr> roster;
  // Indices run from 0 to 84, so the roster reaches past 79, the highest index this test expects
  // to be accepted.
  for (int i = 0; i < 85; ++i) roster.push_back(selection::testing::Fighter("F" + std::to_string(i), 0, false));
  for (int i = 0; i < 2; ++i) {
    selection::testing::UseRoster(*peers.peer(i).fw, roster);
    peers.peer(i).fw->screens[ScreenId::CharacterSelection] = StockSelectionScreenTemplate();
  }
  peers.StartNetworkGame();
  auto* host = dynamic_cast<CharacterSelectionScreen*>(peers.host().fw->currentScreen());
  auto* guest = dynamic_cast<CharacterSelectionScreen*>(peers.guest().fw->currentScreen());
  // Starts once the screens are up, so the count of two covers just the two refused calls.
  engine::LogCapture log(peers.host().engine.log());
  host->TrySelectCharacter(80, 1);  // would arrive as a confirm
  host->TrySelectCharacter(84, 1);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning), 2u);
  peers.Frames(30);
  EXPECT_EQ(guest->player1Character, nullptr);
  EXPECT_FALSE(guest->p1IsReady);
  host->TrySelectCharacter(79, 1);
  for (int k = 0; k < 30; ++k) peers.Frames();
  ASSERT_NE(guest->player1Character, nullptr);
  EXPECT_EQ(guest->player1Character->characterName, "F79");
  // Out-of-range values of the other rules travel as their codes.
  host->TrySelectWeapon(3, 1);
  peers.Frames(30);
  // The flag is set although F79 has no weapon, so code that shows a weapon has to test the
  // fighter's weapon too, as ShowWeapon does.
  EXPECT_TRUE(guest->p1UseWeapon);
}

}  // namespace
