#include "framework/fight/Replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "framework/StateHash.h"

namespace {

using framework::DecodeReplay;
using framework::EncodeReplay;
using framework::Replay;

Replay Sample() {
  Replay r;
  r.version = "1.2.3";
  r.inputs = framework::ReplayInputs::Buttons;
  r.sides[0] = {"Vela", 0, true, false};
  r.sides[1] = {"Mirou", -1, false, true};
  r.stage = "Temple";
  r.roundsToWin = 3;
  r.roundSeconds = 99;
  r.introFrames = 60;
  r.cpuLevel = 2;
  r.seed = 0xDEADBEEF;
  r.buttonsBefore = {0x41, 0x402};
  r.clockBefore = 3;
  for (std::uint16_t i = 0; i < 130; ++i) r.frames.push_back({i, static_cast<std::uint16_t>(i * 7)});
  r.hashes = {{60, 11}, {120, 22}};
  r.summary = framework::ReplaySummary{framework::ReplayEnd::Won, 2, {1, 2}};
  return r;
}

// Where the rules byte of a file of today's format lies: after the header's
// texts and the match's rules.
std::size_t RulesOffset(const Replay& r) {
  std::size_t at = 8 + 4 + 1 + r.version.size() + 1;
  for (const auto& side : r.sides) at += 1 + side.fighter.size() + 4 + 1;
  return at + 1 + r.stage.size() + 1 + 2 + 2 + 1;
}

// Rewrites the checksum at the end, as a made-up file would carry a good one.
void Reseal(std::vector<std::uint8_t>& bytes) {
  framework::StateHash h;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) h.Byte(bytes[i]);
  for (int i = 0; i < 4; ++i)
    bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h.value >> (8 * i));
}

Replay TrainingSample() {
  Replay r = Sample();
  r.inputs = framework::ReplayInputs::Keys;
  r.training = framework::ReplayTraining{{0, 1, 7, 5}, {{1, 0x80, 0x21}, {}, {4}}};
  return r;
}

TEST(Replay, RoundTripsItsBytes) {
  for (const Replay& r : {Sample(), TrainingSample()}) {
    const auto bytes = EncodeReplay(r);
    const auto loaded = DecodeReplay(bytes, "1.2.3");
    ASSERT_TRUE(loaded.replay) << loaded.error;
    EXPECT_EQ(*loaded.replay, r);
    EXPECT_EQ(EncodeReplay(*loaded.replay), bytes);
  }
}

TEST(Replay, RefusesWhatIsNotAReplayOfThisVersion) {
  const auto good = EncodeReplay(Sample());
  auto other = Sample();
  other.version = "1.2.4";
  auto truncated = good;
  truncated.resize(good.size() - 9);
  auto corrupt = good;
  corrupt[good.size() / 2] ^= 0x40;
  // A file whose checksum is right but whose values are not: a hash past the last frame.
  auto madeUp = Sample();
  madeUp.hashes.push_back({500, 1});
  auto madeUpBytes = EncodeReplay(madeUp);
  Reseal(madeUpBytes);
  // A clock so near its end that the frames would run it over.
  auto lateClock = Sample();
  lateClock.clockBefore = std::numeric_limits<std::int64_t>::max() - 129;
  auto badFormat = good;
  badFormat[8] = 9;
  // A won fight without a winner.
  auto noWinner = Sample();
  noWinner.summary->winner = 0;
  auto noWinnerBytes = EncodeReplay(noWinner);
  // Names the terminal would obey when a listing prints them.
  auto escapingFighter = Sample();
  escapingFighter.sides[1].fighter = "Mirou\x1b[2J";
  auto escapingVersion = Sample();
  escapingVersion.version = "1.2.4\nok";
  // The format before rounds and time: its fights played by other rules, so it is refused, never misplayed.
  auto older = good;
  older[8] = 1;
  auto badRules = Sample();
  badRules.roundSeconds = 45;
  auto badRulesBytes = EncodeReplay(badRules);
  // A training setting past any choice: the settings sit after the flag, its count and two settings.
  const auto training = EncodeReplay(TrainingSample());
  const std::size_t trainingAt = EncodeReplay(Sample()).size() - 5;
  auto badSetting = training;
  badSetting[trainingAt + 3] = 8;
  Reseal(badSetting);
  auto badFlag = training;
  badFlag[trainingAt] = 2;
  Reseal(badFlag);
  auto trailing = training;
  trailing.insert(trailing.end() - 4, std::uint8_t{0});
  Reseal(trailing);
  // Rules no game has played by.
  auto unknownRules = good;
  unknownRules[RulesOffset(Sample())] = 9;
  Reseal(unknownRules);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "not a replay file"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a replay file"},
      {"other version", EncodeReplay(other), "the replay was made by version 1.2.4; this is version 1.2.3"},
      {"other format", badFormat, "the replay is in format 9; this game reads formats 2 to 4"},
      {"older format", older,
       "the replay is in format 1, from before rounds, time and hit-stop; this game reads formats 2 to 4 and would not "
       "play "
       "that fight as it was fought"},
      {"training setting past its choices", badSetting, "the replay holds values no fight can have"},
      {"training flag neither 0 nor 1", badFlag, "the replay holds values no fight can have"},
      {"bytes after the training", trailing, "the replay holds values no fight can have"},
      {"round length no match has", badRulesBytes, "the replay holds values no fight can have"},
      {"unknown fight rules", unknownRules, "the replay holds values no fight can have"},
      {"truncated", truncated, "the replay is truncated or corrupt"},
      {"just the magic", {'F', 'G', 'R', 'E', 'P', 'L', 'A', 'Y'}, "the replay is truncated"},
      {"corrupt", corrupt, "the replay is truncated or corrupt"},
      {"made up", madeUpBytes, "the replay holds values no fight can have"},
      {"clock runs over", EncodeReplay(lateClock), "the replay holds values no fight can have"},
      {"won by nobody", noWinnerBytes, "the replay holds values no fight can have"},
      {"control in a name", EncodeReplay(escapingFighter), "the replay holds values no fight can have"},
      {"control in the version", EncodeReplay(escapingVersion),
       "the replay was made by version 1.2.4\\nok; this is version 1.2.3"},
  };
  for (const auto& c : cases) {
    const auto loaded = DecodeReplay(c.bytes, "1.2.3");
    EXPECT_FALSE(loaded.replay) << c.name;
    EXPECT_EQ(loaded.error, c.error) << c.name;
  }
}

