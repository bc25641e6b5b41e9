/*
 * Checks what of a scene gets drawn, at two depths. The first tests build a DrawList on the CPU
 * and inspect its items, particles and text quads, so they need no OpenGL context; the later ones
 * draw into a hidden window and read the pixels back. SceneFixture owns the engine, its scene and
 * a list, and tests fill the scene before calling Build, which reads the scene as it stands at
 * that moment. DrawnSceneFixture adds the context and renderer on top. Cases that share a scene
 * remove or deactivate their objects, because counts and pixels cover the whole scene.
 */
#include "gl/SceneRenderer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "gl/Shapes.h"
#include "gl/testing/GlTestContext.h"
#include "ui/UI.h"

namespace gl {
namespace {

// A skinned part's bone is an index into the renderer's bones list; the default of -1 names none,
// which suits a plain MeshRenderer. The size stays at MeshPart's default.
render::MeshPtr OneBox(glm::vec3 offset = {0, 0, 0}, int bone = -1) {
  render::MeshPart part;
  part.offset = offset;
  part.bone = bone;
  return std::make_shared<render::Mesh>("box", std::vector<render::MeshPart>{part});
}

// The size belongs to the part and is multiplied by the object's scale later, so a test can vary
// either one.
render::MeshPtr OneShape(render::Shape shape, glm::vec3 size) {
  render::MeshPart part;
  part.shape = shape;
  part.size = size;
  return std::make_shared<render::Mesh>("shape", std::vector<render::MeshPart>{part});
}

// A camera at the origin looking along +z, and objects placed in front of it.
struct SceneFixture : ::testing::Test {
  // The virtual clock makes time advance by frames, 60 to the second, so particle counts don't
  // depend on how fast the machine runs.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  // Borrowed from the engine, which must outlive it.
  engine::Scene* scene = nullptr;
  DrawList list;

