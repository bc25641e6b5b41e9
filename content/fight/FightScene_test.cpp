// The whole fight as a player sees it: side 1 walks in and jabs side 2 (held
// still by an empty script) until the jacket has gone through its stages and
// been torn off, the shirt below shows, and the fight ends in a knock-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "appearance/CharacterAura.h"
#include "appearance/CharacterSkin.h"
#include "appearance/CostumeManager.h"
#include "appearance/DestructibleClothing.h"
#include "appearance/MirrorTransform.h"
#include "appearance/StickyParticle.h"
#include "appearance/WeaponController.h"
#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/fight/FightCamera.h"
#include "content/fight/FightContent.h"
#include "content/fight/ImpactSpark.h"
#include "content/fight/RecordedFights.h"
#include "content/testing/FightSceneStart.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/fight/FighterAnimator.h"
#include "framework/fight/FighterHitBoxes.h"
#include "framework/fight/MoveSet.h"
#include "ui/UI.h"

namespace {

using appearance::DestructibleClothing;

// Each test builds its own engine on a virtual clock, so time moves with the frames the test runs
// and not with real time. The constructor sets the launch options and then registers the scenes;
// the scene's setup reads the options while it loads, so a test that wants other services, such as
// MatchRules, sets them before LoadFightAndOpenRound. No scene is loaded here.
struct FightSceneTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  FightSceneTest() {
    auto launch = std::make_shared<content::LaunchOptions>();
    launch->values["p2"] = "script";
    engine.SetService(launch);
    content::RegisterFightScenes(engine.catalog());
  }
  // Needs an active scene: the pointer is dereferenced unchecked, so a test loads the fight before
  // it calls this or one of the helpers built on it.
  engine::Scene& scene() { return *engine.activeScene(); }
  // Finds the object by its path on each call and throws when the object or its component is
  // absent, so googletest reports a failed test with the path in the message rather than a null
  // dereference. As nothing is cached, a call after a rematch finds the objects of that moment.
  template <class T>
  T& At(const std::string& path) {
    engine::GameObject* o = scene().FindByPath(path);
    if (!o || !o->GetComponent<T>()) throw std::runtime_error("nothing at " + path);
    return *o->GetComponent<T>();
  }
  framework::FighterController& Fighter(int side) {
    return At<framework::FighterController>(side == 1 ? "Player1" : "Player2");
  }
  // The weapon moves between the hands, so it is found from the fighter's root.
  appearance::WeaponController& Weapon(int side) {
    // The argument true lets the search reach inactive objects too, so a weapon that is switched
    // off is still found.
    return *scene()
                .FindByPath(side == 1 ? "Player1" : "Player2")
                ->GetComponentInChildren<appearance::WeaponController>(true);
  }
  engine::Transform& Tassel(int side) { return *Weapon(side).transform().Find("Tassel"); }
  // One frame with the key down and one with it up, so a call takes two frames and the next call
  // with the same key counts as a new press.
  void Key(const char* key) {
    engine.input().PressKey(key);
    engine.Frame();
    engine.input().ReleaseKey(key);
    engine.Frame();
  }
  // The name of the main texture on the skin's first material. The skin changes texture as life
  // falls, so this name tells which stage of damage is drawn.
  std::string SkinTexture(int side) {
    auto& skin = At<appearance::CharacterSkin>(std::string(side == 1 ? "Player1" : "Player2") + "/skinRenderer");
    return skin.skinRenderer->sharedMaterials()[0]->GetTexture("_MainTex")->name;
  }
  // Side 1 walks in when out of reach and jabs otherwise, until `done` holds.
  template <class F>
  std::vector<std::string> JabUntil(F done, const std::string& piecePath) {
    // Holds the stages in the order they appeared, without repeats in a row: readings of 100, 100,
    // 75, 75, 50 are kept as 100, 75, 50.
    std::vector<std::string> stages;
    // The limit of 400 turns ends the loop when the condition is not reached, so the caller's own
    // expectations fail instead of the test hanging. A turn is 16 frames, two in Key and 14 after
    // it.
    for (int guard = 0; guard < 400 && !done(); ++guard) {
      // A signed distance that counts on side 2 standing to the right. Above 1.05 side 1 taps
      // right to come closer, otherwise it jabs; a blow that pushes side 2 back therefore leads to
      // another step in.
      const float dx = Fighter(2).x() - Fighter(1).x();
      Key(dx > 1.05f ? "right" : "z");
      engine.RunFrames(14);
      // Read after the jab has had its frames, and before the condition is tested again, so the
      // stage that ends the loop is in the list as well.
      const std::string stage = At<DestructibleClothing>(piecePath).shownStage();
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    return stages;
  }
};

// Checks the state the other fight tests start from: who plays which side, what drives them, where
// they face, what they hold and which layer of clothing shows.
TEST_F(FightSceneTest, TheSceneHasTwoDressedFightersWithTheirWeaponsInTheLeadingHand) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(3);
  EXPECT_EQ(Fighter(1).definition->characterName, "Vela");
  EXPECT_EQ(Fighter(2).definition->characterName, "Mirou");
  EXPECT_EQ(Fighter(1).input, framework::FighterInput::Keyboard);
  EXPECT_EQ(Fighter(2).input, framework::FighterInput::Script);
  EXPECT_EQ(Fighter(1).facing, 1);
  EXPECT_EQ(Fighter(2).facing, -1);
  auto& w1 = Weapon(1);
  auto& w2 = Weapon(2);
  EXPECT_STREQ(w1.hand(), "right");
  EXPECT_STREQ(w2.hand(), "right") << "Mirou's weapon swaps hands: facing -1 takes the right";
  EXPECT_EQ(w1.weapon->localScale(), glm::vec3(1, 1, 1));
  EXPECT_TRUE(w1.gameObject().activeInHierarchy());
  EXPECT_EQ(Fighter(1).moveSet()->moves().size(), 4u) << "two stance moves and the weapon's two";
  EXPECT_EQ(
      At<appearance::CostumeManager>("Player2/CostumeManager").costumeDatas[0].renderers[0]->sharedMaterial()->name,
      "Mirou Default Jacket")
      << "different fighters keep the default look";
  EXPECT_STREQ(At<DestructibleClothing>("Player2/Outfit/Jacket").shownStage(), "100");
  // The shirt is hidden as long as the jacket covers it; the jab test below relies on this when it
  // expects the shirt to appear at stage 100.
  EXPECT_STREQ(At<DestructibleClothing>("Player2/Outfit/Shirt").shownStage(), "hidden");
  EXPECT_EQ(SkinTexture(2), "Mirou skin100");
  // The scarf is bound to the fighter's own skeleton.
  auto& scarf = At<render::SkinnedMeshRenderer>("Player1/anchor/Scarf");
  // Compares addresses, so a bone of the same name in a skeleton of the scarf's own would fail.
  EXPECT_EQ(scarf.bones[0].get(), scene().FindByPath("Player1/Hips/Spine/Chest/Neck")
                                      ? &scene().FindByPath("Player1/Hips/Spine/Chest/Neck")->transform()
                                      : nullptr);
  // Side 2 faces -1, and its tassel is mirrored along x. Side 1's tassel takes the same scale once
  // that fighter has been turned round.
  EXPECT_EQ(Tassel(2).localScale(), glm::vec3(-1, 1, 1));
}

