/*
 * Drives two test fighters with hand-made commands and checks the life, states, positions and
 * journal lines that follow. FightFixture supplies the scene and the fight, and the journal
 * records what happens to costumes, skins, weapons and clothing. Tests that check the lines of one
 * action clear the journal after their set-up, because starting a fight writes lines too. Many
 * tests step a fighter or call TakeHit directly, which isolates one rule. The sidestep tests step
 * the round instead, since they need both fighters moved, parted and struck in one go.
 */
#include <gtest/gtest.h>

#include "framework/fight/FightTestKit.h"

using namespace framework::testing;
using Lines = std::vector<std::string>;

namespace {

// Matches the word anywhere in a line, so "upperTorso" finds the lines of each piece hit there.
// The journal's order is kept, which lets callers compare whole lists.
Lines Filter(const std::string& word) {
  Lines out;
  for (const auto& l : Journal())
    if (l.find(word) != std::string::npos) out.push_back(l);
  return out;
}

// The numbers themselves are fixed here, not only their order. The samples mark the ends of each
// group: bits 3 to 8 for the arms, 9 to 14 for the legs, 16 to 24 for the custom parts. The value
// all sets 32 bits, those above custom9 included.
TEST(BodyPartFlags, BitsFollowTheBodyFromTheHeadDownThenRootAndCustomParts) {
  const std::pair<BodyPartFlags, std::uint32_t> table[] = {{BodyPartFlags::head, 1u << 0},
                                                           {BodyPartFlags::upperTorso, 1u << 1},
                                                           {BodyPartFlags::lowerTorso, 1u << 2},
                                                           {BodyPartFlags::leftUpperArm, 1u << 3},
                                                           {BodyPartFlags::rightHand, 1u << 8},
                                                           {BodyPartFlags::leftThigh, 1u << 9},
                                                           {BodyPartFlags::rightFoot, 1u << 14},
                                                           {BodyPartFlags::root, 1u << 15},
                                                           {BodyPartFlags::custom1, 1u << 16},
                                                           {BodyPartFlags::custom9, 1u << 24},
                                                           {BodyPartFlags::none, 0u},
                                                           {BodyPartFlags::all, 0xFFFFFFFFu}};
  for (auto [part, bits] : table) EXPECT_EQ(static_cast<std::uint32_t>(part), bits) << EnumName(part);
  // upperTorso is 2 and leftUpperArm is 8, so the combined value is 10. The names come out from
  // the lowest bit upwards.
  EXPECT_EQ(EnumName(BodyPartFlags::upperTorso | BodyPartFlags::leftUpperArm), "upperTorso|leftUpperArm");
  EXPECT_TRUE(SharesBodyPart(BodyPartFlags::upperTorso | BodyPartFlags::head, BodyPartFlags::head));
  EXPECT_FALSE(SharesBodyPart(BodyPartFlags::upperTorso, BodyPartFlags::lowerTorso));
  // Sharing needs a common bit, and none has no bits, so it shares nothing even with all.
  EXPECT_FALSE(SharesBodyPart(BodyPartFlags::none, BodyPartFlags::all));
}

struct ControllerTest : FightFixture, ::testing::Test {};

// The skin value is the share of life left, so "skin 1" stands for 1000 of 1000. Side 2 still has
// a weapon object; the config only leaves it inactive.
TEST_F(ControllerTest, StartPicksTheLookShowsOrHidesTheWeaponAndShowsFullLife) {
  framework.config.p1UseWeapon = true;
  framework.config.p2UseWeapon = false;
  framework.p1CharacterIndex = 0;
  framework.p2CharacterIndex = 1;
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  EXPECT_EQ(Filter("costume"), (Lines{"Player1 costume default", "Player2 costume default"}));
  EXPECT_EQ(Filter("skin"), (Lines{"Player1 skin 1", "Player2 skin 1"}));
  EXPECT_TRUE(Fighter(1).weapon()->gameObject().activeSelf());
  EXPECT_FALSE(Fighter(2).weapon()->gameObject().activeSelf()) << "side 2 fights without its weapon";
  EXPECT_EQ(Fighter(1).life, 1000);
  // Collected in hierarchy order, active objects only.
  ASSERT_EQ(Fighter(1).clothingPieces().size(), 3u);
  // This order matters beyond the list: a clean hit is offered to the pieces from the front.
  EXPECT_EQ(Fighter(1).clothingPieces()[0]->name(), "Jacket");
  EXPECT_EQ(Fighter(1).clothingPieces()[2]->name(), "Pants");
}

TEST_F(ControllerTest, SideTwoTakesTheAlternativeLookOnlyForTheSameFighterInTheSameCostume) {
  // c1 and c2 become the character indexes, k1 and k2 the costume indexes. The raw numbers are
  // compared: costume -1 against 0 counts as different, -1 against -1 as the same.
  struct Case {
    int c1, c2, k1, k2;
    const char* p2;
  };
  const Case cases[] = {{0, 0, -1, -1, "alt"},
                        {0, 0, 1, 1, "alt"},
                        {-1, -1, -1, -1, "alt"},
                        {0, 0, -1, 0, "default"},
                        {0, 1, -1, -1, "default"}};
  for (const Case& c : cases) {
    // Each case gets a fight of its own and expects two costume lines, one per side. Both sides
    // use the same definition throughout, so the indexes alone decide the look.
    FightFixture f;
    f.framework.p1CharacterIndex = c.c1;
    f.framework.p2CharacterIndex = c.c2;
    f.framework.p1CostumeIndex = c.k1;
    f.framework.p2CostumeIndex = c.k2;
    f.Start(TestFighter("Vela"), TestFighter("Vela"));
    EXPECT_EQ(Filter("costume"), (Lines{"Player1 costume default", std::string("Player2 costume ") + c.p2}))
        << c.c1 << " " << c.c2 << " " << c.k1 << " " << c.k2;
  }
}

TEST_F(ControllerTest, InactiveAppearanceObjectsAreNotCollected) {
  // A copy of the definition, so that replacing its build function does not change the one
  // TestFighter returned.
  auto vela = std::make_shared<FighterDefinition>(*TestFighter("Vela"));
  // Taken before build is replaced. The new function calls the old one through this copy; going
  // through vela->model.build would make it call itself without end.
  auto base = vela->model;
  vela->model.build = [base](engine::Scene& s) -> engine::GameObject& {
    auto& root = base.build(s);
    root.transform().Find("Chest/Jacket")->gameObject().SetActive(false);
    return root;
  };
  Start(vela, TestFighter("Mirou"));
  ASSERT_EQ(Fighter(1).clothingPieces().size(), 2u);
  EXPECT_EQ(Fighter(1).clothingPieces()[0]->name(), "Shirt");
}

TEST_F(ControllerTest, CleanHitTakesLifeThenHealsTheAttackerThenOffersThePiecesInOrder) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  // Half life leaves room for the heal to show. The hit takes 100, a quarter of it is 25, and 525
  // of 1000 gives the 0.525 in the attacker's lines.
  Fighter(1).SetLife(500);
  Journal().clear();
  MoveDefinition heavy = Jab();
  heavy.damage = 100;
  heavy.strengthLevel = HitStrengthLevel::Heavy;
  // Hit box 1 is the upper torso. The heavy level reaches the clothing as strength 3, where a
  // plain jab arrives as 1.
  EXPECT_EQ(Fighter(2).TakeHit(Fighter(1), heavy, 1), HitResult::Clean);
  // The Jacket refuses, the Shirt takes the hit, the Pants are not offered it.
  // Being hit is a facing test too.
  EXPECT_EQ(Journal(), (Lines{"Player2 switch -1 weaponAnchorLeft weaponAnchorRight", "Player2 skin 0.9",
                              "Player2 aura 0.9", "Player1 skin 0.525", "Player1 aura 0.525",
                              "Player2 Jacket upperTorso 3", "Player2 Shirt upperTorso 3"}));
  EXPECT_EQ(Fighter(2).life, 900);
  EXPECT_EQ(Fighter(1).life, 525);
  EXPECT_EQ(Fighter(2).state(), FighterState::HitStun);
}

