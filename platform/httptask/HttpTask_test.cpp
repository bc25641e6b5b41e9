/*
 * Checks when an awaited request is sent, when its task resumes, and what happens on destruction
 * or without a transport. A component awaits one request and records the reply, while the stub
 * leaves requests open until a test answers them. Frames are run by hand, so a test decides which
 * frame finds the reply there.
 */
#include "httptask/HttpTask.h"

#include <gtest/gtest.h>

#include "httptask/testing/StubHttpTransport.h"

namespace {

using httptask::testing::StubHttpTransport;

class Fetcher final : public engine::Component {
 public:
  std::optional<services::HttpResponse> reply;
  // Counts resumptions, so that a test can tell none from one and one from several.
  int resumed = 0;

  engine::Task Fetch(std::string url) {
    auto response = co_await httptask::Get(engine(), std::move(url));
    ++resumed;
    reply = std::move(response);
  }
};

// Member order matters: the scene comes from the engine and the fetcher from the scene.
struct HttpTaskTest : ::testing::Test {
  engine::Engine e;
  engine::Scene& scene = e.CreateScene("t");
  std::shared_ptr<StubHttpTransport> stub = std::make_shared<StubHttpTransport>();
  Fetcher& fetcher = scene.CreateObject("fetcher").AddComponent<Fetcher>();

  HttpTaskTest() { e.SetService<services::HttpTransport>(stub); }
};

TEST_F(HttpTaskTest, SendsInTheStartingCallAndResumesOnceTheReplyIsThere) {
  fetcher.StartTask(fetcher.Fetch("https://site/a"));
  ASSERT_EQ(stub->urls(), std::vector<std::string>{"https://site/a"});
  // Several frames without a reply must leave the task waiting.
  e.RunFrames(3);
  EXPECT_EQ(fetcher.resumed, 0);
  stub->Reply(0, httptask::testing::Ok("body"));
  e.RunFrames(1);
  ASSERT_EQ(fetcher.resumed, 1);
  EXPECT_TRUE(fetcher.reply->Succeeded());
  EXPECT_EQ(fetcher.reply->body, "body");
}

TEST_F(HttpTaskTest, AReplyAtHandNeverResumesInsideTheStartingCall) {
  // The handler answers while the request is being added, so it is done before the task suspends.
  stub->handler = [](const auto&) { return httptask::testing::Ok("at once"); };
  fetcher.StartTask(fetcher.Fetch("https://site/a"));
  EXPECT_EQ(fetcher.resumed, 0);
  e.RunFrames(1);
  EXPECT_EQ(fetcher.resumed, 1);
}

TEST_F(HttpTaskTest, DestroyingTheComponentCancelsTheRequestWithoutResuming) {
  fetcher.StartTask(fetcher.Fetch("https://site/a"));
  scene.Destroy(fetcher.gameObject());
  // From here only the stub and the scheduler are checked, as the fetcher has been destroyed.
  e.RunFrames(1);
  EXPECT_TRUE(stub->requests()[0]->cancelled);
  EXPECT_EQ(e.scheduler().waiting(), 0u);
}

TEST_F(HttpTaskTest, WithoutATransportTheRequestFailsAsANetworkError) {
  // A separate engine is needed because the fixture installs the stub in its own.
  engine::Engine bare;
  auto& f = bare.CreateScene("t").CreateObject("f").AddComponent<Fetcher>();
  f.StartTask(f.Fetch("https://site/a"));
  bare.RunFrames(1);
  ASSERT_TRUE(f.reply);
  EXPECT_TRUE(f.reply->networkError);
  EXPECT_FALSE(f.reply->Succeeded());
}

}  // namespace