// Two transforms stand for the same hand here: the hit box's own position, which must not follow
// the animation, and the drawn hand, where effects go. The test measures both during one jab and
// expects the spark at the second while the first stays put.
TEST_F(FightSceneTest, AJabsSparkFlashesAtTheReachingFistWhileTheHitBoxesKeepTheirPlaces) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(2);
  const engine::Transform& fist =
      scene().FindByPath("Player1/Hips/Spine/Chest/RightUpperArm/RightForearm/RightHand")->transform();
  const framework::FighterHitBoxes& boxes = *Fighter(1).hitBoxes();
  const engine::Transform* struckAt = nullptr;
  for (const auto& box : boxes.hitBoxes)
    if (box.bodyPart == framework::BodyPartFlags::rightHand) struckAt = box.position.get();
  ASSERT_NE(struckAt, nullptr);
  // Taken relative to the fighter's root, so movement of the whole fighter does not count as
  // movement of the hit box.
  const glm::vec3 restFist = struckAt->position() - Fighter(1).transform().position();
  EXPECT_EQ(boxes.GetTransform(framework::BodyPartFlags::rightHand), &fist) << "effects go on the drawn hand";

  Key("z");
  // Steps frame by frame to the first active frame of the jab. Twenty frames bound the wait, and
  // the assertion after the loop tells a jab that became active from one that ran out of time.
  for (int i = 0; i < 20 && !Fighter(1).InActiveFrames(); ++i) engine.Frame();
  ASSERT_TRUE(Fighter(1).InActiveFrames());
  engine.Frame();
  engine::GameObject* spark = scene().FindByPath("FightRoot/HitSpark");
  ASSERT_NE(spark, nullptr);
  const glm::vec3 from = Fighter(1).transform().position();
  EXPECT_GT(spark->transform().position().y - from.y, 1.25f) << "at shoulder height, where the fist is, not by the hip";
  EXPECT_GT(spark->transform().position().x - from.x, 0.6f) << "out in front, where the jab reaches";
  // The spark is expected 0.1 behind the fist along x, on the attacker's side since side 1 faces
  // +x, with a tolerance of 0.05.
  EXPECT_LT(glm::distance(spark->transform().position(), fist.position() + glm::vec3(-0.1f, 0, 0)), 0.05f);
  EXPECT_EQ(struckAt->position() - Fighter(1).transform().position(), restFist)
      << "the hit box stays where it always was";
}