  // The catalog entry has to exist before LoadScene asks for it by name, and activeScene is read
  // only after the load. The loader adds nothing, so each test starts without even a camera.
  SceneFixture() {
    engine.catalog().Add("empty", 0, [](engine::Scene&) {});
    engine.LoadScene("empty");
    scene = engine.activeScene();
  }
  // Kept out of the constructor so that a test can leave the camera out. The transform is
  // untouched, which puts the eye at the origin.
  void AddCamera() {
    auto& camera = scene->CreateObject("Main Camera");
    camera.tag = "MainCamera";
    camera.AddComponent<engine::Camera>();
  }
  // The position is local, so with a parent it is relative to that parent. Each box gets a
  // material of its own, so recolouring or fading one leaves the others alone. The returned
  // reference is good only until its object is destroyed.
  render::MeshRenderer& Box(const std::string& name, glm::vec3 position, glm::vec4 color,
                            engine::Transform* parent = nullptr) {
    auto& o = scene->CreateObject(name, parent);
    o.transform().SetLocalPosition(position);
    auto& r = o.AddComponent<render::MeshRenderer>();
    r.mesh = OneBox();
    auto m = render::MakeMaterial(name);
    m->SetColor("_Color", color);
    r.SetSharedMaterials({m});
    return r;
  }
  // A square target gives an aspect of 1. Tests that depend on size on screen call list.Build with
  // their own size instead.
  void Build() { list.Build(*scene, {64, 64}); }
};

TEST_F(SceneFixture, NothingIsDrawnWithoutACamera) {
  Box("a", {0, 0, 5}, {1, 0, 0, 1});
  Build();
  EXPECT_FALSE(list.hasCamera());
  EXPECT_TRUE(list.items().empty());
}

// One box is built per case and removed again. Opacity 0.5 moves the box to the transparent pass
// with alpha 1 * 0.5 = 0.5, while opacity 0 drops the item altogether rather than drawing it
// invisibly. The pass given for undrawn cases is never compared.
TEST_F(SceneFixture, OpacityDisablingAndMissingBonesDecideWhatIsDrawn) {
  AddCamera();
  struct Case {
    const char* name;
    float opacity;  // < 0: no _Opacity property
    bool enabled, active;
    bool drawn;
    Pass pass;
  } cases[] = {
      {"plain", -1, true, true, true, Pass::Opaque},
      {"opaque", 1, true, true, true, Pass::Opaque},
      {"half faded", 0.5f, true, true, true, Pass::Transparent},
      {"faded out", 0, true, true, false, Pass::Opaque},
      {"disabled", 1, false, true, false, Pass::Opaque},
      {"inactive", 1, true, false, false, Pass::Opaque},
  };
  for (const Case& c : cases) {
    auto& r = Box(c.name, {0, 0, 5}, {0.2f, 0.4f, 0.6f, 1});
    // A negative opacity leaves the property unset, which must count as fully opaque, not as zero.
    if (c.opacity >= 0) r.material()->SetFloat("_Opacity", c.opacity);
    r.SetEnabled(c.enabled);
    r.gameObject().SetActive(c.active);
    Build();
    // Fatal on a mismatch, since the checks below index the first item.
    ASSERT_EQ(list.items().size(), c.drawn ? 1u : 0u) << c.name;
    if (c.drawn) {
      EXPECT_EQ(list.items()[0].pass, c.pass) << c.name;
      EXPECT_FLOAT_EQ(list.items()[0].color.a, c.opacity >= 0 ? c.opacity : 1) << c.name;
    }
    // The next case counts the items of the whole scene, so this box must be gone before then.
    scene->Destroy(r.gameObject());
    engine.Frame();
  }

  // A skinned part on a bone that is gone is left out; the others are drawn.
  auto& holder = scene->CreateObject("skinned");
  // The holder stays at the origin, so the bone's local position is also its world position.
  auto& bone = scene->CreateObject("bone", &holder.transform());
  bone.transform().SetLocalPosition({1, 0, 5});
  auto& skinned = holder.AddComponent<render::SkinnedMeshRenderer>();
  render::MeshPart onBone, onMissing;
  onBone.bone = 0;
  onMissing.bone = 1;
  skinned.sharedMesh = std::make_shared<render::Mesh>("two", std::vector<render::MeshPart>{onBone, onMissing});
  // Index 1 is within the list but refers to nothing, so the range check alone would not catch it:
  // the reference itself has to be tested.
  skinned.bones = {bone.transform(), engine::Ref<engine::Transform>()};
  Build();
  ASSERT_EQ(list.items().size(), 1u);
  // The fourth column of a glm matrix holds its translation.
  EXPECT_EQ(glm::vec3(list.items()[0].model[3]), glm::vec3(1, 0, 5)) << "drawn where its bone is";
}

TEST_F(SceneFixture, OpaqueItemsComeFirstAndBlendedOnesFarToNear) {
  AddCamera();
  // Depths 3, 9, 6 are in neither rising nor falling order, so only a real sort yields 9, 6, 3.
  // The colour's alpha of 0.5 is enough to make them blended; no _Opacity is set.
  for (float z : {3.f, 9.f, 6.f}) Box("glass", {0, 0, z}, {1, 1, 1, 0.5f});
  // Farthest and created last, so neither creation order nor nearness explains its first place,
  // only its pass.
  Box("solid", {0, 0, 12}, {1, 1, 1, 1});
  Build();
  ASSERT_EQ(list.items().size(), 4u);
  EXPECT_EQ(list.items()[0].pass, Pass::Opaque);
  EXPECT_FLOAT_EQ(list.items()[1].model[3].z, 9);
  EXPECT_FLOAT_EQ(list.items()[2].model[3].z, 6);
  EXPECT_FLOAT_EQ(list.items()[3].model[3].z, 3);
}

// Along x the hand is at 2 + 0.5 = 2.5, the fist at 2.5 + 0.1 = 2.6 and the prop at 2.5 + 0.3 =
// 2.8. Mirroring flips the fist's offset about its bone, giving 2.5 - 0.1 = 2.4; a reflection
// about the fighter's root would give 2 - 0.6 = 1.4 instead.
TEST_F(SceneFixture, AMirroredFighterShowsItsBodyShapesTurnedRoundOnTheirBones) {
  AddCamera();
  auto& fighter = scene->CreateObject("fighter");
  fighter.transform().SetPosition({2, 0, 5});
  auto& mirror = fighter.AddComponent<render::ViewMirror>();
  auto& hand = scene->CreateObject("hand", &fighter.transform());
  hand.transform().SetLocalPosition({0.5f, 1, 0});
  auto& body = fighter.AddComponent<render::SkinnedMeshRenderer>();
  body.sharedMesh = OneBox({0.1f, 0.2f, 0}, 0);  // a fist ahead of the hand
  body.bones = {hand.transform()};
  body.SetSharedMaterials({render::MakeMaterial("skin")});
  auto& prop = Box("prop", {0.3f, 0, 0}, {1, 1, 1, 1}, &hand.transform());
  // Rebuilds the list on each call, so it sees the current mirror flag. Only the first letter of
  // the name matters: 'p' finds the white box, anything else the one that is not white.
  auto x = [&](const char* what) {
    Build();
    for (const DrawItem& item : list.items())
      if (item.shape == render::Shape::Box && (what[0] == 'p') == (item.color == glm::vec4(1))) return item.model[3].x;
    ADD_FAILURE() << "no " << what;
    return 0.f;
  };
  prop.material()->SetColor("_Color", {1, 1, 1, 1});
  // The lookup tells the two boxes apart by colour alone, so the body must not be white.
  body.material()->SetColor("_Color", {0.5f, 0.5f, 0.5f, 1});
  EXPECT_NEAR(x("fist"), 2.6f, 1e-5f);
  EXPECT_NEAR(x("prop"), 2.8f, 1e-5f);
  mirror.mirrored = true;
  EXPECT_NEAR(x("fist"), 2.4f, 1e-5f) << "the fist is ahead of the hand the other way";
  EXPECT_NEAR(x("prop"), 2.8f, 1e-5f) << "props stay where the simulation has them";
  EXPECT_NEAR(hand.transform().position().x, 2.5f, 1e-5f) << "the simulation's transforms are untouched";
}

// A circle of radius r drawn with n straight sides strays by up to r * (1 - cos(pi / n)), which
// grows with r. The cases straddle both switches, 6.5 to 7 and 14 to 15 pixels. At 5000 there is
// no finer level to move to, so the half-pixel bound no longer holds.
TEST(ShapeDetailTest, ARoundOutlineStraysLessThanHalfAPixelOrTakesTheFinestLevel) {
  struct Case {
    float radiusPixels;
    int level;
  } cases[] = {{0, 0}, {3, 0}, {6.5f, 0}, {7, 1}, {14, 1}, {15, 2}, {30, 2}, {5000, 2}};
  for (const Case& c : cases) EXPECT_EQ(DetailLevelFor(c.radiusPixels), c.level) << c.radiusPixels << " px";
}

TEST_F(SceneFixture, RoundShapesAreAsFineAsTheirSizeOnScreenNeedsAndMirroredOnesTurnRound) {
  AddCamera();
  // Shapes share one part size, so differences in detail come from kind, distance, scale and
  // material.
  auto add = [&](const char* name, render::Shape shape, glm::vec3 position, glm::vec3 scale) {
    auto& o = scene->CreateObject(name);
    o.transform().SetLocalPosition(position);
    o.transform().SetLocalScale(scale);
    o.AddComponent<render::MeshRenderer>().mesh = OneShape(shape, {0.2f, 0.5f, 0.2f});
  };
  add("near", render::Shape::Capsule, {0, 0, 2}, {1, 1, 1});
  add("far", render::Shape::Capsule, {0, 0, 60}, {1, 1, 1});
  // Its y extent is 0.5 * 12 = 6 units against 0.2 across. Judged by its narrow axes it would get
  // a coarse level, as the capsule at the same distance does.
  add("far but wide", render::Shape::Sphere, {0, 0, 60}, {1, 12, 1});  // a sphere is as wide as its widest axis
  add("box", render::Shape::Box, {0, 0, 2}, {1, 1, 1});
  // One negative axis makes the scale's determinant negative, which reverses the winding of the
  // triangles.
  add("mirrored", render::Shape::Cylinder, {0, 0, 2}, {-1, 1, 1});
  add("overlay", render::Shape::Sphere, {0, 0, 3}, {1, 1, 1});
  auto overlay = render::MakeMaterial("overlay");
  overlay->SetFloat("_Overlay", 1);
  scene->Find("overlay")->GetComponent<render::MeshRenderer>()->SetMaterial(overlay);
  // A larger target than Build uses, so that the near capsule covers enough pixels to need the
  // finest level.
  list.Build(*scene, {1280, 720});
  EXPECT_TRUE(list.camera().mirrors) << "+z forward with +x right mirrors the world on screen";
  ASSERT_EQ(list.items().size(), 6u);
  // Finds an item by shape and depth, a pair that must stay unique among the objects above. The
  // fallback to the first item is valid because the count was asserted before.
  auto at = [&](float z, render::Shape shape) -> const DrawItem& {
    for (const DrawItem& item : list.items())
      if (item.shape == shape && std::abs(item.model[3].z - z) < 1e-4f) return item;
    ADD_FAILURE() << "nothing at " << z;
    return list.items()[0];
  };
  constexpr int finest = static_cast<int>(kDetailLevels) - 1;
  EXPECT_EQ(at(2, render::Shape::Capsule).detail, finest);
  EXPECT_EQ(at(60, render::Shape::Capsule).detail, 0);
  EXPECT_EQ(at(60, render::Shape::Sphere).detail, finest);
  EXPECT_EQ(at(2, render::Shape::Box).detail, 0);
  EXPECT_EQ(at(3, render::Shape::Sphere).detail, 0) << "a shape drawn over everything is as coarse as it gets";
  // The camera mirrors the view too, yet unmirrored items keep the flag false: it records the
  // item's own scale only, and the camera's mirroring is reported separately.
  for (const DrawItem& item : list.items())
    EXPECT_EQ(item.turnedRound, item.shape == render::Shape::Cylinder) << "only the negatively scaled part turns round";
}

// With 60 emitted a second and a life of 0.5 s, about 60 * 0.5 = 30 are alive at once; the limits
// of 20 and 40 leave room for how births and deaths fall on frames.
TEST_F(SceneFixture, AParticleSystemShowsItsLiveParticlesAroundItselfWhilePlaying) {
  AddCamera();
  auto& emitter = scene->CreateObject("aura");
  emitter.transform().SetPosition({1, 2, 5});
  auto& ps = emitter.AddComponent<render::ParticleSystem>();
  ps.loop = true;
  ps.emissionRate = 60;
  ps.lifetime = 0.5f;
  ps.shapeRadius = 0.2f;
  ps.startSpeed = 1;
  ps.Play();
  for (int i = 0; i < 120; ++i) engine.Frame();  // two seconds: 120 emitted, about 30 alive
  Build();
  ASSERT_GT(list.particles().size(), 20u);
  EXPECT_LT(list.particles().size(), 40u) << "only those younger than their lifetime";
  for (const ParticleInstance& p : list.particles()) {
    // The start radius of 0.2 plus 1.5 * 0.5 = 0.75 of travel gives 0.95. The factor 1.5 allows
    // particles to move faster than startSpeed. Distances are taken from the emitter, so positions
    // must be in world space.
    EXPECT_LE(glm::length(glm::vec3(p.positionSize) - glm::vec3(1, 2, 5)), 0.2f + 1.5f * 0.5f + 1e-4f);
    EXPECT_GT(p.color.a, 0);
  }
  ps.Stop();
  Build();
  EXPECT_TRUE(list.particles().empty()) << "a stopped system shows nothing";
}

// Two runs of the same scene draw the same particles, wherever the system lives in memory.
std::vector<glm::vec4> AuraParticles() {
  // Each call has its own engine and clock, so no state carries over from one run to the next.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine.catalog().Add("aura", 0, [](engine::Scene& scene) {
    auto& camera = scene.CreateObject("Main Camera");
    camera.tag = "MainCamera";
    camera.AddComponent<engine::Camera>();
    auto& emitter = scene.CreateObject("aura");
    emitter.transform().SetPosition({0, 0, 5});
    auto& ps = emitter.AddComponent<render::ParticleSystem>();
    ps.loop = true;
    ps.emissionRate = 60;
    ps.shapeRadius = 0.3f;
    ps.Play();
  });
  engine.LoadScene("aura");
  engine.RunFrames(30);
  DrawList list;
  list.Build(*engine.activeScene(), {64, 64});
  // Copied out because the list and the engine end with this function.
  std::vector<glm::vec4> out;
  for (const ParticleInstance& p : list.particles()) out.push_back(p.positionSize);
  return out;
}

