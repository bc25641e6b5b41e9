/*
 * Checks which moves a MoveSet offers in a started fight, with and without a weapon, and how they
 * follow stance changes. TwoStances builds both fighters' options, Start puts them in the fight,
 * and Names reduces a move list to its names, so that a mismatch shows both content and order.
 */
#include <gtest/gtest.h>

#include "framework/fight/FightTestKit.h"

using namespace framework::testing;

namespace {

std::vector<std::string> Names(const MoveSet& set) {
  std::vector<std::string> out;
  for (const auto& m : set.moves()) out.push_back(m.moveName);
  return out;
}

ModelOptions TwoStances(bool weapon) {
  ModelOptions o;
  o.weapon = weapon;
  o.stances = {Stance{"Combat", {Named("Jab", ButtonPress::Button1), Named("Roundhouse", ButtonPress::Button2)}},
               Stance{"Low", {Named("Sweep", ButtonPress::Button1)}}};
  return o;
}

struct MoveSetTest : FightFixture, ::testing::Test {};

TEST_F(MoveSetTest, TheWeaponsMovesFollowTheStancesMovesWhenTheSideFightsWithItsWeapon) {
  // Just side 1's flag is set, so the two sides, built alike, differ by the flag alone.
  framework.config.p1UseWeapon = true;
  Start(TestFighter("Vela", TwoStances(true)), TestFighter("Mirou", TwoStances(true)));
  MoveSet& p1 = *Fighter(1).moveSet();
  MoveSet& p2 = *Fighter(2).moveSet();
  using Lines = std::vector<std::string>;
  EXPECT_EQ(Names(p1), (Lines{"Jab", "Roundhouse", "Blade Sweep", "Blade Thrust"}));
  EXPECT_EQ(Names(p2), (Lines{"Jab", "Roundhouse"})) << "side 2's weapon flag is clear";
  EXPECT_FALSE(Fighter(2).weapon()->gameObject().activeSelf());

  p1.ChangeStance(1);
  EXPECT_EQ(Names(p1), (Lines{"Sweep", "Blade Sweep", "Blade Thrust"})) << "rebuilt on every stance change";
  p1.ChangeStance(0);
  EXPECT_EQ(Names(p1), (Lines{"Jab", "Roundhouse", "Blade Sweep", "Blade Thrust"}));
  p1.ChangeStance(7);
  EXPECT_EQ(p1.currentStance(), 0) << "an unknown stance is ignored";
  // Button3 belongs to no stance move, so finding it shows that the weapon's moves are searched
  // too.
  EXPECT_EQ(p1.FindMove(ButtonPress::Button3)->moveName, "Blade Sweep");
  EXPECT_EQ(p2.FindMove(ButtonPress::Button3), nullptr);
}

TEST_F(MoveSetTest, WithoutAWeaponComponentTheStancesMovesAreAll) {
  // The flag is set so that the missing weapon is the one thing that keeps its moves out.
  framework.config.p1UseWeapon = true;
  Start(TestFighter("Vela", TwoStances(false)), TestFighter("Mirou", TwoStances(false)));
  EXPECT_EQ(Names(*Fighter(1).moveSet()), (std::vector<std::string>{"Jab", "Roundhouse"}));
  // The weapon key does nothing.
  Fighter(1).SimulationStep({.attack = ButtonPress::Button3});
  EXPECT_EQ(Fighter(1).state(), FighterState::Idle);
}

}  // namespace