// Follows the flash through a whole blow: none while walking in, one when the jab lands, at the
// struck body part, none added afterwards, and then what a restored state does to the flash of a
// second jab.
TEST_F(FightSceneTest, ABlowThatLandsFlashesOnTheBodyPartItStruck) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(2);
  auto& flash = At<content::ImpactSpark>("Player2");
  auto& sparks = At<render::ParticleSystem>("Player2/impactSpark");
  // Walks until side 2 is within 1.05, in at most 12 steps of 10 frames. No key for an attack is
  // pressed, which is why the flash count must still be 0 after it.
  for (int i = 0; i < 12 && Fighter(2).x() - Fighter(1).x() > 1.05f; ++i) {
    Key("right");
    engine.RunFrames(8);
  }
  EXPECT_EQ(flash.sparks(), 0);
  EXPECT_FALSE(sparks.isPlaying());
  // Pressed by hand rather than through Key, which would run a second frame before the test could
  // look. The loop below must stop on the very frame in which life drops, while the flash is
  // fresh.
  engine.input().PressKey("z");
  for (int i = 0; i < 20 && Fighter(2).life == 1000; ++i) {
    engine.Frame();
    engine.input().ReleaseKey("z");
  }
  ASSERT_LT(Fighter(2).life, 1000) << "the jab landed";
  EXPECT_EQ(flash.sparks(), 1);
  EXPECT_TRUE(sparks.isPlaying());
  const framework::FighterHitBoxes& boxes = *Fighter(2).hitBoxes();
  // The flash is looked for at the part side 2 reports as hit, not at a fixed part, so the check
  // holds wherever the jab lands on the body.
  const engine::Transform* struck = boxes.GetTransform(boxes.hitBodyPart());
  ASSERT_NE(struck, nullptr);
  // The offset is given for a fighter facing +x. Side 2 faces the other way, so x changes sign
  // while y and z stay.
  const glm::vec3 towardsTheBlow{-flash.offset.x, flash.offset.y, flash.offset.z};  // side 2 faces -x
  EXPECT_LT(glm::distance(sparks.transform().position(), struck->position() + towardsTheBlow), 1e-4f)
      << EnumName(boxes.hitBodyPart());
  engine.RunFrames(30);
  EXPECT_EQ(flash.sparks(), 1) << "one blow, one flash";

  // A rollback whose corrected inputs never landed the next blow puts the
  // fight back as it was: the flash goes at once, and no new one shows.
  const float before = Fighter(2).life;
  auto& round = At<framework::FightRound>("Round");
  auto saved = std::make_unique<framework::FightSnapshot>();
  // Saved after the first blow and before the second, so restoring it takes back one blow and
  // keeps the other.
  round.SaveState(*saved);
  engine.input().PressKey("z");
  for (int i = 0; i < 40 && Fighter(2).life == before; ++i) {
    engine.Frame();
    engine.input().ReleaseKey("z");
  }
  ASSERT_LT(Fighter(2).life, before) << "the second jab landed";
  ASSERT_TRUE(sparks.isPlaying());
  round.RestoreState(*saved);
  // The effects follow the fight's state when a frame runs, so one frame is needed after the
  // restore before the particles can be checked.
  engine.Frame();
  EXPECT_FALSE(sparks.isPlaying()) << "the flash of a blow taken back";
  // The count is not rolled back: it went to 1 and then 2 with the two blows. A 3 would mean that
  // the restored state had set off a flash for the first blow again.
  EXPECT_EQ(flash.sparks(), 2);
}

// One fight played in three stretches: until the jacket is gone, until half life, and until the
// knock-out. Each stretch starts from the state the last one left, so the numbers expected later
// depend on the earlier ones.
TEST_F(FightSceneTest, JabsWearTheJacketThroughItsStagesRevealTheShirtAndEndTheFight) {
  // A match of one round: the knock-out ends it.
  engine.SetService(std::make_shared<framework::MatchRules>(framework::MatchRules{.roundsToWin = 1}));
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(2);
  auto& jacket = At<DestructibleClothing>("Player2/Outfit/Jacket");
  auto& shirt = At<DestructibleClothing>("Player2/Outfit/Shirt");
  auto& aura = At<appearance::CharacterAura>("Player2/ps");

  const auto stages = JabUntil([&] { return jacket.isDestroyed; }, "Player2/Outfit/Jacket");
  EXPECT_EQ(stages, (std::vector<std::string>{"100", "75", "50", "25", "hidden"}));
  // Eight jabs at 40 damage take 320, which leaves 680 of 1000.
  EXPECT_EQ(Fighter(2).life, 1000 - 8 * 40) << "eight jabs of one point each used the jacket's budget";
  EXPECT_EQ(Fighter(1).life, 1000) << "the heal never passes full life";
  EXPECT_STREQ(shirt.shownStage(), "100");
  EXPECT_FALSE(shirt.isIndestructible);
  engine::GameObject* pieces = scene().FindByPath("FightRoot/JacketExplosion");
  ASSERT_NE(pieces, nullptr) << "the jacket's pieces fly under FightRoot";
  EXPECT_TRUE(pieces->activeSelf());
  engine::GameObject* shreds = scene().FindByPath("FightRoot/destructionParticle");
  ASSERT_NE(shreds, nullptr) << "the destruction effect sits under FightRoot";
  ASSERT_NE(shreds->GetComponent<appearance::StickyParticle>(), nullptr);
  EXPECT_EQ(shreds->GetComponent<appearance::StickyParticle>()->anchorTransform->gameObject().name(), "particleAnchor");
  // 680 of 1000 life is 68 percent and shows the skin of stage 75. The later checks find stage 50
  // at or below half life and stage 25 at zero.
  EXPECT_EQ(SkinTexture(2), "Mirou skin75");
  EXPECT_FALSE(aura.ps->isPlaying());

  // The next jabs wear the shirt; below half life the aura plays.
  JabUntil([&] { return Fighter(2).lifeRatio() <= 0.5f; }, "Player2/Outfit/Shirt");
  // From 680, five more jabs of 40 give 480, the first value at or under half. The shirt has lost
  // points by then, which shows that the wear moved on from the jacket to the layer under it.
  EXPECT_LT(shirt.currentNumHits, 6);
  EXPECT_TRUE(aura.ps->isPlaying());
  EXPECT_EQ(SkinTexture(2), "Mirou skin50");

  // At 40 a jab, 680 life lasts 17 jabs, well over the shirt's six points, so the shirt is gone
  // before the knock-out. The two frames after it let the round take up the result.
  JabUntil([&] { return Fighter(2).state() == framework::FighterState::KnockedOut; }, "Player2/Outfit/Shirt");
  engine.RunFrames(2);
  auto& round = At<framework::FightRound>("Round");
  EXPECT_EQ(round.state(), framework::RoundState::FightOver);
  EXPECT_EQ(round.winner(), 1);
  EXPECT_EQ(Fighter(2).life, 0);
  EXPECT_EQ(SkinTexture(2), "Mirou skin25");
  EXPECT_TRUE(shirt.isDestroyed) << "the shirt's six points went before the life did";
}