TEST(ParticleSeedTest, TheSameSceneDrawsTheSameParticlesInEveryRun) {
  const auto first = AuraParticles();
  const auto second = AuraParticles();
  // Two empty runs would compare equal and prove nothing.
  ASSERT_FALSE(first.empty());
  // Exact float equality is intended: position and size must repeat to the bit, not merely come
  // close.
  EXPECT_EQ(first, second);
}

// Each case layers two parts of one mesh and checks both how many are drawn and how many are
// counted as hidden. The two always add up to 2.
TEST_F(SceneFixture, AnOpaquePartInsideAnotherPlacedAlikeIsNotDrawn) {
  AddCamera();
  struct Case {
    const char* what;
    render::Shape shape;
    glm::vec3 outerSize, innerSize, innerOffset, innerTurnDegrees;
    float outerOpacity;
    int drawn;
  };
  // Fit is judged per axis, and touching counts as inside. The body's half widths are 0.19 and
  // 0.18, leaving 0.01 of slack: an offset of 0.005 fits, 0.02 pokes out. The forearm overshoots
  // by (0.44 - 0.4) / 2 = 0.02 at each end. The turned box would fit, but parts turned differently
  // are not compared. Of two equal parts exactly one must go; if each hid the other, nothing would
  // be drawn.
  const Case cases[] = {
      {"an arm under its sleeve, their round ends touching",
       render::Shape::Capsule,
       {0.19f, 0.46f, 0.19f},
       {0.17f, 0.46f, 0.17f},
       {},
       {},
       1,
       1},
      {"a forearm longer than its sleeve shows its ends",
       render::Shape::Capsule,
       {0.16f, 0.4f, 0.16f},
       {0.14f, 0.44f, 0.14f},
       {},
       {},
       1,
       2},
      {"a body a little off centre, still inside",
       render::Shape::Box,
       {0.38f, 0.22f, 0.26f},
       {0.36f, 0.2f, 0.24f},
       {0.005f, 0, 0},
       {},
       1,
       1},
      {"a body shifted far enough to poke out",
       render::Shape::Box,
       {0.38f, 0.22f, 0.26f},
       {0.36f, 0.2f, 0.24f},
       {0.02f, 0, 0},
       {},
       1,
       2},
      {"a part turned inside a shell is not compared",
       render::Shape::Box,
       {0.38f, 0.22f, 0.26f},
       {0.1f, 0.1f, 0.1f},
       {},
       {0, 30, 0},
       1,
       2},
      {"through a see-through shell the inside shows",
       render::Shape::Sphere,
       {0.3f, 0.3f, 0.3f},
       {0.2f, 0.2f, 0.2f},
       {},
       {},
       0.5f,
       2},
      {"of two alike parts one is drawn",
       render::Shape::Cylinder,
       {0.2f, 0.3f, 0.2f},
       {0.2f, 0.3f, 0.2f},
       {},
       {},
       1,
       1},
  };
  for (const Case& c : cases) {
    auto& o = scene->CreateObject(c.what);
    o.transform().SetLocalPosition({0, 0, 3});
    render::MeshPart outer, inner;
    outer.shape = inner.shape = c.shape;
    outer.size = c.outerSize;
    inner.size = c.innerSize;
    inner.offset = c.innerOffset;
    inner.rotationDegrees = c.innerTurnDegrees;
    outer.slot = 0;
    inner.slot = 1;
    auto& r = o.AddComponent<render::MeshRenderer>();
    // The inner part is listed first, so hiding has to work when the covering part comes later.
    // Slots, not list order, tie the parts to their materials.
    r.mesh = std::make_shared<render::Mesh>("layers", std::vector<render::MeshPart>{inner, outer});
    auto shell = render::MakeMaterial("shell"), body = render::MakeMaterial("body");
    shell->SetColor("_Color", {1, 0, 0, c.outerOpacity});
    body->SetColor("_Color", {0, 1, 0, 1});
    r.SetSharedMaterials({shell, body});
    Build();
    EXPECT_EQ(static_cast<int>(list.items().size()), c.drawn) << c.what;
    // The count covers one Build only; a running total would fail from the second case on.
    EXPECT_EQ(list.hidden(), 2 - c.drawn) << c.what;
    // Equal parts are left out here, since either one may be the survivor.
    if (c.drawn == 1 && c.innerSize != c.outerSize) {
      EXPECT_EQ(list.items()[0].color, glm::vec4(1, 0, 0, 1)) << c.what << ": the outer part stays";
    }
    // Takes the object out of the next case's counts.
    o.SetActive(false);
  }
}

