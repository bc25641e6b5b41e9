/*
 * Runs short scripts through ScriptRunner on a real engine with a virtual clock, then checks the
 * printed output, the objects the script touched and the number of frames run. The RunnerTest
 * fixture builds one small scene whose probe components record input and count frames; several
 * scripts in a test act on the same engine, so frame counts and changed objects carry over.
 * Separate tests cover sounds across scene changes and the tolerant comparison behind expect and
 * wait.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "apps/fightgame/Automation.h"
#include "apps/fightgame/ScriptRunner.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "ui/UI.h"

using namespace fightgame;

namespace {

// Notes the frames in which input went down and up.
class InputProbe : public engine::Component {
 public:
  // Each entry ends in the frame number, such as "z down 1", so a test can pin the order and the
  // frame at once.
  std::vector<std::string> seen;
  void Inspect(engine::Inspector& in) const override { in("seen", seen); }

 protected:
  void Update() override {
    const auto& input = engine().inputMapping();
    const auto frame = std::to_string(engine().time().frameCount());
    for (const char* k : {"z", "x"}) {
      if (input.GetKeyDown(k)) seen.push_back(std::string(k) + " down " + frame);
      if (input.GetKeyUp(k)) seen.push_back(std::string(k) + " up " + frame);
    }
    if (input.GetMouseButtonDown(0))
      seen.push_back("tap " + engine::FormatVec(glm::vec2(input.mousePosition())) + " " + frame);
  }
};

// Counts its frames; what a `wait` line waits for.
class FrameCounter : public engine::Component {
 public:
  int count = 0;
  void Inspect(engine::Inspector& in) const override { in("count", count); }

 protected:
  void Update() override { ++count; }
};

// The scene is active as soon as the constructor ends, so scripts can look objects up before a
// frame has run. A frame is 1/60 s of game time.
struct RunnerTest : ::testing::Test {
  RunnerTest() {
    engine.catalog().Add("menu", 5, [](engine::Scene& s) {
      auto& root = s.CreateObject("Canvas");
      auto& title = s.CreateObject("Title", &root.transform()).AddComponent<ui::Text>();
      title.text = "Hello";
      auto& group = s.CreateObject("Group", &root.transform()).AddComponent<ui::ControlGroup>();
      auto& ok = s.CreateObject("OkButton", &group.transform()).AddComponent<ui::Button>();
      // The changed title is the visible proof that a click arrived. The handler refers to a
      // component of the same scene.
      ok.onClick.Subscribe([&title] { title.text = "clicked"; });
      s.CreateObject("Name", &root.transform()).AddComponent<ui::InputField>();
      s.CreateObject("Hidden", &root.transform()).SetActive(false);
      s.CreateObject("Probe").AddComponent<InputProbe>();
      s.CreateObject("Counter").AddComponent<FrameCounter>();
    });
    engine.LoadScene("menu");
  }
  // Makes a fresh runner each time on the shared engine: queued input ends with the call, while
  // scene changes and the frame count stay. Pass expectOk as false for a script that should stop.
  std::string Run(const std::string& script, bool expectOk = true) {
    std::ostringstream out;
    ScriptRunner runner(engine, out);
    EXPECT_EQ(runner.RunText(script), expectOk) << out.str();
    return out.str();
  }
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
};

// Frame 1 takes all three presses and frame 2 their releases; "frames 1" is frame 3. The last key
// has no command after it, so the end of the script plays it in frames 4 and 5.
TEST_F(RunnerTest, KeysAndTapsInARowShareOneFrameAndGoUpInTheNext) {
  Run("key z\nkey x\ntap 10 20\nframes 1\nkey z\n");
  auto* probe = engine.activeScene()->FindComponent<InputProbe>();
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"z down 1", "x down 1", "tap 10 20 1", "z up 2", "x up 2",
                                                   "z down 4", "z up 5"}));
}

TEST_F(RunnerTest, ClickTypePrintAndExpectDriveTheSceneLikeAPlayer) {
  // The trailing spaces after Maria are trimmed while the inner one stays, and the colour's last
  // number is off by 0.00000001, within the comparison's tolerance.
  std::string out =
      Run("click Canvas/Group/OkButton\n"
          "expect Canvas/Title text clicked\n"
          "type //Name Ana Maria  \n"
          "print //Name text\n"
          "expect //Hidden active false\n"
          "expect //Title color 1 1 1 1.00000001\n");
  EXPECT_NE(out.find("//Name text = Ana Maria"), std::string::npos) << out;

  // A group that is not interactable covers the button under it.
  engine.activeScene()->FindComponent<ui::ControlGroup>()->interactable = false;
  // Reset first, since the title already says "clicked" and would hide whether the second click
  // got through.
  engine.activeScene()->FindComponent<ui::Text>()->text = "again";
  Run("click //OkButton\nexpect //Title text again\nexpect //OkButton interactable false\n");
}

TEST_F(RunnerTest, FailuresNameTheLineAndStopTheScript) {
  struct Case {
    std::string script;
    std::string message;
  };
  for (const Case& c :
       {Case{"frames 1\nexpect //Title text Bye\nframes 1\n",
             "script:2: expect failed: //Title text is 'Hello', expected 'Bye'"},
        Case{"key shift-z\n", "script:1: unknown key 'shift-z'"},
        Case{"print //Nobody\n", "script:1: no object at //Nobody"},
        Case{"print //Title size2\n", "script:1: //Title has no property size2"},
        Case{"jump 3\n", "script:1: unknown command 'jump'"},
        Case{"frames -1\n", "script:1: frames takes a whole number: frames N"},
        Case{"seconds nan\n", "script:1: seconds takes a number: seconds S"},
        Case{"seconds inf\n", "script:1: seconds takes a number: seconds S"},
        // The session carries a signed 8-bit value; nothing else can arrive.
        Case{"option 1 336\n", "script:1: option takes a side (1 or 2) and a value from -128 to 127"},
        Case{"option 2 -129\n", "script:1: option takes a side (1 or 2) and a value from -128 to 127"}}) {
    std::string out = Run(c.script, false);
    EXPECT_NE(out.find("error: " + c.message), std::string::npos) << out;
  }
  // The first case alone runs a frame before it fails; its third line and the bad commands must
  // add none, so the total stays at 1.
  EXPECT_EQ(engine.time().frameCount(), 1) << "nothing after the failed line ran";
}

// A script that is no text, or no file at all, stops as unreadable after the
// lines before; an overlong line is a bad line like any other.
TEST_F(RunnerTest, UnreadableScriptsAndOverlongLinesStopTheScript) {
  // A comment line of exactly 4096 bytes, the longest allowed; the second case adds one x to reach
  // 4097.
  const std::string longest = "#" + std::string(ScriptRunner::kMaxLineBytes - 1, 'x');
  struct Case {
    std::string script;
    bool ok;
    bool unreadable;
    std::string message;
  };
  for (const Case& c :
       {Case{"frames 1\n" + longest + "\nframes 1", true, false, ""},
        Case{"frames 1\n" + longest + "x\nframes 1\n", false, false, "script:2: line longer than 4096 bytes"},
        Case{"frames 1\nframes" + std::string(1, '\0') + "1\n", false, true,
             "script:2: cannot read the script: it is not text (a NUL byte)"}}) {
    std::istringstream in(c.script);
    std::ostringstream out;
    ScriptRunner runner(engine, out);
    EXPECT_EQ(runner.Run(in), c.ok) << out.str();
    EXPECT_EQ(runner.unreadable(), c.unreadable) << out.str();
    if (!c.ok) {
      EXPECT_NE(out.str().find("error: " + c.message), std::string::npos) << out.str();
    }
  }
  // The first case runs 2 frames, before and after the long comment; the other two run 1 each
  // before their bad line: 2 + 1 + 1 = 4.
  EXPECT_EQ(engine.time().frameCount(), 4) << "the lines before the bad one ran, and nothing after";

  // A directory stands in for an unreadable script. Whether opening it or reading it fails depends
  // on the platform's library, so the check stops at "error: folder:".
  std::ifstream folder(std::filesystem::temp_directory_path());
  std::ostringstream out;
  ScriptRunner runner(engine, out);
  EXPECT_FALSE(runner.Run(folder, "folder"));
  EXPECT_TRUE(runner.unreadable());
  EXPECT_NE(out.str().find("error: folder:"), std::string::npos) << out.str();
}

TEST_F(RunnerTest, WaitRunsFramesUntilTheValueMatches) {
  // Six frames at 60 per second: paced, a tenth of a second of real time.
  std::string out = Run("wait //Counter count 6\nexpect //Counter count 6\nwait //Title text Hello 5\n");
  EXPECT_NE(out.find("//Counter count = 6"), std::string::npos) << out;
  // The counter starts at 0, so 6 frames bring it to 6; the expect and the second wait, which
  // match at once, add none.
  EXPECT_EQ(engine.time().frameCount(), 6) << "a value that already matches runs no frame";
  // A value of several words, then the time-out.
  engine.activeScene()->FindComponent<ui::Text>()->text = "Players online: 2";
  // The last word, 3, is the time-out and "Players online: 2" the value. Without the 3, the 2
  // would be taken for the time-out.
  Run("wait //Title text Players online: 2 3\n");
  // A last word that is no finite number belongs to the value.
  engine.activeScene()->FindComponent<ui::Text>()->text = "Speed NaN";
  Run("wait //Title text Speed NaN\n");
}

TEST_F(RunnerTest, WaitFailsOnItsTimeOutAndOnBadLines) {
  struct Case {
    std::string script;
    std::string message;
  };
  // A 0.05 s time-out keeps the failing waits short. //Later names no object, which counts as a
  // value not there yet rather than an immediate error, and 1e300 parses but exceeds the limit.
  for (const Case& c :
       {Case{"wait //Title text Bye 0.05\n",
             "script:1: wait timed out after 0.05 s: //Title text is 'Hello', expected 'Bye'"},
        Case{"wait //Later active true 0.05\n", "script:1: wait timed out after 0.05 s: //Later active is not there"},
        Case{"wait //Title text\n", "script:1: wait takes a path, a property, a value and a time-out"},
        Case{"wait //Title text Bye 0\n", "script:1: wait takes a time-out above 0 seconds"},
        Case{"wait //Title text Bye 1e300\n", "script:1: wait takes a time-out above 0 seconds and up to 86400"},
        Case{"wait-file no-such-file-here 0.05\n",
             "script:1: wait-file timed out after 0.05 s: there is no no-such-file-here"},
        Case{"wait-file\n", "script:1: wait-file takes a file and a time-out"},
        Case{"wait-file a b\n", "script:1: wait-file takes a file and a time-out"},
        Case{"wait-file a 0\n", "script:1: wait-file takes a time-out above 0 seconds"}}) {
    std::string out = Run(c.script, false);
    EXPECT_NE(out.find("error: " + c.message), std::string::npos) << out;
  }
}

TEST_F(RunnerTest, ResizeReachesTheWindowAndRefusesBadSizes) {
  std::ostringstream out;
  ScriptRunner runner(engine, out);
  EXPECT_FALSE(runner.RunText("resize 640 360\n"));
  EXPECT_NE(out.str().find("error: script:1: resize needs a window"), std::string::npos) << out.str();
  std::vector<std::pair<int, int>> sizes;
  runner.resize = [&](int w, int h) { sizes.emplace_back(w, h); };
  EXPECT_TRUE(runner.RunText("resize 640 360\nresize 1920 1080\n")) << out.str();
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 360}, {1920, 1080}}));
  // -640 is read as a number and fails the lower bound; the last word of "resize 640 360 1" is
  // refused as left over.
  for (const char* bad : {"resize\n", "resize 640\n", "resize 10 10\n", "resize 640 360 1\n", "resize -640 360\n"})
    EXPECT_FALSE(runner.RunText(bad)) << bad;
  EXPECT_EQ(sizes.size(), 2u) << "a bad size reaches no window";
}

TEST_F(RunnerTest, WaitFileRunsFramesUntilAnotherProcessMakesTheFile) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("runner-wait-file-" + std::to_string(::getpid()));
  // A file left from an earlier run would end the wait with no frame run, and the frame check
  // below would fail.
  std::filesystem::remove(file);
  // Another process would make it; a thread stands in for it here.
  std::thread maker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(file) << "go\n";
  });
  const std::string out = Run("wait-file " + file.string() + " 20\n");
  maker.join();
  EXPECT_NE(out.find("file " + file.string() + " is there"), std::string::npos) << out;
  EXPECT_GT(engine.time().frameCount(), 0);
  std::filesystem::remove(file);
}

TEST_F(RunnerTest, RealtimeRunsTheSameFramesAsTheVirtualClock) {
  std::ostringstream out;
  ScriptRunner runner(engine, out);
  runner.SetRealtime(true);
  ASSERT_TRUE(runner.RunText("frames 3\nseconds 0.05\nkey z\n")) << out.str();
  // 3 frames, then 0.05 s as 3 more at 60 per second, then 2 for the press and release of z: 8,
  // the same as without pacing.
  EXPECT_EQ(engine.activeScene()->FindComponent<FrameCounter>()->count, 8);
}

TEST_F(RunnerTest, DumpShowsTheTreeAndPrintWithoutPropertyShowsEverything) {
  std::string out = Run("dump\nprint //Title\n");
  EXPECT_NE(out.find("    Title  text=Hello  color=1 1 1 1"), std::string::npos) << out;
  EXPECT_NE(out.find("    Hidden (inactive)"), std::string::npos) << out;
  EXPECT_NE(out.find("//Title fontSize = 14"), std::string::npos) << out;
  EXPECT_NE(out.find("//Title position = 0 0 0"), std::string::npos) << out;
}

// Plays a sound when it starts; and, told to, moves on to another scene.
class SoundAtStart : public engine::Component {
 public:
  std::string clip, next;

 protected:
  void Start() override { framework::FightFramework::Find(scene())->PlaySound(framework::MakeClip(clip)); }
  void Update() override {
    if (!next.empty()) engine().LoadScene(next);
  }
};

TEST(RunnerSounds, EachScenesFrameworkIsHeardAlsoWhenOneReplacesAnother) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  auto scene = [](std::string clip, std::string next) {
    // Captured by copy: the builder runs later, when the parameters of the outer lambda are gone.
    return [clip, next](engine::Scene& s) {
      auto& o = s.CreateObject("FightFramework");
      o.AddComponent<framework::FightFramework>();
      auto& player = o.AddComponent<SoundAtStart>();
      player.clip = clip;
      player.next = next;
    };
  };
  // Each framework is made where the one before it was just freed.
  engine.catalog().Add("a", 1, scene("a-start", "b"));
  engine.catalog().Add("b", 2, scene("b-start", "c"));
  engine.catalog().Add("c", 3, scene("c-start", ""));
  engine.LoadScene("a");
  std::ostringstream out;
  ScriptRunner runner(engine, out);
  // Scene a plays at its Start and moves on, then b does the same, and c stays; 4 frames are
  // enough for all three. A runner still tied to a freed framework would miss the later sounds.
  ASSERT_TRUE(runner.RunText("frames 4\n")) << out.str();
  EXPECT_EQ(out.str(), "sound: a-start\nsound: b-start\nsound: c-start\n");
}

TEST(SameValueTest, NumbersCompareWithinTolerance) {
  EXPECT_TRUE(SameValue("0.5", "0.50000006"));
  EXPECT_TRUE(SameValue(" [1] Blast", "[1] Blast"));
  EXPECT_FALSE(SameValue("0.5 1", "0.5"));
  EXPECT_FALSE(SameValue("Blast", "blast"));
  // Whole numbers (frames, hits, scores) are exact, however large.
  EXPECT_FALSE(SameValue("10001", "10000"));
  // Compared number by number: the 2 matches, but 100005 against 100000 doesn't, though they
  // differ by only 0.005 percent.
  EXPECT_FALSE(SameValue("2 100005", "2 100000"));
  EXPECT_TRUE(SameValue("1e+06", "1000000"));
  EXPECT_TRUE(SameValue("16.700001", "16.7"));
}

}  // namespace