// Walks further than the gap between the fighters and checks the distance after every step, so a
// body that passed through and was put back at the end would still fail.
TEST_F(FightSceneTest, WalkingIntoTheOpponentStopsAtItsBody) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(2);
  // The bodies touch when their centres are apart by the sum of both half widths.
  const float minimum = Fighter(1).bodyHalfWidth + Fighter(2).bodyHalfWidth;
  for (int i = 0; i < 16; ++i) {
    Key("right");
    engine.RunFrames(8);
    ASSERT_GE(Fighter(2).x() - Fighter(1).x(), minimum - 1e-4f) << "walk " << i;
  }
  EXPECT_NEAR(Fighter(2).x() - Fighter(1).x(), minimum, 1e-3f) << "side 1 walked right up to side 2";
  EXPECT_EQ(Fighter(1).facing, 1);
  EXPECT_EQ(Fighter(2).facing, -1);
}

// Both sides must react to the swap of places, though only side 1 is moved: facing, weapon hand,
// mirrored animation and tassel all follow from the new positions within a few frames.
TEST_F(FightSceneTest, AFighterFoundPastTheOpponentTurnsBothAndMovesTheWeapons) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(2);
  // Put there rather than walked there: the bodies never pass through each other.
  Fighter(1).transform().SetLocalPosition({Fighter(2).x() + 1.0f, 0, 0});
  engine.RunFrames(2);
  ASSERT_GT(Fighter(1).x(), Fighter(2).x());
  EXPECT_EQ(Fighter(1).facing, -1);
  EXPECT_EQ(Fighter(2).facing, 1);
  // Vela holds the weapon in the right hand when facing 1 and in the left when facing -1. Mirou
  // swaps hands, so facing 1 gives the left. After the turn both therefore hold it in the left.
  EXPECT_STREQ(Weapon(1).hand(), "left");
  EXPECT_STREQ(Weapon(2).hand(), "left");
  EXPECT_TRUE(Fighter(1).animator()->IsMirrored());
  engine.RunFrames(2);
  EXPECT_EQ(Tassel(1).localScale(), glm::vec3(-1, 1, 1));
}

// Runs the same keys against the computer several times and compares a line of text per frame, so
// a difference shows at the frame where it begins and not only in the final result.
TEST_F(FightSceneTest, TheSameFightTwiceAgainstTheComputerIsTheSameFrameForFrame) {
  // Also with the sync test going back 1 and 7 frames on every step: the
  // fight is the same, and no frame differs after going back.
  auto run = [](int syncTest) {
    engine::Engine e{std::make_unique<engine::VirtualClock>(60)};
    // Without the option there is no LaunchOptions service at all, so the scene takes its
    // defaults. In both cases side 2 is the computer, as no p2 option is given.
    if (syncTest > 0) {
      auto launch = std::make_shared<content::LaunchOptions>();
      launch->values["sync-test"] = std::to_string(syncTest);
      e.SetService(launch);
    }
    content::RegisterFightScenes(e.catalog());
    content::testing::LoadFightAndOpenRound(e);
    // Starts after the round has opened, so the error count covers the 900 frames below and not
    // the loading.
    engine::LogCapture log(e.log());
    std::vector<std::string> trace;
    float closest = 1e9f, touching = 0;
    for (int i = 0; i < 900; ++i) {
      // One key for one frame out of every 20: right at frames 0, 60, 120 and z at 20, 40, 80,
      // 100. The keys depend on the frame number alone, which makes the runs comparable.
      if (i % 20 == 0) e.input().PressKey(i % 60 == 0 ? "right" : "z");
      e.Frame();
      e.input().ReleaseKey("right");
      e.input().ReleaseKey("z");
      auto* p1 = e.activeScene()->FindByPath("Player1")->GetComponent<framework::FighterController>();
      auto* p2 = e.activeScene()->FindByPath("Player2")->GetComponent<framework::FighterController>();
      closest = std::min(closest, p1->DistanceTo(*p2));
      touching = p1->bodyHalfWidth + p2->bodyHalfWidth;
      // Life, position and state of both fighters. What is not in this line, such as timers, is
      // not compared between runs directly.
      trace.push_back(engine::FormatNumber(p1->life) + " " + engine::FormatNumber(p2->life) + " " +
                      engine::FormatNumber(p1->x()) + " " + engine::FormatNumber(p2->x()) + " " +
                      std::string(EnumName(p1->state())) + " " + std::string(EnumName(p2->state())));
    }
    const auto* round = e.activeScene()->FindByPath("Round")->GetComponent<framework::FightRound>();
    EXPECT_EQ(round->syncTestMismatches(), 0) << "sync test " << syncTest;
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0u) << "sync test " << syncTest;
    if (syncTest > 0) {
      // Shows that the sync test really went back during the run; with nothing checked, zero
      // mismatches would mean nothing.
      EXPECT_GT(round->syncTestFramesChecked(), 600) << "sync test " << syncTest;
    }
    // Side 1 walks on into the computer, so that going back also goes back over bodies pushed apart.
    EXPECT_NEAR(closest, touching, 1e-3f) << "the bodies met";
    return trace;
  };
  const auto a = run(0);
  // Two plain runs must agree first. If they did not, a difference in the sync-test runs below
  // would say nothing about going back.
  EXPECT_EQ(a, run(0));
  // A fight in which nobody moved would also be the same each time, so the trace must hold more
  // than 50 different lines.
  EXPECT_GT(std::set<std::string>(a.begin(), a.end()).size(), 50u) << "the fighters did fight";
  EXPECT_EQ(a, run(1));
  EXPECT_EQ(a, run(7));
}