TEST_F(ControllerTest, TheHealFollowsTheLifeTheHitActuallyTookAndNeverPassesFullLife) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  Fighter(1).SetLife(600);
  // Damage 300 against 20 life takes only 20, and a quarter of that lifts 600 to 605. A heal
  // reckoned from the damage would give 675.
  Fighter(2).SetLife(20);
  MoveDefinition big = Jab();
  big.damage = 300;
  Fighter(2).TakeHit(Fighter(1), big, 0);
  EXPECT_EQ(Fighter(2).life, 0);
  EXPECT_EQ(Fighter(1).life, 605) << "20 taken, a quarter of it healed";
  EXPECT_EQ(Fighter(2).state(), FighterState::KnockedOut);

  // Now the full 300 is taken. Its quarter, 75, would lift 995 to 1070, so the result shows the
  // cap at 1000.
  Fighter(1).SetLife(995);
  Fighter(2).SetLife(1000);
  Fighter(2).TakeHit(Fighter(1), big, 0);
  EXPECT_EQ(Fighter(1).life, 1000);
}

// The age of the guard decides between the two results: the same jab is parried by a fresh guard
// and blocked by an older one. Neither costs the defender life, so the attacker has nothing to
// heal from.
TEST_F(ControllerTest, BlockedAndParriedHitsAreNotClean) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  Fighter(2).SimulationStep({.block = true});
  Fighter(2).SimulationStep({});  // the guard is 1 step old: still fresh enough to parry
  Journal().clear();
  EXPECT_EQ(Fighter(2).TakeHit(Fighter(1), Jab(), 1), HitResult::Parried);
  EXPECT_EQ(Fighter(1).state(), FighterState::HitStun) << "the parried attacker is stunned";

  // Both stand frozen for the parry's hit-stop; a guard is taken after it.
  EXPECT_GT(Fighter(2).hitStopFrames(), 0);
  while (Fighter(2).hitStopFrames() > 0) Fighter(2).SimulationStep({});
  Fighter(2).SimulationStep({.block = true});
  // The key is released after one step, yet the guard stays up. Five steps later it is too old to
  // parry and still able to block.
  for (int i = 0; i < 5; ++i) Fighter(2).SimulationStep({});
  EXPECT_EQ(Fighter(2).TakeHit(Fighter(1), Jab(), 1), HitResult::Blocked);
  EXPECT_EQ(Fighter(2).life, 1000);
  EXPECT_EQ(Fighter(1).life, 1000);
  EXPECT_EQ(Filter("upperTorso"), Lines{}) << "no piece is offered a hit that was not clean";
  EXPECT_EQ(Filter("skin"), Lines{});
}

