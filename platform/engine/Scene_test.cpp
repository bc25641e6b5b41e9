/*
 * Runs small scenes through whole engine frames and checks which component calls arrive and in
 * what order, along with lookup, reparenting, messages and templates. Recorder components append
 * "tag.Call" strings to a vector that the fixture publishes through a file-level pointer, so a
 * test can compare exact sequences. Tests clear that vector once the calls from their setup no
 * longer matter. Frames come from a virtual clock, which makes the number of fixed steps and the
 * moment of a delayed destroy exact.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"

using namespace engine;

namespace {

// Points at the running test's vector between SetUp and TearDown. While it is null, Note drops the
// call.
std::vector<std::string>* journal = nullptr;

class Recorder : public Component {
 public:
  std::string tag;
  explicit Recorder(std::string t = "r") : tag(std::move(t)) {}
  bool OnMessage(std::string_view m) override {
    // The return value tells the sender whether the message was answered. Names other than "Ping"
    // return false, which the test of unanswered messages relies on.
    if (m != "Ping") return false;
    Note("Ping");
    return true;
  }

 protected:
  void Note(const std::string& what) {
    if (journal) journal->push_back(tag + "." + what);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void OnGUI() override { Note("OnGUI"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { journal = &calls; }
  // Runs before the fixture's members are destroyed, so anything a Recorder reports while the
  // engine goes down is dropped.
  void TearDown() override { journal = nullptr; }
  std::vector<std::string> calls;
  // A frame lasts 1'000'000'000 / 50 = 20'000'000 ns, equal to Time's default fixed step, so the
  // expected lists hold one FixedUpdate per frame.
  Engine engine{std::make_unique<VirtualClock>(50)};  // one fixed step per frame
  Scene& scene = engine.CreateScene("test");
};

TEST_F(SceneTest, LifecycleRunsInOrderAndDestroyTakesEffectAtEndOfFrame) {
  GameObject& o = scene.CreateObject("o");
  o.AddComponent<Recorder>();
  engine.Frame();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update", "r.OnGUI"}));

  calls.clear();
  Ref<GameObject> ref(o);
  scene.Destroy(o);
  EXPECT_TRUE(ref) << "destroy waits for the end of the frame";
  // The doomed object still gets every pass of this frame, and OnDisable and OnDestroy come after
  // OnGUI. Start is absent because it already ran in the first frame.
  engine.Frame();
  EXPECT_FALSE(ref);
  EXPECT_EQ(calls, (std::vector<std::string>{"r.FixedUpdate", "r.Update", "r.OnGUI", "r.OnDisable", "r.OnDestroy"}));
}

TEST_F(SceneTest, InactiveObjectsGetNoCallsUntilActivated) {
  GameObject& parent = scene.CreateObject("parent");
  GameObject& child = scene.CreateObject("child", &parent.transform());
  parent.SetActive(false);
  // The child itself was never switched off; its inactive parent alone holds back even Awake.
  child.AddComponent<Recorder>("c");
  engine.Frame();
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(child.activeInHierarchy());
  // No frame runs from here on: SetActive on the parent reaches the child's component within the
  // call itself. Start would need a frame, so it does not show up in the list.
  parent.SetActive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  calls.clear();
  parent.SetActive(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"c.OnDisable"}));
}

TEST_F(SceneTest, BuildScopeWakesComponentsOnlyWhenTheBuildCloses) {
  {
    // The braces matter: the scope's destructor is what wakes the component, so the second check
    // has to stand after the block.
    Scene::BuildScope build(scene);
    GameObject& o = scene.CreateObject("o");
    o.AddComponent<Recorder>("a");
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
}

TEST_F(SceneTest, StartNowStartsAwakeComponentsOfTheSubtreeOnce) {
  GameObject& parent = scene.CreateObject("parent");
  parent.AddComponent<Recorder>("p");
  GameObject& child = scene.CreateObject("child", &parent.transform());
  child.AddComponent<Recorder>("c");
  // Disabled before its Start, so StartNow has to pass it over although it sits in the subtree.
  // "other" lies outside the subtree and has to wait for the next frame.
  child.AddComponent<Recorder>("off").SetEnabled(false);
  scene.CreateObject("other").AddComponent<Recorder>("o");
  calls.clear();
  scene.StartNow(parent);
  EXPECT_EQ(calls, (std::vector<std::string>{"p.Start", "c.Start"}));
  calls.clear();
  // Only "o" still has a Start to run. A second p.Start or c.Start here would mean that StartNow
  // had left them queued.
  engine.Frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"o.Start", "p.FixedUpdate", "c.FixedUpdate", "o.FixedUpdate", "p.Update",
                                             "c.Update", "o.Update", "p.OnGUI", "c.OnGUI", "o.OnGUI"}));
}

TEST_F(SceneTest, PassesFollowHierarchyThenComponentOrder) {
  GameObject& a = scene.CreateObject("a");
  GameObject& b = scene.CreateObject("b");
  // Made after b but placed under a, so creation order (a, b, a1) differs from hierarchy order (a,
  // a1, b) and the test can tell them apart.
  GameObject& a1 = scene.CreateObject("a1", &a.transform());
  a.AddComponent<Recorder>("a");
  b.AddComponent<Recorder>("b");
  a1.AddComponent<Recorder>("a1");
  a1.AddComponent<Recorder>("a1second");
  engine.Frame();
  calls.clear();
  engine.Frame();
  std::vector<std::string> updates;
  for (auto& c : calls)
    if (c.ends_with(".Update")) updates.push_back(c);
  EXPECT_EQ(updates, (std::vector<std::string>{"a.Update", "a1.Update", "a1second.Update", "b.Update"}));
  // Moving b to the front changes the order from the next pass on.
  b.transform().SetSiblingIndex(0);
  calls.clear();
  engine.Frame();
  EXPECT_EQ(calls.at(0), "b.FixedUpdate");
}

TEST_F(SceneTest, DelayedDestroyAndDestroyedComponent) {
  GameObject& o = scene.CreateObject("o");
  auto& r = o.AddComponent<Recorder>();
  Ref<Recorder> rr(r);
  scene.Destroy(o, 0.1);  // five frames at 50 fps
  // Four frames are 80 ms, short of the 100 ms delay; the fifth frame reaches it exactly.
  engine.RunFrames(4);
  EXPECT_TRUE(rr);
  engine.Frame();
  EXPECT_FALSE(rr);
  EXPECT_EQ(scene.objectCount(), 0u);

  GameObject& p = scene.CreateObject("p");
  auto& keep = p.AddComponent<Recorder>("keep");
  auto& gone = p.AddComponent<Recorder>("gone");
  Ref<Recorder> goneRef(gone);
  // Destroying a component leaves its object and the sibling component in place, so the lookup by
  // type still finds "keep".
  scene.Destroy(gone);
  engine.Frame();
  EXPECT_FALSE(goneRef);
  EXPECT_EQ(p.GetComponent<Recorder>(), &keep);
}

TEST_F(SceneTest, DestroyingAParentTakesItsChildren) {
  GameObject& p = scene.CreateObject("p");
  GameObject& c = scene.CreateObject("c", &p.transform());
  Ref<GameObject> child(c);
  Ref<Transform> childTransform(c.transform());
  scene.Destroy(p);
  engine.Frame();
  EXPECT_FALSE(child);
  EXPECT_FALSE(childTransform);
  EXPECT_TRUE(scene.roots().empty());
}

// Leaves something behind when it goes, as an effect spawned on removal does.
class SpawnsOnDestroy : public Component {
 protected:
  void OnDestroy() override {
    scene().CreateObject("debris1");
    scene().CreateObject("debris2");
  }
};

TEST_F(SceneTest, ObjectsMadeWhileDestroysRunAreNotTakenForAnEarlierVictim) {
  // The child is destroyed with its parent; what the second victim leaves
  // behind is made after that and may sit where the child was.
  GameObject& parent = scene.CreateObject("parent");
  GameObject& child = scene.CreateObject("child", &parent.transform());
  GameObject& spawner = scene.CreateObject("spawner");
  spawner.AddComponent<SpawnsOnDestroy>();
  // The order of these three calls is the point. The child goes with its parent, the spawner then
  // makes its debris, and only after that does the child's own request come up, when its target is
  // already gone. The final count of 2 shows that both debris objects survived it.
  scene.Destroy(parent);
  scene.Destroy(spawner);
  scene.Destroy(child);
  engine.Frame();
  EXPECT_NE(scene.Find("debris1"), nullptr);
  EXPECT_NE(scene.Find("debris2"), nullptr);
  EXPECT_EQ(scene.objectCount(), 2u);
}

TEST_F(SceneTest, ComponentsInChildrenOwnFirstThenDepthFirstActiveOnly) {
  GameObject& root = scene.CreateObject("root");
  GameObject& a = scene.CreateObject("a", &root.transform());
  GameObject& a1 = scene.CreateObject("a1", &a.transform());
  GameObject& b = scene.CreateObject("b", &root.transform());
  GameObject& hidden = scene.CreateObject("hidden", &root.transform());
  // Components are added in an order unlike the hierarchy, so the expected list can only come from
  // walking the tree. Each tag is its object's name.
  for (GameObject* o : {&b, &a1, &hidden, &a, &root}) o->AddComponent<Recorder>(o->name());
  hidden.SetActive(false);
  std::vector<std::string> order;
  for (auto* r : root.GetComponentsInChildren<Recorder>()) order.push_back(r->tag);
  EXPECT_EQ(order, (std::vector<std::string>{"root", "a", "a1", "b"}));
  // Passing true includes inactive objects, which adds "hidden" to the four found before.
  EXPECT_EQ(root.GetComponentsInChildren<Recorder>(true).size(), 5u);
  EXPECT_EQ(scene.Find("a1"), &a1);
  EXPECT_EQ(scene.Find("hidden"), nullptr) << "find skips inactive objects";
  EXPECT_EQ(scene.FindByPath("root/a/a1"), &a1);
  // A path has to name each level: a1 is a grandchild of root, so leaving out "a" finds nothing.
  EXPECT_EQ(scene.FindByPath("root/a1"), nullptr);
}

TEST_F(SceneTest, ReparentingKeepsWorldPlacementOrLocalValues) {
  GameObject& parent = scene.CreateObject("parent");
  parent.transform().SetLocalPosition({10, 0, 0});
  parent.transform().SetLocalScale({2, 2, 2});
  GameObject& a = scene.CreateObject("a");
  a.transform().SetLocalPosition({1, 2, 3});
  // Keeping the world placement recomputes the local values: x becomes (1 - 10) / 2 = -4.5 and the
  // scale 1 / 2 = 0.5.
  a.transform().SetParent(&parent.transform(), true);
  EXPECT_NEAR(a.transform().position().x, 1, 1e-5);
  EXPECT_NEAR(a.transform().localPosition().x, -4.5, 1e-5);
  EXPECT_NEAR(a.transform().localScale().x, 0.5, 1e-5);

  GameObject& b = scene.CreateObject("b");
  b.transform().SetLocalPosition({1, 2, 3});
  // Keeping the local values moves the object in the world instead: x becomes 10 + 2 * 1 = 12.
  b.transform().SetParent(&parent.transform(), false);
  EXPECT_EQ(b.transform().localPosition(), glm::vec3(1, 2, 3));
  EXPECT_NEAR(b.transform().position().x, 12, 1e-5);
  EXPECT_EQ(parent.transform().GetChild(1).gameObject().name(), "b");

  LogCapture log(engine.log());
  // a is already a child of parent, so this would close a cycle. The call is refused with false
  // and one logged error, and parent stays a root.
  EXPECT_FALSE(parent.transform().SetParent(&a.transform()));
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_EQ(parent.transform().parent(), nullptr);
}

TEST_F(SceneTest, SendMessageReachesAnswerersAndLogsWhenNobodyAnswers) {
  GameObject& o = scene.CreateObject("o");
  o.AddComponent<Recorder>("r");
  LogCapture log(engine.log());
  o.SendMessage("Ping");
  EXPECT_EQ(calls.back(), "r.Ping");
  o.SendMessage("Go");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "SendMessage Go has no receiver!"));
}

TEST_F(SceneTest, TemplatesBuildFreshHierarchies) {
  ObjectTemplate fx{"Blast", [](Scene& s) -> GameObject& {
                      GameObject& o = s.CreateObject("Blast");
                      s.CreateObject("spark", &o.transform());
                      o.AddComponent<Recorder>("fx");
                      return o;
                    }};
  // glm::quat takes w first, so this is the identity rotation.
  GameObject& one = scene.Instantiate(fx, {1, 2, 0}, glm::quat(1, 0, 0, 0));
  GameObject& two = scene.Instantiate(fx);
  EXPECT_NE(&one, &two);
  EXPECT_EQ(one.transform().position(), glm::vec3(1, 2, 0));
  EXPECT_EQ(two.transform().childCount(), 1u);
  // Each Instantiate runs the build function again, so two copies mean two components and two
  // Awakes.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "fx.Awake"), 2);
}

}  // namespace