// Records a fight against the computer, sends it through encoding and decoding, and plays it in a
// fresh engine. Changed copies of the loaded replay then show the other results: no hashes, a
// wrong hash and an unknown fighter.
TEST_F(FightSceneTest, AFightPlaysBackFromItsReplayWithEveryHashChecked) {
  engine::Engine e{std::make_unique<engine::VirtualClock>(60)};
  content::RegisterFightScenes(e.catalog());
  content::testing::LoadFightAndOpenRound(e);
  for (int i = 0; i < 900; ++i) {
    if (i % 20 == 0) e.input().PressKey(i % 60 == 0 ? "right" : "z");
    e.Frame();
    e.input().ReleaseKey("right");
    e.input().ReleaseKey("z");
  }
  auto* round = e.activeScene()->FindByPath("Round")->GetComponent<framework::FightRound>();
  const framework::Replay recorded = round->replay();
  ASSERT_GT(recorded.frames.size(), 600u);
  ASSERT_GE(recorded.hashes.size(), 10u);
  EXPECT_EQ(recorded.sides[0].fighter, "Vela");
  EXPECT_TRUE(recorded.sides[1].computer);
  // The version passed to the decoder is the recorded one, so both sides of the exchange name the
  // same version.
  const auto loaded = framework::DecodeReplay(framework::EncodeReplay(recorded), recorded.version);
  ASSERT_TRUE(loaded.replay) << loaded.error;

  engine::Engine player{std::make_unique<engine::VirtualClock>(60)};
  const auto result = content::PlayReplay(player, *loaded.replay);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.framesPlayed, recorded.frames.size());
  EXPECT_NE(result.message.find("all " + std::to_string(recorded.hashes.size()) + " stored hashes agree"),
            std::string::npos)
      << result.message;
  // How the saved file says the fight ended, and how watching it ends, agree.
  ASSERT_TRUE(recorded.summary);
  const framework::ReplaySummary& end = *recorded.summary;
  EXPECT_EQ(result.outcome, end.end == framework::ReplayEnd::Won
                                ? content::ReplaySideName(recorded, end.winner) + " won"
                            : end.end == framework::ReplayEnd::Draw ? std::string("a draw")
                                                                    : std::string("the fight was left before its end"));

  // Without stored hashes nothing was checked, and the result says so.
  auto unhashed = *loaded.replay;
  // Playing still succeeds without hashes, so ok alone does not mean the fight was verified; the
  // message has to make the difference.
  unhashed.hashes.clear();
  engine::Engine unchecked{std::make_unique<engine::VirtualClock>(60)};
  const auto played = content::PlayReplay(unchecked, unhashed);
  EXPECT_TRUE(played.ok) << played.message;
  EXPECT_NE(played.message.find("unverified"), std::string::npos) << played.message;
  EXPECT_EQ(played.message.find("agree"), std::string::npos) << played.message;

  // A stored hash that differs stops the replay, naming the frame.
  auto tampered = *loaded.replay;
  // Flips the lowest bit of the second stored hash. The first is untouched and still agrees, so
  // the replay runs on to frame 120, where the second one belongs, and stops there.
  tampered.hashes[1].second ^= 1;
  engine::Engine again{std::make_unique<engine::VirtualClock>(60)};
  const auto stopped = content::PlayReplay(again, tampered);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.framesPlayed, 120u);
  EXPECT_NE(stopped.message.find("differs at frame 120"), std::string::npos) << stopped.message;

  auto stranger = *loaded.replay;
  // The fighter's name is looked up before anything is loaded, so the refusal leaves the engine
  // without an active scene and with no frames played.
  stranger.sides[1].fighter = "Nobody";
  engine::Engine third{std::make_unique<engine::VirtualClock>(60)};
  const auto refused = content::PlayReplay(third, stranger);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.framesPlayed, 0u);
  EXPECT_EQ(third.activeScene(), nullptr) << "nothing ran";
}

// The order matters as well as the contents: the fight scene takes entries 0 and 1 as Vela and
// Mirou, and the next test takes entry 2 as Ombra Lin.
TEST(FightRoster, HasTheFourFightersWithACostumeAndAWeaponEach) {
  const auto roster = content::FightRoster();
  ASSERT_EQ(roster.size(), 4u);
  const char* names[] = {"Vela", "Mirou", "Ombra Lin", "Brisa Kade"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(roster[i]->characterName, names[i]);
    EXPECT_EQ(roster[i]->alternativeCostumes.size(), 1u);
    EXPECT_TRUE(roster[i]->weapon);
    EXPECT_TRUE(roster[i]->model);
  }
}