TEST_F(SceneFixture, TextInTheWorldTakesAnyBytesAndUsesOnlyItsOwnQuads) {
  AddCamera();
  auto& sign = scene->CreateObject("sign");
  sign.transform().SetPosition({0, 0, 5});
  auto& text = sign.AddComponent<ui::TextMesh>();
  // The first two escapes are one accented letter in UTF-8, the others control bytes. The space
  // and the '!' also end the hex escapes before them; a hex digit in their place would be read as
  // part of the escape.
  text.text = "Jos\xc3\xa9 \x7f\x01!";  // bytes the font has no glyph for
  Build();
  ASSERT_EQ(list.textBatches().size(), 1u);
  EXPECT_GT(list.textBatches()[0].quadCount, 0);
  // Each quad takes 16 floats, so an exact match shows that bytes without a glyph leave no unused
  // floats behind.
  EXPECT_EQ(list.textFloats(), static_cast<std::size_t>(list.textBatches()[0].quadCount) * 16);
  // The surplus is cut off: the text still forms one batch, but stays within kMaxTextQuads.
  text.text = std::string(2000, 'W');  // longer than a line the list keeps
  Build();
  ASSERT_EQ(list.textBatches().size(), 1u);
  EXPECT_LE(list.textFloats(), DrawList::kMaxTextQuads * 16);
}