// The switch is called on each test, whether or not the fighter turns: the first pair stand where
// they started and still write one line each. The mirror follows the facing, on for -1 and off for
// 1.
TEST_F(ControllerTest, EveryFacingTestEndsWithTheWeaponSwitchAndSetsTheMirror) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  Journal().clear();
  Fighter(1).FacingTest();
  Fighter(2).FacingTest();
  EXPECT_EQ(Journal(), (Lines{"Player1 switch 1 weaponAnchorLeft weaponAnchorRight",
                              "Player2 switch -1 weaponAnchorLeft weaponAnchorRight"}));
  EXPECT_TRUE(Fighter(2).animator()->IsMirrored());
  EXPECT_FALSE(Fighter(1).animator()->IsMirrored());

  // Side 1 walks past side 2: both turn round.
  Fighter(1).transform().SetPosition({2.5f, 0, 0});
  Journal().clear();
  Fighter(1).FacingTest();
  Fighter(2).FacingTest();
  EXPECT_EQ(Fighter(1).facing, -1);
  EXPECT_EQ(Fighter(2).facing, 1);
  EXPECT_EQ(Filter("switch"), (Lines{"Player1 switch -1 weaponAnchorLeft weaponAnchorRight",
                                     "Player2 switch 1 weaponAnchorLeft weaponAnchorRight"}));
  EXPECT_TRUE(Fighter(1).animator()->IsMirrored());
}

// Here the weapon is missing altogether, unlike one the config switches off, which exists as an
// inactive object. weapon() is null, and ten frames of the fight have to pass without a switch.
TEST_F(ControllerTest, AFighterWithoutWeaponMakesNoWeaponCalls) {
  Start(TestFighter("Vela", {.weapon = false}), TestFighter("Mirou", {.weapon = false}));
  engine.RunFrames(10);
  EXPECT_EQ(Filter("switch"), Lines{});
  EXPECT_EQ(Fighter(1).weapon(), nullptr);
}

TEST_F(ControllerTest, AMoveEffectThatFollowsABodyPartGetsAStickyAttachmentWithTheMirroredOffset) {
  struct Attached {
    std::string effect, anchor;
    glm::vec3 offset;
  };
  // The hook below records each request as names and an offset, so the checks need no access to
  // the attachment itself.
  std::vector<Attached> attached;
  FightSetup setup{FighterInput::None, FighterInput::None};
  setup.attachStickyParticle = [&](engine::GameObject& e, engine::Transform& a, glm::vec3 o) {
    attached.push_back({e.name(), a.gameObject().name(), o});
  };
  MoveDefinition jab = Jab();
  const engine::ObjectTemplate spark{"Spark",
                                     [](engine::Scene& s) -> engine::GameObject& { return s.CreateObject("Spark"); }};
  // The two effects differ in the second field, which asks to follow the body part. Each jab
  // should therefore give two objects but one attachment. The last field is the duration in
  // seconds.
  jab.particleEffects = {{spark, true, BodyPartFlags::head, {0.25f, 0.1f, 0.05f}, 0.5},
                         {spark, false, BodyPartFlags::upperTorso, {0, 0, 0}, 0.5}};
  ModelOptions options;
  options.stances = {Stance{"Combat", {jab}}};
  framework.config.player1 = TestFighter("Vela", options);
  framework.config.player2 = TestFighter("Mirou", options);
  ASSERT_NE(StartFightRound(framework, setup), nullptr);
  engine.Frame();

  // Both sides throw the same jab, so that the two facings show both signs of the x offset.
  for (int side : {1, 2}) {
    Fighter(side).SimulationStep({.attack = ButtonPress::Button1});
    // The press starts the move at frame 0, and startUpFrames + 1 further steps carry it past its
    // start-up, where the effects appear.
    for (int i = 0; i < jab.startUpFrames + 1; ++i) Fighter(side).SimulationStep({});
  }
  // An assertion that stops the test, because the lines after it index into the list.
  ASSERT_EQ(attached.size(), 2u) << "only the effect that asks to follow is attached";
  EXPECT_EQ(attached[0].anchor, "Head");
  EXPECT_EQ(attached[0].offset, glm::vec3(-0.25f, 0.1f, 0.05f)) << "facing 1 negates x";
  EXPECT_EQ(attached[1].offset, glm::vec3(0.25f, 0.1f, 0.05f)) << "facing -1 keeps x";
  engine::GameObject& root = framework.fightRoot();
  // Two effects for each of two fighters make four objects, whether they are attached or not.
  EXPECT_EQ(root.transform().childCount(), 4u) << "the effects are placed under FightRoot";
  EXPECT_EQ(framework.spawnedObjects().size(), 4u);
  // Collects addresses, not names, so the later comparison can tell a reused object from a new one
  // that looks the same.
  auto activeEffects = [&] {
    std::vector<engine::GameObject*> shown;
    for (std::size_t i = 0; i < root.transform().childCount(); ++i)
      if (auto& o = root.transform().GetChild(i).gameObject(); o.activeSelf()) shown.push_back(&o);
    return shown;
  };
  const auto first = activeEffects();
  // Just over the 0.5 seconds given to each effect.
  engine.RunSeconds(0.6);
  EXPECT_TRUE(activeEffects().empty()) << "effects are switched off after their duration";

  // The next hit takes the same objects again, attached again with the same offsets.
  attached.clear();
  for (int side : {1, 2}) {
    // Lets the rest of the first jab pass, so that the next press starts a new move and not one
    // left waiting in the buffer.
    for (int i = 0; i < jab.recoveryFrames + jab.activeFrames; ++i) Fighter(side).SimulationStep({});
    Fighter(side).SimulationStep({.attack = ButtonPress::Button1});
    for (int i = 0; i < jab.startUpFrames + 1; ++i) Fighter(side).SimulationStep({});
  }
  EXPECT_EQ(root.transform().childCount(), 4u) << "no new effect objects";
  EXPECT_EQ(activeEffects(), first);
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[0].anchor, "Head");
  EXPECT_EQ(attached[0].offset, glm::vec3(-0.25f, 0.1f, 0.05f));
  EXPECT_EQ(framework.spawnedObjects().size(), 4u);
  // Each fighter has its own pool, so the count is 2 here and not the 4 objects of the scene.
  EXPECT_EQ(Fighter(1).pooledEffectCount(), 2u);
}