// Files saved before the fight's rules and training sessions were kept
// (format 3: the same fields without the rules byte and the training's byte)
// and before the summary existed (format 2: without its four bytes as well).
// They still read, as fights played by the rules before sidesteps; the list
// just has no winner for those of format 2.
TEST(Replay, ReadsFilesOfOlderFormats) {
  for (const std::uint8_t format : {2, 3}) {
    SCOPED_TRACE(int{format});
    Replay r = Sample();
    auto bytes = EncodeReplay(r);
    const std::ptrdiff_t cut = format == 2 ? 5 : 1;  // bytes before the checksum the format did not have
    bytes.erase(bytes.end() - 4 - cut, bytes.end() - 4);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(RulesOffset(r)));
    bytes[8] = format;
    Reseal(bytes);
    const auto loaded = DecodeReplay(bytes, "1.2.3");
    ASSERT_TRUE(loaded.replay) << loaded.error;
    if (format == 2) r.summary.reset();
    r.rules = framework::FightRules::BeforeSidesteps;
    EXPECT_EQ(*loaded.replay, r);
    // Written again it is a file of today's format that keeps those rules.
    const auto again = DecodeReplay(EncodeReplay(*loaded.replay), "1.2.3");
    ASSERT_TRUE(again.replay) << again.error;
    EXPECT_EQ(again.replay->rules, framework::FightRules::BeforeSidesteps);
    // An older file that carries the newer bytes anyway is not one the game wrote.
    auto padded = EncodeReplay(Sample());
    padded[8] = format;
    Reseal(padded);
    EXPECT_FALSE(DecodeReplay(padded, "1.2.3").replay);
  }
}

TEST(Replay, SavingKeepsTheNewestAndCommandsPack) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "replays-keep";
  std::filesystem::remove_all(folder);
  framework::ReplaySettings settings{folder, 2, "1.2.3"};
  std::string error;
  std::vector<std::filesystem::path> saved;
  for (int i = 0; i < 3; ++i) {
    auto path = framework::SaveReplay(Sample(), settings, error);
    ASSERT_TRUE(path) << error;
    saved.push_back(*path);
  }
  EXPECT_FALSE(std::filesystem::exists(saved[0])) << "the oldest goes";
  EXPECT_TRUE(std::filesystem::exists(saved[1]));
  const auto loaded = framework::LoadReplayFile(saved[2], "1.2.3");
  ASSERT_TRUE(loaded.replay) << loaded.error;
  EXPECT_EQ(*loaded.replay, Sample());
  EXPECT_FALSE(framework::LoadReplayFile(folder, "1.2.3").replay) << "a folder is no replay";
  std::filesystem::remove_all(folder);

  const framework::FighterCommands commands[] = {{},
                                                 {1, framework::ButtonPress::Button3, true, false},
                                                 {-1, framework::ButtonPress::Button4, false, true},
                                                 {.walk = -1, .grab = true},
                                                 {.walk = 1, .block = true, .sidestep = true}};
  for (const auto& c : commands) EXPECT_EQ(framework::UnpackCommands(framework::PackCommands(c)), c);
}

}  // namespace