// A 2 x 2 RGBA picture needs 2 * 2 * 4 = 16 bytes. The first call has those and fails on the
// folder alone; the second has a writable folder but 15 bytes, so each call reaches a different
// error.
TEST(ScreenshotTest, ABadPathOrSizeIsAClearError) {
  std::string error;
  EXPECT_FALSE(WritePng("/nonexistent-folder/shot.png", {2, 2}, std::vector<std::uint8_t>(16), error));
  EXPECT_NE(error.find("cannot write the screenshot"), std::string::npos) << error;
  EXPECT_FALSE(
      WritePng(std::filesystem::temp_directory_path() / "shot.png", {2, 2}, std::vector<std::uint8_t>(15), error));
  EXPECT_NE(error.find("do not match"), std::string::npos) << error;
}

// Uses no fixture with a context, and relies on no other test leaving one current on this thread.
TEST(SceneRendererCreateTest, WithoutAContextThereIsNoRendererAndAReason) {
  std::string error;
  EXPECT_FALSE(SceneRenderer::Create(error));
  EXPECT_FALSE(error.empty());
}

// The scene drawn for real into a hidden 64 x 64 window.
struct DrawnSceneFixture : SceneFixture {
  // Declared before the renderer because members are destroyed in reverse order: the renderer must
  // go while its context still exists.
  testing::GlTestContext context{{64, 64}};
  std::unique_ptr<SceneRenderer> renderer;