TEST_F(ControllerTest, AMoveStrikesTheNearestHitBoxInRangeAndOnlyOncePerMove) {
  FightSetup setup{FighterInput::None, FighterInput::None};
  // Close enough for the jab to reach. At the default distance it would meet nothing.
  setup.startDistance = 0.9f;
  framework.config.player1 = TestFighter("Vela");
  framework.config.player2 = TestFighter("Mirou");
  StartFightRound(framework, setup);
  engine.Frame();
  Journal().clear();
  // Side 1 is stepped alone and ResolveAttack is called by hand after each step, taking the place
  // of the round. The attacker is frozen by its own hit too, so the loop has to be longer than the
  // move.
  auto& f1 = Fighter(1);
  f1.SimulationStep({.attack = ButtonPress::Button1});
  // The move's frames and the hit-stop of the blow it lands.
  for (int i = 0; i < Jab().totalFrames() + FighterController::HitStopFor(Jab(), HitResult::Clean); ++i) {
    f1.SimulationStep({});
    f1.ResolveAttack();
  }
  // One jab takes 40 of 1000. A second strike within the same move would leave 920.
  EXPECT_EQ(Fighter(2).life, 960);
  EXPECT_EQ(Fighter(2).hitBoxes()->hitBodyPart(), BodyPartFlags::upperTorso);
  EXPECT_EQ(Filter("Jacket"), Lines{"Player2 Jacket upperTorso 1"});
  EXPECT_EQ(f1.state(), FighterState::Idle);
}

}  // namespace

namespace {

TEST_F(ControllerTest, OverlappingBodiesArePushedApartAndAnEdgeSendsTheOtherTheWholeWay) {
  Start(TestFighter("A"), TestFighter("B"));
  FighterController& a = Fighter(1);
  FighterController& b = Fighter(2);
  // The distance between the centres at which the two bodies just touch.
  const float min = a.bodyHalfWidth + b.bodyHalfWidth;
  const float edge = a.stageHalfWidth;
  struct Case {
    const char* name;
    float xa, xb;
    int facingA;
    float wantA, wantB;
  };
  // Away from the edges the middle between the two is kept: 0.3 and 0.1 have their middle at 0.2,
  // and each ends min / 2 from it. At an edge one fighter cannot give way, so it keeps or takes
  // the edge and the other ends the whole of min from it.
  const Case cases[] = {
      {"apart already", -1.0f, 1.0f, 1, -1.0f, 1.0f},
      {"overlapping: each half the way", -0.1f, 0.1f, 1, -min / 2, min / 2},
      {"overlapping the other way round", 0.3f, 0.1f, -1, 0.2f + min / 2, 0.2f - min / 2},
      {"on one spot: apart by the facing", 0.5f, 0.5f, -1, 0.5f + min / 2, 0.5f - min / 2},
      {"against the left edge", -edge, -edge + 0.1f, 1, -edge, -edge + min},
      {"against the right edge", edge - 0.1f, edge, 1, edge - min, edge},
  };
  for (const Case& c : cases) {
    a.transform().SetLocalPosition({c.xa, 0, 0});
    b.transform().SetLocalPosition({c.xb, 0, 0});
    // Decides the direction only when both stand on one spot. Facing -1 places the other on the
    // left, so a goes right, to 0.5 + min / 2.
    a.facing = c.facingA;
    FighterController::PushApart(a, b);
    EXPECT_NEAR(a.x(), c.wantA, 1e-5f) << c.name;
    EXPECT_NEAR(b.x(), c.wantB, 1e-5f) << c.name;
  }
}

}  // namespace

namespace {

struct WeightTest : FightFixture, ::testing::Test {
  // A jab in all but its strength, so that differences in the results come from the level alone.
  MoveDefinition Move(HitStrengthLevel level) {
    MoveDefinition m = Jab();
    m.strengthLevel = level;
    return m;
  }
  // Steps a fighter until it is free to act again (bounded, so that a fault fails instead of hanging).
  void UntilFree(FighterController& f) {
    // Waits out hit-stop and hit-stun only; a fighter that is blocking or attacking counts as done
    // at once.
    for (int i = 0; i < 200 && (f.hitStopFrames() > 0 || f.state() == FighterState::HitStun); ++i) f.SimulationStep({});
  }
};

TEST_F(WeightTest, ALandedHitFreezesBothLongerForStrongerMovesAndABlockPushesBackAndHoldsTheGuard) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  // Starting from 0 means that even the weak level must freeze the fight for at least one step.
  int previous = 0;
  for (HitStrengthLevel level : {HitStrengthLevel::Weak, HitStrengthLevel::Medium, HitStrengthLevel::Heavy}) {
    SCOPED_TRACE(std::string(EnumName(level)));
    // The hit of the previous level leaves side 2 reeling, and each level should meet a fighter in
    // the same condition.
    UntilFree(Fighter(2));
    Fighter(2).TakeHit(Fighter(1), Move(level), 0);
    const int stop = Fighter(2).hitStopFrames();
    EXPECT_GT(stop, previous) << "a stronger move stops the fight longer";
    EXPECT_EQ(Fighter(1).hitStopFrames(), stop) << "both fighters are frozen";
    previous = stop;
    const int frame = Fighter(2).stateFrame();
    const float x = Fighter(2).x();
    // A walk is commanded throughout the freeze, so an unchanged x shows that the command has no
    // effect and not merely that none was given.
    for (int i = 0; i < stop; ++i) Fighter(2).SimulationStep({.walk = 1});
    EXPECT_EQ(Fighter(2).stateFrame(), frame) << "nothing moves in the hit-stop";
    EXPECT_EQ(Fighter(2).x(), x);
    Fighter(2).SimulationStep({});
    EXPECT_EQ(Fighter(2).stateFrame(), frame + 1) << "and the fight goes on after it";
    Fighter(1).SimulationStep({});  // the attacker's own freeze runs out too
    while (Fighter(1).hitStopFrames() > 0) Fighter(1).SimulationStep({});
  }

