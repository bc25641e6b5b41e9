/*
 * Checks the ladder built from a small made-up cast, then the saved progress of a story. The
 * ladder test works on definitions in memory. The progress tests go through a preferences file and
 * open it again with new Preferences objects, so what they compare has been written and read back.
 */
#include "content/selection/StoryLadder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "services/Preferences.h"

namespace content {
namespace {

// Makes new definitions on each call, so the ladder test, which compares opponents by pointer, has
// to keep one cast; the progress tests know fighters by name and can call this again.
std::vector<framework::FighterDefinitionPtr> Cast() {
  std::vector<framework::FighterDefinitionPtr> cast;
  for (const char* name : {"Vela", "Mirou", "Ombra Lin", "Brisa Kade"}) {
    auto f = std::make_shared<framework::FighterDefinition>();
    f->characterName = name;
    cast.push_back(f);
  }
  return cast;
}

TEST(StoryLadder, TheOtherFightersInTheCastsOrderEachWithItsOwnLineAndStage) {
  const auto cast = Cast();
  const auto rungs = StoryRungs(cast, cast[2]);
  ASSERT_EQ(rungs.size(), 3u);
  EXPECT_EQ(rungs[0].opponent, cast[0]);
  EXPECT_EQ(rungs[1].opponent, cast[1]);
  EXPECT_EQ(rungs[2].opponent, cast[3]);
  EXPECT_NE(rungs[0].line, rungs[1].line);
  EXPECT_NE(rungs[1].line, rungs[2].line);
  EXPECT_EQ(rungs[0].stage, "Harbor");
  EXPECT_EQ(rungs[2].stage, "Rooftop");
  // A fighter from outside the cast has no ladder.
  auto stranger = std::make_shared<framework::FighterDefinition>();
  stranger->characterName = "Stranger";
  EXPECT_TRUE(StoryRungs(cast, stranger).empty());
}

// The folder carries the running test's name, so tests do not share a file, and is emptied first
// in case an earlier run stopped before TearDown.
class StoryProgressFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("story-progress-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path file() const { return folder_ / "preferences.json"; }

 private:
  std::filesystem::path folder_;
};

TEST_F(StoryProgressFile, KeptAcrossLoadsAndClearedAsAWhole) {
  {
    services::Preferences preferences(file());
    EXPECT_FALSE(LoadStoryProgress(preferences, Cast()).has_value());
    // Rung 2 is the last one Mirou has, with three opponents counted from 0.
    ASSERT_TRUE(SaveStoryProgress(preferences, {"Mirou", 2}));
  }
  services::Preferences again(file());
  EXPECT_EQ(LoadStoryProgress(again, Cast()), (StoryProgress{"Mirou", 2}));
  ASSERT_TRUE(ClearStoryProgress(again));
  EXPECT_FALSE(services::Preferences(file()).HasKey(kStoryRungKey));
  EXPECT_FALSE(LoadStoryProgress(services::Preferences(file()), Cast()).has_value());
}

TEST_F(StoryProgressFile, WhatTheLadderCannotGoOnWithIsNoStoryAndSaysWhy) {
  // Vela's ladder has rungs 0 to 2, so -1 and 3 are the nearest values outside it.
  struct Case {
    const char* json;
    const char* warning;  // a part of it
  } cases[] = {
      {R"({"story.fighter": "Vela"})", "lacks its fighter or its rung"},
      {R"({"story.rung": 1})", "lacks its fighter or its rung"},
      {R"({"story.fighter": "Nobody", "story.rung": 0})", "'Nobody' is not in the game"},
      {R"({"story.fighter": "Vela", "story.rung": -1})", "rung -1 is not on the ladder"},
      {R"({"story.fighter": "Vela", "story.rung": 3})", "rung 3 is not on the ladder"},
      {R"({"story.fighter": "Vela", "story.rung": "two"})", "lacks its fighter or its rung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    {
      // Written by hand, because SaveStoryProgress writes both keys together and could not leave
      // one out.
      std::FILE* f = std::fopen(file().c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.json, f);
      std::fclose(f);
    }
    std::string warning;
    EXPECT_FALSE(LoadStoryProgress(services::Preferences(file()), Cast(), &warning).has_value());
    EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
  }
}

}  // namespace
}  // namespace content