  // Done here rather than in a constructor because ASSERT macros return from the function, which a
  // constructor does not allow. A fatal failure here also keeps the test body from running with a
  // null renderer.
  void SetUp() override {
    ASSERT_TRUE(context.ok()) << context.error();
    std::string error;
    renderer = SceneRenderer::Create(error);
    ASSERT_TRUE(renderer) << error;
  }
};

// Drawn for real: the box is where the camera sees it, and the picture starts at its top row.
TEST_F(DrawnSceneFixture, DrawsTheBoxWhereTheCameraSeesIt) {
  AddCamera();
  Box("red", {0, 0.8f, 4}, {1, 0, 0, 1});  // above the middle
  renderer->Draw(*scene, {64, 64});
  EXPECT_EQ(renderer->stats().drawCalls, 1);
  const auto pixels = ReadPixelsRGBA({64, 64});
  ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
  // Row 0 is the top and a pixel takes four bytes, so (32, 20) starts at (20 * 64 + 32) * 4 =
  // 5248.
  auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * 64 + x) * 4)]; };
  const std::uint8_t* upper = at(32, 20);
  EXPECT_GT(upper[0], 100);
  EXPECT_LT(upper[1], 30);
  const std::uint8_t* lower = at(32, 50);
  EXPECT_LT(lower[0], 40) << "nothing red below the middle";

  // A minimized window hands in no pixels at all: drawn as one, nothing breaks.
  renderer->Draw(*scene, {0, 0});
  // A size of zero is raised to 1 x 1, which keeps the aspect from becoming 0 / 0.
  EXPECT_EQ(renderer->drawList().framebuffer(), glm::ivec2(1, 1));
  EXPECT_TRUE(ReadPixelsRGBA({0, 0}).empty());
}

