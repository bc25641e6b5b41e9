/*
 * Checks ray casts, layer masks, 2-D point queries and camera rays. The fixture gives each test
 * its own Engine and scene; the tests add objects and call the queries directly, without running a
 * frame, so they rely on colliders and cameras being registered as soon as they are added.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Physics.h"

using namespace engine;

namespace {

struct PhysicsTest : ::testing::Test {
  // Must stay ahead of scene, whose initialiser calls into it.
  Engine engine;
  Scene& scene = engine.CreateScene("test");
};

TEST_F(PhysicsTest, RayCastHitsNearestColliderOnTheMaskedLayerAtAnyDistance) {
  GameObject& near = scene.CreateObject("near");
  near.transform().SetPosition({0, 0, 5});
  near.AddComponent<BoxCollider>();
  GameObject& far = scene.CreateObject("far");
  far.transform().SetPosition({0, 0, 1e6f});
  far.layer = engine.layers().NameToLayer("Interactibles");
  far.AddComponent<SphereCollider>().radius = 2;

  Ray ray{{0, 0, 0}, {0, 0, 1}};
  auto any = physics::Raycast(scene, ray);
  ASSERT_TRUE(any);
  EXPECT_EQ(&any->collider->gameObject(), &near);
  // The box is 1 deep by default, so its front face lies at 5 - 0.5 = 4.5.
  EXPECT_NEAR(any->distance, 4.5f, 1e-4);

  // The mask holds layer 8 alone, so the nearer box no longer hides the sphere.
  auto masked = physics::Raycast(scene, ray, physics::kInfinity, Layers::Mask(far.layer));
  ASSERT_TRUE(masked);
  EXPECT_EQ(&masked->collider->gameObject(), &far);

  EXPECT_FALSE(physics::Raycast(scene, Ray{{0, 0, 0}, {0, 0, -1}}));
  far.SetActive(false);
  EXPECT_FALSE(physics::Raycast(scene, ray, physics::kInfinity, Layers::Mask(far.layer)));
}

TEST_F(PhysicsTest, LayerNamesAndMasks) {
  EXPECT_EQ(engine.layers().NameToLayer("Interactibles"), 8);
  EXPECT_EQ(engine.layers().NameToLayer("nothing"), -1);
  EXPECT_EQ(Layers::Mask(8), 256u);
  // As unsigned, -1 is 4294967295, and that modulo 32 is 31, so the result of a failed name lookup
  // still gives a defined shift.
  EXPECT_EQ(Layers::Mask(-1), 1u << 31);
}

TEST_F(PhysicsTest, PointQueryPicksTheColliderNearestTheCamera) {
  GameObject& bg = scene.CreateObject("BG");
  bg.transform().SetPosition({0, 0, 10});
  bg.AddComponent<BoxCollider2D>().size = {20, 20};
  GameObject& button = scene.CreateObject("button");
  button.transform().SetPosition({3, 3, 0});
  button.AddComponent<BoxCollider2D>();

  // The button spans 2.5 to 3.5 on both axes, so this point lies in both boxes and z = 0 beats z =
  // 10.
  EXPECT_EQ(&physics::Raycast2D(scene, {3.2f, 2.9f}, {0, 0}).collider->gameObject(), &button);
  EXPECT_EQ(&physics::Raycast2D(scene, {-5, 0}, {0, 0}).collider->gameObject(), &bg);
  EXPECT_FALSE(physics::Raycast2D(scene, {50, 0}, {0, 0}));
  bg.layer = 2;  // Ignore Raycast is not among the default layers
  EXPECT_FALSE(physics::Raycast2D(scene, {-5, 0}, {0, 0}));
}

TEST_F(PhysicsTest, CameraTurnsScreenPointsIntoRays) {
  engine.screen() = {800, 600};
  GameObject& cam = scene.CreateObject("Main Camera");
  cam.tag = "MainCamera";
  cam.transform().SetPosition({0, 0, -10});
  Camera& c = cam.AddComponent<Camera>();
  ASSERT_EQ(scene.mainCamera(), &c);

  c.orthographic = true;
  c.orthographicSize = 3;
  Ray centre = c.ScreenPointToRay({400, 300, 0});
  EXPECT_NEAR(centre.origin.x, 0, 1e-5);
  Ray corner = c.ScreenPointToRay({800, 600, 0});
  // Half the height is 3, and 3 * 800 / 600 gives 4 for half the width.
  EXPECT_NEAR(corner.origin.x, 4, 1e-5);
  EXPECT_NEAR(corner.origin.y, 3, 1e-5);
  EXPECT_EQ(corner.direction, glm::vec3(0, 0, 1));

  c.orthographic = false;
  Ray persp = c.ScreenPointToRay({400, 600, 0});
  // The top edge lies half of the default 60 degree field of view above the axis.
  EXPECT_NEAR(glm::degrees(std::atan2(persp.direction.y, persp.direction.z)), 30, 1e-3);
}

}  // namespace