// Sets up the framework by hand and calls BeginFight directly, without the scene catalog, because
// the scene there is fixed to Vela against Mirou.
TEST(FightRoster, TheSameFighterInTheSameCostumeOnBothSidesWearsTheAlternativeLookOnSideTwo) {
  engine::Engine e{std::make_unique<engine::VirtualClock>(60)};
  auto& scene = e.CreateScene("versus");
  auto& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  const auto roster = content::FightRoster();
  fw.SetPlayer(1, roster[2]);
  fw.SetPlayer(2, roster[2]);
  fw.SetCharacterIndex(1, 2);
  fw.SetCharacterIndex(2, 2);
  fw.SetCostumeIndex(1, 0);
  fw.SetCostumeIndex(2, 0);
  // Switching the weapon off leaves its object in place but inactive, and takes its two moves
  // away, so side 2 has two moves where an armed fighter has four.
  fw.SetUseWeapon(2, false);
  ASSERT_NE(content::BeginFight(fw, {framework::FighterInput::None, framework::FighterInput::None}), nullptr);
  e.RunFrames(2);
  auto jacketMaterial = [&](const char* side) {
    return scene.FindByPath(std::string(side) + "/Outfit/Jacket/clothing100")
        ->GetComponent<render::Renderer>()
        ->sharedMaterial()
        ->name;
  };
  EXPECT_EQ(jacketMaterial("Player1"), "Ombra Lin Night Jacket");
  EXPECT_EQ(jacketMaterial("Player2"), "Ombra Lin Night Jacket Alt");
  EXPECT_FALSE(scene.FindByPath("Player2")
                   ->GetComponentInChildren<appearance::WeaponController>(true)
                   ->gameObject()
                   .activeSelf());
  EXPECT_EQ(scene.FindByPath("Player2")->GetComponent<framework::MoveSet>()->moves().size(), 2u);
}

TEST(BladeTrail, StreamsFromTheHandThatHoldsTheWeaponOnEitherSide) {
  // Which hand holds the weapon follows the facing and the fighter's own
  // preference (Vela leads with the right, Mirou swaps); the trail must be in
  // that hand either way.
  struct Case {
    int side;
    const char* key;
    bool swapped;  // the preference turned the other way
    const char* hand;
  };
  // Vela holds the weapon in the right hand by default, so turning the preference gives the left.
  // Mirou on side 2 also starts with the right, and turning it gives the left. The keys differ
  // because side 1 reads the keyboard and side 2 the script's keys.
  for (const Case c : {Case{1, "c", false, "right"}, Case{1, "c", true, "left"}, Case{2, "d", true, "left"}}) {
    SCOPED_TRACE(std::to_string(c.side) + " " + c.hand);
    engine::Engine e{std::make_unique<engine::VirtualClock>(60)};
    auto launch = std::make_shared<content::LaunchOptions>();
    launch->values["p2"] = "script";
    e.SetService(launch);
    content::RegisterFightScenes(e.catalog());
    ASSERT_TRUE(content::testing::LoadFightAndOpenRound(e));
    e.RunFrames(3);
    engine::Transform& fighter = e.activeScene()->FindByPath(c.side == 1 ? "Player1" : "Player2")->transform();
    auto* weapon = fighter.gameObject().GetComponentInChildren<appearance::WeaponController>(true);
    ASSERT_TRUE(weapon);
    if (c.swapped) {
      // Changing the preference does not by itself move the weapon. Switch applies it at once, for
      // the current facing and between the two hand anchors.
      weapon->swapHand = !weapon->swapHand;
      const auto& hitBoxes = *fighter.gameObject().GetComponent<framework::FighterHitBoxes>();
      weapon->Switch(fighter.gameObject().GetComponent<framework::FighterController>()->facing,
                     *hitBoxes.weaponAnchorLeft, *hitBoxes.weaponAnchorRight);
    }
    ASSERT_STREQ(weapon->hand(), c.hand);
    e.input().PressKey(c.key);
    e.Frame();
    e.input().ReleaseKey(c.key);
    int seen = 0;
    for (int i = 0; i < 40; ++i) {
      e.Frame();
      engine::GameObject* trail = e.activeScene()->Find("BladeTrail");
      // The trail exists for part of the swing, so frames without it are skipped, and the check on
      // the count after the loop makes sure that enough frames were measured.
      if (!trail) continue;
      ++seen;
      // On the blade: near the segment from the grip out along the weapon.
      const engine::Transform& w = *weapon->weapon;
      const glm::vec3 grip = w.position(), along = w.up() * 0.75f, at = trail->transform().position();
      // The nearest point of the blade to the trail, as a share of its length: 0 at the grip, 0.5
      // halfway, 1 at the tip. The clamp keeps the point on the blade, so a trail beyond the tip
      // is measured from the tip and not from the line extended.
      const float t = std::clamp(glm::dot(at - grip, along) / glm::dot(along, along), 0.f, 1.f);
      // It may lag the swing by its first frame, spawned before that frame's pose.
      EXPECT_LT(glm::distance(at, grip + t * along), seen == 1 ? 0.25f : 0.1f)
          << "frame " << i << ": the trail is on the weapon";
    }
    EXPECT_GT(seen, 5) << "the slash showed its trail";
  }
}

}  // namespace

