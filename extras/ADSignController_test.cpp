/*
 * Runs the sign in a real engine with a virtual clock and a headless application, whose log lines
 * stand in for the browser. The tests place colliders, simulate pointer presses and releases frame
 * by frame, and compare the collected lines.
 */
#include "extras/ADSignController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Physics.h"
#include "services/Application.h"

namespace {

// Members are initialised in the order they are declared, and scene and interactibles both use
// engine, so engine must stay first.
struct ADSignTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::Scene& scene = engine.CreateScene("sign");
  std::vector<std::string> opened;  // what the headless application was asked to open
  int interactibles = engine.layers().NameToLayer("Interactibles");

  ADSignTest() {
    services::ApplicationOptions options;
    options.headless = true;
    // Each line the application logs is collected, whatever its level, so the counts in the tests
    // rely on it logging one line per opening and nothing else.
    options.log = [this](services::LogLevel, std::string_view line) { opened.emplace_back(line); };
    engine.SetService(std::make_shared<services::Application>(options));
    engine::GameObject& camera = scene.CreateObject("Main Camera");
    camera.tag = "MainCamera";
    // Ten units back from the origin, so that a ray through kCentre meets boards placed at x = 0
    // and y = 0.
    camera.transform().SetPosition({0, 0, -10});
    camera.AddComponent<engine::Camera>();
  }

  engine::GameObject& Board(const char* name, glm::vec3 at, int layer) {
    engine::GameObject& o = scene.CreateObject(name);
    o.transform().SetPosition(at);
    o.layer = layer;
    o.AddComponent<engine::BoxCollider>().size = {2, 2, 0.2f};
    return o;
  }
  // Down in one frame, up in the next; the sign acts on the release.
  void Tap(glm::vec2 pixels) {
    engine.input().SetPointerPosition(pixels);
    engine.input().PressPointer();
    engine.RunFrames(1);
    engine.input().ReleasePointer();
    engine.RunFrames(1);
  }
  static constexpr glm::vec2 kCentre{960, 540};
  static constexpr glm::vec2 kCorner{20, 20};
};

TEST_F(ADSignTest, AReleaseOverTheSignOpensTheAdvertisedSite) {
  engine::GameObject& sign = Board("ADSign", {0, 0, 0}, interactibles);
  auto& controller = sign.AddComponent<extras::ADSignController>();
  controller.advertisedSiteAddress = "https://ads.example.org/fight?ref=sign";

  // Written out instead of using Tap, to check that nothing opens during three held frames.
  engine.input().SetPointerPosition(kCentre);
  engine.input().PressPointer();
  engine.RunFrames(3);
  EXPECT_TRUE(opened.empty()) << "pressing and holding is not a tap";
  engine.input().ReleasePointer();
  engine.RunFrames(1);
  EXPECT_EQ(opened, std::vector<std::string>{"open-in-browser: https://ads.example.org/fight?ref=sign"});

  Tap(kCorner);
  EXPECT_EQ(opened.size(), 1u) << "a release that misses the sign opens nothing";
}

TEST_F(ADSignTest, OnlyTheInteractiblesLayerCountsButAnyObjectOnItDoes) {
  Board("ADSign", {0, 0, 0}, 0).AddComponent<extras::ADSignController>();
  Tap(kCentre);
  EXPECT_TRUE(opened.empty()) << "a sign on the default layer is not clickable";

  // The sign does not ask which object was hit.
  Board("Poster", {0, 0, 5}, interactibles);
  // The poster stands at z = 5, behind the sign at z = 0. The ray still reaches it because the
  // mask leaves out the sign's layer.
  Tap(kCentre);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ADSignTest, TwoSignsInOneSceneEachOpenTheSiteOnTheSameTap) {
  Board("ADSign", {0, 0, 0}, interactibles).AddComponent<extras::ADSignController>();
  scene.CreateObject("OtherSign").AddComponent<extras::ADSignController>();
  // The second sign has no collider; each controller casts its own ray on the release and hits the
  // same board, hence two openings.
  Tap(kCentre);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ADSignTest, OpenWebsiteWithoutAnApplicationWarnsAndOpensNothing) {
  // A separate engine, because the fixture's own has the application service installed.
  engine::Engine bare;
  engine::Scene& s = bare.CreateScene("bare");
  auto& controller = s.CreateObject("ADSign").AddComponent<extras::ADSignController>();
  engine::LogCapture log(bare.log());
  controller.OpenWebsite();
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "ADSignController: no application to open " +
                                                          std::string(extras::kDefaultAdvertisedSiteAddress)));
}

TEST_F(ADSignTest, SceneWiringReachesOpenWebsiteByMessage) {
  engine::GameObject& sign = scene.CreateObject("ADSign");
  sign.AddComponent<extras::ADSignController>();
  // No frame is run and no pointer is used: the message alone must lead to the opening, here with
  // the default address.
  sign.SendMessage("OpenWebsite");
  EXPECT_EQ(opened, std::vector<std::string>{"open-in-browser: " + std::string(extras::kDefaultAdvertisedSiteAddress)});
}

}  // namespace
