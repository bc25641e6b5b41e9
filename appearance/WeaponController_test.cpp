/*
 * Runs the weapon through both facings with swapHand off and on, then through repeated, ignored
 * and hidden switches. The fixture gives the two hands opposite grips and places, so a value taken
 * from the wrong hand shows up.
 */
#include "appearance/WeaponController.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/Engine.h"

using namespace appearance;

namespace {

struct WeaponTest : ::testing::Test {
  engine::Engine engine;
  engine::Scene& scene = engine.CreateScene("t");
  engine::GameObject& fighter = scene.CreateObject("Player1");
  // hand() goes by the names of these two anchors; with another name it would answer none.
  engine::Transform& left = scene.CreateObject("weaponAnchorLeft", &fighter.transform()).transform();
  engine::Transform& right = scene.CreateObject("weaponAnchorRight", &fighter.transform()).transform();
  engine::GameObject& object = scene.CreateObject("weapon", &fighter.transform());
  WeaponController& weapon = object.AddComponent<WeaponController>();

  WeaponTest() {
    // The component sits on the very transform it moves, so Hide deactivates the object that
    // Switch moves.
    weapon.weapon = object.transform();
    weapon.weaponPositionLeft = {-0.1f, 0, 0};
    weapon.weaponRotationLeft = {0, 90, 0};
    weapon.weaponPositionRight = {0.1f, 0, 0};
    weapon.weaponRotationRight = {0, -90, 0};
    left.SetPosition({-3, 1, 0});
    right.SetPosition({3, 1, 0});
  }
};

TEST_F(WeaponTest, TheHandFollowsTheFacingAndSwapHandWithThatHandsGrip) {
  struct Case {
    int mirror;
    bool swapHand;
    const char* hand;
  };
  // All four combinations of the two accepted facings and swapHand: right is expected when exactly
  // one of "facing is 1" and "swapHand is set" holds.
  const Case cases[] = {{1, false, "right"}, {1, true, "left"}, {-1, false, "left"}, {-1, true, "right"}};
  for (const Case& c : cases) {
    weapon.swapHand = c.swapHand;
    weapon.Switch(c.mirror, left, right);
    EXPECT_STREQ(weapon.hand(), c.hand) << c.mirror << " " << c.swapHand;
    const bool isRight = std::string(c.hand) == "right";
    EXPECT_EQ(object.transform().parent(), isRight ? &right : &left);
    EXPECT_EQ(object.transform().localPosition(), isRight ? weapon.weaponPositionRight : weapon.weaponPositionLeft);
    const glm::quat expected(glm::radians(isRight ? weapon.weaponRotationRight : weapon.weaponRotationLeft));
    // The dot product of two equal unit quaternions is 1, so this compares the rotations within
    // rounding.
    EXPECT_NEAR(glm::dot(object.transform().localRotation(), expected), 1.0f, 1e-5f);
  }
}

TEST_F(WeaponTest, SwitchingResetsTheScaleAndAnyOtherFacingLeavesTheWeaponAlone) {
  object.transform().SetLocalScale({2, 3, 4});
  weapon.Switch(1, left, right);
  EXPECT_EQ(object.transform().localScale(), glm::vec3(1, 1, 1));
  // The right hand's x of 3 plus its grip's 0.1 gives 3.1.
  EXPECT_EQ(object.transform().position(), glm::vec3(3.1f, 1, 0)) << "local values kept, world placement not";
  weapon.Switch(1, left, right);
  EXPECT_EQ(object.transform().position(), glm::vec3(3.1f, 1, 0)) << "idempotent";
  // The weapon is in the right hand by now, so a value wrongly taken for the left facing would
  // show.
  for (int mirror : {0, 2, -2}) {
    weapon.Switch(mirror, left, right);
    EXPECT_STREQ(weapon.hand(), "right");
  }
  weapon.Hide();
  EXPECT_FALSE(object.activeSelf());
  weapon.Switch(-1, left, right);
  EXPECT_STREQ(weapon.hand(), "left") << "a hidden weapon still changes hands";
  weapon.Show();
  EXPECT_TRUE(object.activeSelf());
}

}  // namespace