  // A guard held almost to its end meets a blow: the block-stun keeps it up past its time, key or no key.
  UntilFree(Fighter(2));
  Fighter(2).SimulationStep({.block = true});
  // With the press before it, this makes blockFrames - 1 steps of guarding. The guard is about to
  // run out by itself and is too old for a parry.
  for (int i = 0; i < Fighter(2).blockFrames - 2; ++i) Fighter(2).SimulationStep({.block = true});
  const float before = Fighter(2).x();
  EXPECT_EQ(Fighter(2).TakeHit(Fighter(1), Move(HitStrengthLevel::Heavy), 0), HitResult::Blocked);
  // Side 2 stands on the right, so being pushed back means a larger x.
  EXPECT_GT(Fighter(2).x(), before) << "the blocked blow pushes the defender back";
  EXPECT_GT(Fighter(2).hitStopFrames(), 0) << "a blocked blow stops the fight too, shorter";
  EXPECT_LT(Fighter(2).hitStopFrames(), FighterController::HitStopFor(Move(HitStrengthLevel::Heavy), HitResult::Clean));
  while (Fighter(2).hitStopFrames() > 0) Fighter(2).SimulationStep({});
  // The guard's own time would end within these five steps, so what still holds it up is the
  // block-stun. The key has not been pressed since the blow.
  for (int i = 0; i < 5; ++i) Fighter(2).SimulationStep({});
  EXPECT_EQ(Fighter(2).state(), FighterState::Blocking) << "held by the block-stun";
  for (int i = 0; i < 10; ++i) Fighter(2).SimulationStep({});
  EXPECT_EQ(Fighter(2).state(), FighterState::Idle) << "then let go";
}

// A press made while the fighter is still busy comes out on its first free
// step, when it was made at most inputBufferFrames steps before; an older one is gone.
TEST(InputBuffer, APressJustBeforeTheFighterIsFreeComesOutOnItsFirstFreeStep) {
  // The leads lie on both sides of the buffer's limit, which is read from the fighter further
  // down, so the test still holds if the limit is changed.
  for (int lead : {1, 3, 6, 7, 9}) {
    SCOPED_TRACE("pressed " + std::to_string(lead) + " steps before the first free step");
    FightFixture f;
    f.Start(TestFighter("Vela"), TestFighter("Mirou"));  // out of reach: nothing lands
    FighterController& vela = f.Fighter(1);
    vela.SimulationStep({.attack = ButtonPress::Button1});
    const int freeStep = Jab().totalFrames() + 2;  // the move's steps, then the step that ends it
    // The press above was step 1, so the count goes on from 2. The second press falls lead steps
    // before the last pass, and the state is read right after that pass.
    for (int step = 2; step <= freeStep; ++step)
      vela.SimulationStep(step == freeStep - lead ? FighterCommands{.attack = ButtonPress::Button1}
                                                  : FighterCommands{});
    // The limit itself still counts: with a buffer of 6 steps, say, a lead of 6 comes out and a
    // lead of 7 is lost.
    const bool kept = lead <= vela.inputBufferFrames;
    EXPECT_EQ(vela.state(), kept ? FighterState::Attacking : FighterState::Idle);
    if (kept) {
      EXPECT_EQ(vela.stateFrame(), 0) << "the move starts on the first free step, not later";
    }
  }
}

TEST_F(WeightTest, TheComboCountsOnlyHitsOnAReelingFighterAndEndsWhenItRecovers) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  for (int hit = 1; hit <= 3; ++hit) {
    Fighter(2).TakeHit(Fighter(1), Jab(), 0);
    // The count is kept on the attacker, although the hits are recorded through the defender's
    // TakeHit.
    EXPECT_EQ(Fighter(1).comboHits(), hit);
    for (int i = 0; i < 8; ++i) Fighter(2).SimulationStep({});  // still reeling
    ASSERT_EQ(Fighter(2).state(), FighterState::HitStun);
  }
  // Side 1 is not stepped in this test, so its count falls to 0 through the other's recovery and
  // not through a step of its own.
  UntilFree(Fighter(2));
  EXPECT_EQ(Fighter(1).comboHits(), 0) << "the combo ends as the other recovers";
  Fighter(2).TakeHit(Fighter(1), Jab(), 0);
  EXPECT_EQ(Fighter(1).comboHits(), 1) << "a hit on a fighter that recovered starts again";
}

