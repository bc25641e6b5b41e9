// The game's upload of a finished fight to the site, with a fight of the
// game's own content and a stub site.
#include "records/MatchResultUpload.h"

#include <gtest/gtest.h>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "httptask/testing/StubHttpTransport.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "services/testing/TestCertificates.h"
#include "startup/GameSettings.h"
#include "startup/testing/SignedInOnStubSite.h"

namespace {

// Gathers six bits per character and gives out a byte whenever eight or more are waiting. It stops
// at the first character outside the alphabet, which includes the '=' padding, and drops the bits
// left over. "TWE=" has the values 19, 22 and 4: the second character completes 77 ('M'), the
// third 97 ('a').
std::vector<std::uint8_t> FromBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) break;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    // Bits already given out stay in the upper part of the number; the cast to eight bits cuts
    // them off.
    if ((count += 6) >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
  }
  return out;
}

struct MatchResultUploadTest : ::testing::Test {
  engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = std::make_shared<httptask::testing::StubHttpTransport>();
  services::testing::TemporaryFolder folder;

  void SetUp() override {
    startup::testing::SignInAnnOnStubSite(e, stub, folder);
    // The version is fixed here because the test decodes the uploaded replay with the same string.
    framework::ReplaySettings replays;
    replays.version = "test-version";
    e.SetService(std::make_shared<framework::ReplaySettings>(replays));
  }

  // Side 1 stands still; the fight ends when the other side has beaten it. Bounded in frames.
  records::MatchResultUpload& Fight(framework::FighterInput p2) {
    auto& scene = e.CreateScene("main");
    auto& fw = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
    auto& upload = scene.CreateObject("GetSetData").AddComponent<records::MatchResultUpload>();
    const auto roster = content::FightRoster();
    fw.SetPlayer(1, roster[0]);
    fw.SetPlayer(2, roster[1]);
    framework::FightRound* round = content::BeginFight(fw, {framework::FighterInput::None, p2});
    EXPECT_NE(round, nullptr);
    // One frame at a time, so that the loop stops right when the fight is over.
    for (int i = 0; i < 30'000 && round && round->state() != framework::RoundState::FightOver; ++i) e.RunFrames(1);
    // A few more frames let the upload component notice the end and send its request before the
    // test looks at the stub.
    e.RunFrames(30);
    return upload;
  }
};

TEST_F(MatchResultUploadTest, AFightAgainstTheComputerGoesUpAsItsReplayNamingThePlayersSide) {
  // The "result" field of this answer is what lastResult must hold at the end.
  stub->handler = [](const httptask::testing::StubRequest&) {
    return httptask::testing::Ok(R"({"result":"no win","message":"The computer won: no coins this time."})");
  };
  auto& upload = Fight(framework::FighterInput::Computer);
  ASSERT_EQ(stub->requests().size(), 1u) << "one upload per fight";
  const auto& sent = *stub->requests()[0];
  EXPECT_EQ(sent.url, "https://site.example/api/match/replay");
  std::map<std::string, std::string> form;
  for (const auto& f : sent.form) form[f.name] = f.value;
  EXPECT_EQ(form["name"], "Ann");
  EXPECT_EQ(form["password"], "ann-password");
  EXPECT_EQ(form["p1"], "Ann");
  EXPECT_EQ(form["p2"], "") << "the computer's side names no account";
  const auto replay = framework::DecodeReplay(FromBase64(form["replay"]), "test-version");
  ASSERT_TRUE(replay.replay) << replay.error;
  // The sides of a replay count from 0, the players from 1: sides[1] is player 2, the computer.
  EXPECT_TRUE(replay.replay->sides[1].computer);
  EXPECT_FALSE(replay.replay->frames.empty());
  EXPECT_EQ(upload.lastResult, "no win");
}

// The fighters and the set-up are those of the test above; only the input of side 2 differs, so
// that alone decides whether a request is made.
TEST_F(MatchResultUploadTest, NothingGoesUpOfAFightBetweenTwoPlayersAtOneDevice) {
  Fight(framework::FighterInput::None);
  EXPECT_TRUE(stub->requests().empty());
}

}  // namespace