namespace {

// The match over, its result shows; Rematch plays the same fighters again as
// a new match, and the match that ended is one replay of its own.
TEST_F(FightSceneTest, TheResultOfAMatchOffersARematchOfTheSameFightAsANewReplay) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "rematch-replays";
  // Clears what an earlier run may have left, since the test ends by counting the replays in this
  // folder.
  std::filesystem::remove_all(folder);
  engine.SetService(std::make_shared<framework::ReplaySettings>(framework::ReplaySettings{folder, 20, "test"}));
  engine.SetService(std::make_shared<framework::MatchRules>(framework::MatchRules{.roundsToWin = 1}));
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  // A copy of the move, so the raised damage does not reach the fighter's own move set. 5000 is
  // above the full life of 1000, so one hit ends the round, and with one round to win also the
  // match.
  framework::MoveDefinition finisher = Fighter(1).moveSet()->moves().front();
  finisher.damage = 5000;
  Fighter(2).TakeHit(Fighter(1), finisher, 0);
  auto* result = scene().FindByPath("FightFramework/Battle/MatchResult");
  ASSERT_NE(result, nullptr);
  // The result comes some time after the knock-out, so the test waits for it, up to 600 frames or
  // ten seconds of virtual time.
  for (int i = 0; i < 600 && !result->activeSelf(); ++i) engine.Frame();
  ASSERT_TRUE(result->activeSelf()) << "the result follows the match's end";
  EXPECT_EQ(At<ui::Text>("FightFramework/Battle/MatchResult/winnerText").text, "Vela wins");
  EXPECT_EQ(At<ui::Text>("FightFramework/Battle/MatchResult/roundsText").text, "Vela  1 - 0  Mirou");

  ASSERT_TRUE(At<ui::Button>("FightFramework/Battle/MatchResult/rematchButton").Click());
  engine.Frame();
  // Looked up again by path after the rematch, as the fighters and the battle display below are;
  // the pointer to the old result is not used past the click.
  auto& round = At<framework::FightRound>("Round");
  EXPECT_EQ(round.round(), 1);
  EXPECT_EQ(round.wins(1), 0);
  EXPECT_EQ(round.state(), framework::RoundState::Intro);
  EXPECT_EQ(round.roundsToWin, 1) << "by the same rules";
  EXPECT_EQ(framework::DisplayName(Fighter(2).definition), "Mirou");
  EXPECT_EQ(Fighter(2).life, Fighter(2).maxLife());
  EXPECT_TRUE(Fighter(1).weapon()->gameObject().activeSelf()) << "with the same weapons";
  EXPECT_FALSE(At<ui::Panel>("FightFramework/Battle/MatchResult").visible()) << "a new battle display";
  std::size_t replays = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    replays += entry.path().extension() == ".replay";
  EXPECT_EQ(replays, 1u) << "the match that ended is saved as one replay";
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// What the fight sounds like and how the life bars follow it: every blow has
// its sound (a heavy one another, a guarded one a guard's), a blow a rollback
// takes back stops what it played, a heavy blow shakes the picture, and the
// damage just taken stays on the bar a moment before it drains.
TEST_F(FightSceneTest, EveryBlowIsHeardHeavyOnesShakeThePictureAndTheDamageTrailDrains) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  auto& fw = At<framework::FightFramework>("FightFramework");
  std::vector<std::string> sounds;
  int stops = 0;
  // Subscribed once the round has opened, so the sounds of the opening are not in the list and it
  // can be compared as a whole.
  fw.OnSoundPlayed.Subscribe([&](const framework::AudioClip& c) { sounds.push_back(c.name); });
  fw.OnSoundsStopped.Subscribe([&] { ++stops; });
  auto& round = At<framework::FightRound>("Round");
  auto saved = std::make_unique<framework::FightSnapshot>();
  round.SaveState(*saved);

  const auto& moves = Fighter(1).moveSet()->moves();
  // A copy of the first move with only its strength changed. The blow is dealt by a direct
  // TakeHit, which spares the test walking in and timing the attack.
  framework::MoveDefinition heavy = moves.front();
  heavy.strengthLevel = framework::HitStrengthLevel::Heavy;
  // The attacker's move is what the sound reads: a heavy one in progress.
  Fighter(1).SimulationStep({.attack = framework::ButtonPress::Button2});
  Fighter(2).TakeHit(Fighter(1), heavy, 0);
  engine.Frame();
  EXPECT_EQ(sounds, std::vector<std::string>{"Fight Heavy Hit"});
  const auto* camera = scene().FindComponent<content::FightCamera>();
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->shaking()) << "a heavy blow shakes the picture";
  while (Fighter(2).hitStopFrames() > 0) engine.Frame();
  // The camera looks at the hit-stop when a frame runs, so it needs one more frame after the count
  // has reached zero.
  engine.Frame();
  EXPECT_FALSE(camera->shaking()) << "for its hit-stop";

  // Taken back: the sound stops with it.
  round.RestoreState(*saved);
  engine.Frame();
  EXPECT_GE(stops, 1);

  // A guarded blow.
  sounds.clear();
  for (int i = 0; i < 30; ++i) engine.Frame();
  // Side 2 holds the guard for six steps in all before the blow, so that the guard is up when
  // TakeHit is called.
  Fighter(2).SimulationStep({.block = true});
  for (int i = 0; i < 5; ++i) Fighter(2).SimulationStep({.block = true});
  Fighter(2).TakeHit(Fighter(1), moves.front(), 0);
  engine.Frame();
  EXPECT_EQ(sounds, std::vector<std::string>{"Fight Guard"});

  // The trail: at first where the life was, then drained to it.
  for (int i = 0; i < 60; ++i) engine.Frame();
  const float before = Fighter(2).life;
  Fighter(2).TakeHit(Fighter(1), moves.front(), 0);
  engine.Frame();
  const auto& bar = At<ui::Image>("FightFramework/Battle/p2LifeBack/p2LifeBar");
  const auto& trail = At<ui::Image>("FightFramework/Battle/p2LifeBack/p2LifeTrail");
  ASSERT_LT(Fighter(2).life, before);
  // One frame after the blow the bar is at the new life while the trail is still at least one unit
  // wider.
  EXPECT_GT(trail.size.x, bar.size.x + 1) << "the life just lost shows";
  // Ends as soon as the trail has reached the bar, or after 120 frames, when the check below
  // fails.
  for (int i = 0; i < 120 && trail.size.x > bar.size.x + 1e-3f; ++i) engine.Frame();
  EXPECT_NEAR(trail.size.x, bar.size.x, 1e-3f) << "and drains away";
}