TEST_F(WeightTest, AHitDuringTheOthersStartUpIsACounterHitThatDoesMore) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  Fighter(2).TakeHit(Fighter(1), Jab(), 0);
  EXPECT_EQ(Fighter(2).life, 1000 - 40);
  EXPECT_FALSE(Fighter(2).lastHitWasCounter());
  // A reeling fighter would not begin its move on the press, and the start-up checked below would
  // not be reached.
  UntilFree(Fighter(2));
  Fighter(2).SimulationStep({.attack = ButtonPress::Button1});
  ASSERT_TRUE(Fighter(2).InStartUp());
  Fighter(2).TakeHit(Fighter(1), Jab(), 0);
  EXPECT_TRUE(Fighter(2).lastHitWasCounter());
  // counterHitDamage is a factor on the damage. The first jab took its plain 40; with a factor of
  // 1.5, say, the second would take 60 and leave 900.
  EXPECT_EQ(Fighter(2).life, 1000 - 40 - 40 * Fighter(2).counterHitDamage);
  EXPECT_EQ(Fighter(2).lastHitTaken(), HitResult::Clean) << "a counter hit is a clean hit, with its heal";
}

TEST_F(WeightTest, AKnockedOutBodyAtAnEndOfTheStageLiesWhollyInsideIt) {
  Start(TestFighter("Vela"), TestFighter("Mirou"));
  Fighter(1).transform().SetPosition({1.0f, 0, 0});
  Fighter(2).transform().SetPosition({3.9f, 0, 0});
  Fighter(2).FacingTest();
  ASSERT_EQ(Fighter(2).facing, -1) << "it faces the other, its back to the end wall";
  MoveDefinition finisher = Jab();
  // More than a full life, so a single hit is a knockout.
  finisher.damage = 5000;
  Fighter(2).TakeHit(Fighter(1), finisher, 0);
  ASSERT_EQ(Fighter(2).state(), FighterState::KnockedOut);
  for (int i = 0; i < 60; ++i) Fighter(2).SimulationStep({});
  // The body lies behind the fighter, here to the right, so its far end is at x + knockDownLength.
  // The small allowance is for rounding in the floats.
  EXPECT_LE(Fighter(2).x() + Fighter(2).knockDownLength, Fighter(2).stageHalfWidth + 1e-4f);
}

}  // namespace

namespace {

struct ThrowTest : FightFixture, ::testing::Test {
  // 0.9 is within reach of a throw; the test of a missed throw passes 2.5.
  void StartClose(float distance = 0.9f) {
    FightSetup setup{FighterInput::None, FighterInput::None};
    setup.startDistance = distance;
    Start(TestFighter("Vela"), TestFighter("Mirou"), setup);
  }
  // Steps both fighters, side 1 first, as the round does.
  void Step(const FighterCommands& c1 = {}, const FighterCommands& c2 = {}, int times = 1) {
    for (int i = 0; i < times; ++i) {
      Fighter(1).SimulationStep(c1);
      Fighter(2).SimulationStep(c2);
    }
  }
};

// Both passes are the same up to the hold, and then differ in one press. The guard key is held all
// the way into the hold, to show that it makes no difference.
TEST_F(ThrowTest, AThrowBeatsAGuardAtCloseRangeAndTheHeldFighterCanEscapeInItsWindow) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escaped" : "thrown");
    StartClose();
    Step({}, {.block = true});
    ASSERT_EQ(Fighter(2).state(), FighterState::Blocking);
    Step({.grab = true}, {.block = true});
    // The press begins the throw, and it takes hold after its start-up steps.
    Step({}, {.block = true}, Fighter(1).grabStartUpFrames);
    ASSERT_EQ(Fighter(2).state(), FighterState::Held) << "the guard does not stop a throw";
    if (escape) {
      // The held fighter escapes with its own grab key, on the first step after being caught. Both
      // are free at once, and the attempt is noted as a blocked hit.
      Step({}, {.grab = true});
      EXPECT_EQ(Fighter(2).state(), FighterState::Idle);
      EXPECT_EQ(Fighter(1).state(), FighterState::Idle);
      EXPECT_EQ(Fighter(2).life, 1000) << "an escaped throw does no harm";
      EXPECT_EQ(Fighter(2).lastHitTaken(), HitResult::Blocked);
    } else {
      // No key is pressed for the whole window, so the throw goes through when it closes.
      Step({}, {}, Fighter(1).grabEscapeFrames);
      EXPECT_EQ(Fighter(2).life, 1000 - Fighter(1).throwDamage);
      EXPECT_EQ(Fighter(2).state(), FighterState::HitStun);
      EXPECT_EQ(Fighter(2).lastHitTaken(), HitResult::Clean);
    }
    // Both passes share one fixture, so the fighters and the round are removed, and a frame is
    // run, before StartClose builds the next pair.
    scene.Destroy(Fighter(1).gameObject());
    scene.Destroy(Fighter(2).gameObject());
    scene.Destroy(*scene.FindByPath("Round"));
    engine.Frame();
  }
}

TEST_F(ThrowTest, AThrowOutOfReachMissesAndRecovers) {
  StartClose(2.5f);
  Step({.grab = true});
  // The start-up ends with nobody in reach. That counts as a whiff, and the thrower has to sit out
  // its recovery before it is idle again.
  Step({}, {}, Fighter(1).grabStartUpFrames);
  EXPECT_EQ(Fighter(2).state(), FighterState::Idle);
  EXPECT_EQ(Fighter(1).whiffs(), 1);
  EXPECT_EQ(Fighter(1).state(), FighterState::Throwing) << "still recovering";
  Step({}, {}, Fighter(1).grabRecoveryFrames);
  EXPECT_EQ(Fighter(1).state(), FighterState::Idle);
}