// Back faces are culled, so a shape that winds the wrong way would show what
// is inside it: a red core inside a white shell of every kind, placed plain,
// mirrored by a negative scale and below a mirrored fighter, must stay hidden.
// A plane has both faces and shows from above and below.
TEST_F(DrawnSceneFixture, ShellsHideWhatIsInsideThemHoweverTheyArePlaced) {
  // The core has no green and the shell is white, so the green channel of the middle pixel tells
  // which one is in front. An odd number of negative axes reverses the winding, which is why a
  // scale of -1 on all three is tried as well.
  AddCamera();
  struct Case {
    const char* name;
    render::Shape shape;
    glm::vec3 scale;
    bool viewMirrored;
  } cases[] = {
      {"box", render::Shape::Box, {1, 1, 1}, false},
      {"capsule", render::Shape::Capsule, {1, 1, 1}, false},
      {"sphere", render::Shape::Sphere, {1, 1, 1}, false},
      {"cylinder", render::Shape::Cylinder, {1, 1, 1}, false},
      {"box scaled -x", render::Shape::Box, {-1, 1, 1}, false},
      {"capsule scaled -z", render::Shape::Capsule, {1, 1, -1}, false},
      {"sphere scaled -1", render::Shape::Sphere, {-1, -1, -1}, false},
      {"cylinder mirrored fighter", render::Shape::Cylinder, {1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    auto& holder = scene->CreateObject(c.name);
    holder.transform().SetLocalPosition({0, 0, 3});
    holder.AddComponent<render::ViewMirror>().mirrored = c.viewMirrored;
    // The scale sits on a child used as the bone, so it reaches the part through the bone's matrix
    // while the holder stays unscaled.
    auto& shell = scene->CreateObject("shell", &holder.transform());
    shell.transform().SetLocalScale(c.scale);
    auto& skinned = holder.AddComponent<render::SkinnedMeshRenderer>();
    render::MeshPart part;
    part.shape = c.shape;
    part.bone = 0;
    skinned.sharedMesh = std::make_shared<render::Mesh>("shell", std::vector<render::MeshPart>{part});
    skinned.bones = {shell.transform()};
    auto white = render::MakeMaterial("white");
    white->SetColor("_Color", {1, 1, 1, 1});
    skinned.SetSharedMaterials({white});
    auto& core = Box("core", {0, 0, 3}, {1, 0, 0, 1});
    core.gameObject().transform().SetLocalScale({0.3f, 0.3f, 0.3f});
    renderer->Draw(*scene, {64, 64});
    const auto pixels = ReadPixelsRGBA({64, 64});
    const std::uint8_t* middle = &pixels[static_cast<std::size_t>((32 * 64 + 32) * 4)];
    EXPECT_GT(middle[1], 100) << c.name << ": the shell's near side is drawn, not the red core";
    // The next case uses the same spot, so a leftover shell could hide its core and mask a
    // failure.
    scene->Destroy(holder);
    scene->Destroy(core.gameObject());
    engine.Frame();
  }

  // The plane reaches from depth 1 to 5 at one unit above or below the eye, so its near part fills
  // the picture towards the top or bottom edge, where the sampled rows lie.
  for (float height : {1.f, -1.f}) {
    auto& plane = scene->CreateObject("plane");
    plane.transform().SetLocalPosition({0, height, 3});
    plane.AddComponent<render::MeshRenderer>().mesh = OneShape(render::Shape::Plane, {4, 1, 4});
    renderer->Draw(*scene, {64, 64});
    const auto pixels = ReadPixelsRGBA({64, 64});
    const int row = height > 0 ? 4 : 60;  // above the eye it is seen from below, and below it from above
    EXPECT_GT(pixels[static_cast<std::size_t>((row * 64 + 32) * 4)], 60) << "the plane at height " << height;
    scene->Destroy(plane);
    engine.Frame();
  }
}

// Culling is for the closed shapes only: particles and text, drawn with no
// shape in the scene or after the shapes, show whichever way they wind.
TEST_F(DrawnSceneFixture, ParticlesAndTextAreNeverCulled) {
  AddCamera();
  auto& emitter = scene->CreateObject("sparks");
  emitter.transform().SetPosition({0, 0, 3});
  auto& ps = emitter.AddComponent<render::ParticleSystem>();
  ps.loop = true;
  ps.emissionRate = 60;
  ps.lifetime = 2;
  ps.startSize = 0.6f;
  // Without speed the sparks stay within 0.1 of the emitter, in the middle of the picture. The
  // life of 2 s outlasts the half second simulated below, so none has expired.
  ps.startSpeed = 0;
  ps.shapeRadius = 0.1f;
  ps.startColor = {1, 1, 1, 1};
  ps.Play();
  for (int i = 0; i < 30; ++i) engine.Frame();
  auto& sign = scene->CreateObject("sign");
  sign.transform().SetPosition({0, 0.7f, 3});
  sign.transform().SetLocalRotation(glm::quat(glm::radians(glm::vec3(0, 180, 0))));  // seen from behind
  auto& text = sign.AddComponent<ui::TextMesh>();
  text.text = "##";
  text.characterSize = 2;
  text.color = {0, 1, 0, 1};
  // Pixels of the drawn picture that match: white sparks, or green text.
  auto count = [&](auto&& match) {
    // Draws afresh on each call, so the wall added later is part of the following counts. No frame
    // runs in between, so the sparks themselves do not change.
    renderer->Draw(*scene, {64, 64});
    const auto pixels = ReadPixelsRGBA({64, 64});
    int n = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) n += match(&pixels[i]) ? 1 : 0;
    return n;
  };
  // Red and blue together pick out white; the green text has neither. The other test asks for
  // green with little red, which leaves the sparks out.
  auto sparks = [&] { return count([](const std::uint8_t* p) { return p[0] > 150 && p[2] > 150; }); };
  auto lit = [&] { return count([](const std::uint8_t* p) { return p[1] > 150 && p[0] < 100; }); };
  EXPECT_GT(sparks(), 10) << "the sparks with no shape in the scene";
  EXPECT_GT(lit(), 10) << "the text seen from behind, with no shape in the scene";
  // Far behind both, so it covers neither. Its purpose is to have a culled shape drawn first: if
  // that state stayed on, the particles or the text could vanish.
  Box("wall", {0, 0, 40}, {0.2f, 0.2f, 0.2f, 1});
  EXPECT_GT(sparks(), 10) << "the sparks after a shape";
  EXPECT_GT(lit(), 10) << "the text after a shape";
}

// The window's letterboxed screen: the world goes into its rectangle only, at its aspect.
TEST_F(DrawnSceneFixture, DrawsIntoTheViewportItIsGiven) {
  AddCamera();
  Box("red", {0, 0, 4}, {1, 0, 0, 1});
  // The rectangle is the right half, so its middle is at x = 32 + 16 = 48. Had it been ignored,
  // the box would sit at (32, 32), where the last check wants no red.
  renderer->Draw(*scene, {64, 64}, {32, 0}, {32, 64});
  EXPECT_EQ(renderer->drawList().framebuffer(), glm::ivec2(32, 64)) << "the camera takes the viewport's aspect";
  const auto pixels = ReadPixelsRGBA({64, 64});
  auto red = [&](int x, int y) { return pixels[static_cast<std::size_t>((y * 64 + x) * 4)] > 100; };
  EXPECT_TRUE(red(48, 32)) << "the box sits in the middle of the viewport";
  EXPECT_FALSE(red(16, 32)) << "nothing is drawn beside the viewport";
  EXPECT_FALSE(red(32, 32));
}

}  // namespace
}  // namespace gl