// The list shown beforehand and the move set in the fight are built by different calls. Comparing
// their descriptions in order catches a move missing from either, an extra one or a different
// order.
TEST_F(FightSceneTest, TheMovesListedBeforeTheFightAreTheMovesTheFighterFightsWith) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(3);
  // Side 1 fights with its weapon, side 2 without.
  for (int side : {1, 2}) {
    const auto* fw = framework::FightFramework::Find(scene());
    ASSERT_NE(fw, nullptr);
    std::vector<std::string> fought, listed;
    for (const auto& m : Fighter(side).moveSet()->moves()) fought.push_back(framework::DescribeMove(m));
    // The weapon setting is read from the framework for each side, so the list is made under the
    // same choice as the move set. AddVelaAgainstMirou turns it on for both sides.
    for (const auto& m : content::ListedMoves(*Fighter(side).definition, fw->GetUseWeapon(side)))
      listed.push_back(framework::DescribeMove(m));
    EXPECT_EQ(listed, fought) << "side " << side;
  }
}

}  // namespace

namespace {

// A file of format 3 holds the same fields as today's without the rules byte,
// which follows the match's rules in the header, and without the training's
// byte before the checksum.
std::vector<std::uint8_t> AsFormat3(const framework::Replay& r) {
  auto bytes = framework::EncodeReplay(r);
  // The last four bytes are the checksum, so the fifth from the end is the byte just before it. It
  // goes first because removing it does not shift the header, where the other offset is counted.
  bytes.erase(bytes.end() - 5);
  // Adds up the header's fields to reach the rules byte; names count one byte more than their
  // text. For version 1.2.3, Vela, Mirou and stage Temple it is 19 + 10 + 11 + 13 = 53. A change
  // to the header's layout has to be repeated here.
  std::size_t at = 8 + 4 + 1 + r.version.size() + 1;
  for (const auto& side : r.sides) at += 1 + side.fighter.size() + 4 + 1;
  at += 1 + r.stage.size() + 1 + 2 + 2 + 1;
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
  bytes[8] = 3;
  // The checksum is taken again after all the edits, over everything but its own four bytes, and
  // written lowest byte first: 0x11223344 becomes 44 33 22 11. Without this the decoder would be
  // given a sum that belongs to the longer file.
  framework::StateHash h;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) h.Byte(bytes[i]);
  for (std::size_t i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(h.value >> (8 * i));
  return bytes;
}

TEST(OlderReplays, AFightRecordedBeforeSidestepsPlaysBackByItsOwnRulesToEveryStoredHash) {
  // Side 1 walks in and attacks the computer, by the rules before sidesteps, as a stored format-3 file has it.
  const auto fight = content::RecordOneSidedFight(1, 6000, "1.2.3", 2, framework::FightRules::BeforeSidesteps);
  // Makes sure the recording holds enough hashes for their agreement to say something about the
  // whole fight.
  ASSERT_GE(fight.replay.hashes.size(), 5u);
  const auto loaded = framework::DecodeReplay(AsFormat3(fight.replay), "1.2.3");
  ASSERT_TRUE(loaded.replay) << loaded.error;
  // The file has no rules byte, so the decoder has to supply the earlier rules from the format
  // number.
  EXPECT_EQ(loaded.replay->rules, framework::FightRules::BeforeSidesteps);
  engine::Engine player{std::make_unique<engine::VirtualClock>(60)};
  const auto played = content::PlayReplay(player, *loaded.replay);
  EXPECT_TRUE(played.ok) << played.message;
  EXPECT_NE(played.message.find("all " + std::to_string(fight.replay.hashes.size()) + " stored hashes agree"),
            std::string::npos)
      << played.message;
  // Played by today's rules the computer fights otherwise: the stored hashes would not hold.
  auto today = *loaded.replay;
  // Only the rules change, while the inputs and hashes stay as recorded. That this playback fails
  // shows that the success above came from using the recorded rules.
  today.rules = framework::kCurrentRules;
  engine::Engine other{std::make_unique<engine::VirtualClock>(60)};
  EXPECT_FALSE(content::PlayReplay(other, today).ok);
}

}  // namespace