TEST_F(ThrowTest, AThrowWhileSteppingAwayChangesSidesAndTheWeaponsChangeHands) {
  StartClose();
  const float x1 = Fighter(1).x(), x2 = Fighter(2).x();
  Step({.walk = -1, .grab = true});  // side 1 stands on the left: -1 is away from the other
  // Start-up and escape window together: the throw, and the change of sides with it, comes at the
  // end of the window.
  Step({}, {}, Fighter(1).grabStartUpFrames + Fighter(1).grabEscapeFrames);
  ASSERT_EQ(Fighter(2).life, 1000 - Fighter(1).throwDamage);
  EXPECT_GT(Fighter(1).x(), Fighter(2).x()) << "the thrower is on the other side now";
  // Each ends near the other's old place. They started 0.9 apart, so the allowance of 0.5 is too
  // small to let a pair that stayed put pass.
  EXPECT_NEAR(Fighter(1).x(), x2, 0.5f);
  EXPECT_NEAR(Fighter(2).x(), x1, 0.5f);
  while (Fighter(1).hitStopFrames() > 0) Step();  // the throw's hit-stop
  // The turn comes with the first step after the hit-stop. Emptying the journal just before it
  // leaves that step's switches alone in the list.
  Journal().clear();
  Step();
  EXPECT_EQ(Fighter(1).facing, -1);
  EXPECT_EQ(Fighter(2).facing, 1);
  EXPECT_EQ(Filter("switch"), (Lines{"Player1 switch -1 weaponAnchorLeft weaponAnchorRight",
                                     "Player2 switch 1 weaponAnchorLeft weaponAnchorRight"}))
      << "each weapon goes to the hand of its new facing";
}

}  // namespace

namespace {

// The round steps both fighters, pushes them apart and lands their strikes, as a fight does.
struct SidestepFight : FightFixture {
  FightRound* round = nullptr;
  explicit SidestepFight(float distance = 0.9f) {
    FightSetup setup{FighterInput::None, FighterInput::None};
    setup.startDistance = distance;
    // A knockout in the first round then leads to a second one, which the test of the return to
    // the line waits for.
    setup.roundsToWin = 2;
    MoveDefinition slow = Named("Haymaker", ButtonPress::Button2);
    // Slow enough that a fighter who has just begun a sidestep is off the line before the blow
    // falls.
    slow.startUpFrames = 6;
    round = &Start(TestFighter("Vela", {.stances = {Stance{"Combat", {Jab(), slow}}}}), TestFighter("Mirou"), setup);
  }
  void Step(const FighterCommands& c1 = {}, const FighterCommands& c2 = {}, int times = 1) {
    for (int i = 0; i < times; ++i) round->Step(c1, c2);
  }
};

TEST(Sidestep, AStraightAttackAimedDownTheLineMissesAFighterOffIt) {
  struct Case {
    const char* name;
    ButtonPress attack;
    int attackAfter;  // steps after side 2's press, or -1 when side 2 stands
    bool out;         // side 2 steps out of the screen (with its guard key)
    bool lands;
  };
  // A miss depends on where the other stands when the blow falls, not when it is thrown. The slow
  // blow misses even when thrown at the start of the sidestep. A jab thrown at that moment still
  // lands, while one thrown two steps later misses.
  const Case cases[] = {
      {"standing", ButtonPress::Button1, -1, false, true},
      {"a slow blow thrown as the sidestep starts", ButtonPress::Button2, 0, false, false},
      {"the same, stepping out of the screen", ButtonPress::Button2, 0, true, false},
      {"a jab thrown into its start-up", ButtonPress::Button1, 0, false, true},
      {"a jab aimed before it moves", ButtonPress::Button1, 2, false, false},
  };
  for (const Case& c : cases) {
    SidestepFight fight;
    FighterController& attacker = fight.Fighter(1);
    FighterController& dodger = fight.Fighter(2);
    if (c.attackAfter >= 0) {
      // The guard key held with the sidestep key chooses the way out of the screen, towards
      // negative z. Without it the fighter goes into the screen.
      fight.Step({}, {.block = c.out, .sidestep = true});
      ASSERT_EQ(dodger.state(), FighterState::Sidestepping) << c.name;
      // With attackAfter 0 no step is run here, and the attack comes on the step right after the
      // sidestep's first.
      fight.Step({}, {.block = c.out}, c.attackAfter);
    }
    fight.Step({.attack = c.attack});
    // Enough steps for either blow to land or miss.
    fight.Step({}, {}, 12);
    EXPECT_EQ(dodger.life < 1000, c.lands) << c.name;
    EXPECT_EQ(attacker.whiffs(), c.lands ? 0 : 1) << c.name;
    if (c.attackAfter >= 0 && !c.lands) {
      // A fighter that is missed completes its sidestep, so it ends the full distance off the
      // line.
      EXPECT_NEAR(dodger.z(), c.out ? -dodger.sidestepDistance : dodger.sidestepDistance, 1e-4f) << c.name;
    }
  }
}

TEST(Sidestep, AfterItTheFightersFaceEachOtherAndTheNextBlowFollowsTheLine) {
  SidestepFight fight;
  FighterController& a = fight.Fighter(1);
  FighterController& b = fight.Fighter(2);
  fight.Step({}, {.sidestep = true});
  fight.Step({}, {}, b.sidestepFrames());
  ASSERT_EQ(b.state(), FighterState::Idle);
  fight.Step();  // the turn comes with the first free step
  // Headings are pairs of x and z, so the second component is the depth of the stage.
  const glm::vec2 line = glm::normalize(glm::vec2(b.x() - a.x(), b.z() - a.z()));
  EXPECT_NEAR(glm::distance(a.heading(), line), 0, 1e-5f);
  EXPECT_NEAR(glm::distance(b.heading(), -line), 0, 1e-5f);
  // The facing is only a sign along x. A sidestep changes the depth and not who stands on the
  // left, so it stays as it was while the heading turns.
  EXPECT_EQ(a.facing, 1);
  EXPECT_EQ(b.facing, -1);
  // The model turns with the heading: its side's axis onto the line.
  const glm::vec3 ahead = a.transform().rotation() * glm::vec3(1, 0, 0);
  EXPECT_NEAR(glm::distance(glm::vec2(ahead.x, ahead.z), line), 0, 1e-5f);
  // A jab takes 40, so at 30 life a hit shows as a knockout.
  b.SetLife(30);
  fight.Step({.attack = ButtonPress::Button1});
  fight.Step({}, {}, 6);
  EXPECT_EQ(b.state(), FighterState::KnockedOut) << "a blow aimed after the sidestep goes where the other stands";
  // The next round puts both back on the line, facing along it.
  for (int i = 0; i < 300 && fight.round->round() == 1; ++i) fight.Step();
  ASSERT_EQ(fight.round->round(), 2);
  EXPECT_EQ(a.z(), 0);
  EXPECT_EQ(b.z(), 0);
  // Exactly along the line again, and that is the case in which HashSnapshot leaves the heading
  // out.
  EXPECT_EQ(a.heading(), glm::vec2(1, 0));
  EXPECT_EQ(b.heading(), glm::vec2(-1, 0));
}

TEST(Sidestep, WalkingPastAFighterOffTheLineChangesSidesAndTheWeaponsChangeHands) {
  SidestepFight fight;
  FighterController& a = fight.Fighter(1);
  FighterController& b = fight.Fighter(2);
  fight.Step({}, {.sidestep = true});
  fight.Step({}, {}, b.sidestepFrames());
  Journal().clear();
  // Stops at 60 steps even if the walk gets nowhere; the check after it then fails instead of the
  // test hanging.
  for (int i = 0; i < 60 && a.x() < b.x() + 0.5f; ++i) fight.Step({.walk = 1});
  EXPECT_GT(a.x(), b.x() + 0.5f) << "off the line, the bodies do not meet";
  EXPECT_EQ(a.facing, -1);
  EXPECT_EQ(b.facing, 1);
  EXPECT_TRUE(a.animator()->IsMirrored());
  EXPECT_FALSE(b.animator()->IsMirrored());
  // Each weapon went to the hand of its new facing when the sides changed, and stays there.
  const Lines switches = Filter("switch");
  ASSERT_FALSE(switches.empty());
  // Side 2 is stepped after side 1, so its line comes last. The line of side 1 can stand anywhere
  // before it, which is why it is searched for.
  EXPECT_EQ(switches.back(), "Player2 switch 1 weaponAnchorLeft weaponAnchorRight");
  EXPECT_NE(std::find(switches.begin(), switches.end(), "Player1 switch -1 weaponAnchorLeft weaponAnchorRight"),
            switches.end());
  // Walking on along the screen, never out of the stage.
  for (int i = 0; i < 400; ++i) fight.Step({.walk = 1});
  // The walk is given along the screen and not relative to the facing: 1 still means to the right,
  // although this fighter now faces left.
  EXPECT_EQ(a.x(), a.stageHalfWidth);
  // Repeated sidesteps go the same way into the screen, and the depth of the stage is their limit.
  for (int i = 0; i < 20; ++i) fight.Step({}, {.sidestep = true});
  EXPECT_LE(b.z(), b.stageHalfDepth);
}

}  // namespace

namespace {

TEST(Sidestep, AKnockedOutBodyOffTheLineEndsInsideTheStagesDepth) {
  SidestepFight fight;
  FighterController& a = fight.Fighter(1);
  FighterController& b = fight.Fighter(2);
  for (int i = 0; i < 2; ++i) {
    // Each pass presses once and then waits for the sidestep to finish, so that the second starts
    // from a free fighter.
    fight.Step({}, {.sidestep = true});
    fight.Step({}, {}, b.sidestepFrames());
  }
  ASSERT_EQ(b.z(), b.stageHalfDepth) << "two sidesteps in reach the stage's back";
  // TakeHit is called directly, so the knockout does not depend on whether a blow would reach a
  // fighter this far off the line.
  b.SetLife(1);
  b.TakeHit(a, Jab(), 0);
  ASSERT_EQ(b.state(), FighterState::KnockedOut);
  for (int i = 0; i < 200; ++i) fight.Step();
  // The body lies behind its feet, away from the one it faced: all of it inside.
  const glm::vec2 head = glm::vec2(b.x(), b.z()) - b.heading() * b.knockDownLength;
  EXPECT_LE(std::fabs(head.y), b.stageHalfDepth + 1e-4f);
  EXPECT_LE(std::fabs(head.x), b.stageHalfWidth + 1e-4f);
  EXPECT_LT(b.z(), b.stageHalfDepth) << "it slid in from the back";
}

}  // namespace
