// The client as the builder makes it, in its window on SDL's offscreen driver,
// against a web site that takes connections and never answers.
#include "apps/fightgame/ClientBuilder.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "apps/fightgame/WindowGame.h"
#include "services/testing/TestCertificates.h"
#include "startup/AssetBundleDownloader.h"
#include "ui/UI.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A site on loopback that accepts every connection and sends nothing, not
// even the TLS handshake, until it hangs up on all of them.
class SilentSite {
 public:
  SilentSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Accept(); });
  }
  ~SilentSite() {
    stop_ = true;
    thread_.join();
    HangUp();
    if (listener_ >= 0) ::close(listener_);
  }
  SilentSite(const SilentSite&) = delete;
  SilentSite& operator=(const SilentSite&) = delete;

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  int accepted() const { return accepted_; }
  void HangUp() {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::close(fd);
    connections_.clear();
  }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      ++accepted_;
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::thread thread_;
};

void PressKey(SDL_Keycode key) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
  }
}

TEST(PlayerWindow, KeepsDrawingAndTakingKeysWhileTheSiteNeverAnswersAndOffersRetry) {
  SilentSite site;
  services::testing::TemporaryFolder data;
  std::ostringstream windowLog;
  std::string error;
  auto game = fightgame::WindowGame::Open(true, windowLog, error);
  ASSERT_TRUE(game) << error;
  fightgame::ClientSetup setup;
  setup.run = fightgame::ClientRun::Player;
  setup.preferences = true;
  content::LaunchOptions options;
  options.values = {{"site", site.Url()}, {"data-dir", data.Path().string()}};
  auto engine = fightgame::BuildClient(setup, options);
  ASSERT_TRUE(engine->LoadScene("startup"));
  game->Attach(*engine);
  auto* gate = engine->activeScene()->FindComponent<startup::AssetBundleDownloader>();
  ASSERT_TRUE(gate);
  const auto frame = [&] {
    engine->Frame();
    game->AfterFrame(*engine, true);
  };
  // Frames until `done`, within a bound of real time far above what the frames need.
  const auto until = [&](const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end) frame();
    return done();
  };

  // The version request is in flight for as long as the site is silent (its
  // connection time-out is 15 s); frames that waited for it would stall for
  // all of that, and these 60 would not come within the bound.
  int frames = 0;
  bool overlayShown = false;
  EXPECT_TRUE(until(
      [&] {
        if (++frames == 10) PressKey(SDLK_F1);
        overlayShown = overlayShown || game->window().overlay().visible;
        return frames >= 60;
      },
      10s))
      << "only " << frames << " frames while the version request was in flight";
  EXPECT_TRUE(overlayShown) << "F1 did not reach the window";
  EXPECT_TRUE(gate->checkingVersion());
  EXPECT_EQ(site.accepted(), 1);
  EXPECT_FALSE(gate->warningPanel->visible());
  EXPECT_FALSE(gate->loginPanel->visible());
  const auto shown = [&](const char* name) {
    const auto* o = engine->activeScene()->Find(name);
    return o && o->activeInHierarchy();
  };
  EXPECT_TRUE(shown("checkingMessage")) << "the screen says nothing while the site is silent";

  // The site hangs up: the failure shows, with Retry beside Quit.
  site.HangUp();
  ASSERT_TRUE(until([&] { return gate->warningPanel->visible(); }, 30s));
  EXPECT_EQ(gate->warningMessage->text, "Network Connection Error!, Check Your Internet Connection");
  frame();
  EXPECT_FALSE(shown("checkingMessage"));
  auto* retry = engine->activeScene()->Find("retryButton");
  ASSERT_TRUE(retry && retry->activeInHierarchy());
  ASSERT_TRUE(retry->GetComponent<ui::Button>()->Click());
  EXPECT_FALSE(gate->warningPanel->visible());
  EXPECT_TRUE(until([&] { return site.accepted() == 2; }, 30s)) << "Retry sent no new request";
  EXPECT_TRUE(gate->checkingVersion());
}

}  // namespace

namespace {

std::unique_ptr<engine::Engine> StartupAgainst(const SilentSite& site, fightgame::ClientRun run,
                                               const std::filesystem::path& data) {
  fightgame::ClientSetup setup;
  setup.run = run;
  content::LaunchOptions options;
  options.values = {{"site", site.Url()}, {"data-dir", data.string()}};
  auto engine = fightgame::BuildClient(setup, options);
  engine->LoadScene("startup");
  return engine;
}

TEST(ClientRuns, OnlyAnUnpacedHeadlessScriptWaitsForTheSiteInsideAFrame) {
  services::testing::TemporaryFolder data;
  // Paced scripts and the main job's players: their frames go on while the request is in flight.
  for (const auto run : {fightgame::ClientRun::PacedScript, fightgame::ClientRun::MainJobPlayer}) {
    SilentSite site;
    auto engine = StartupAgainst(site, run, data.Path());
    auto* gate = engine->activeScene()->FindComponent<startup::AssetBundleDownloader>();
    const auto end = Clock::now() + 10s;
    int frames = 0;
    while (frames < 60 && Clock::now() < end) {
      engine->Frame();
      ++frames;
    }
    EXPECT_EQ(frames, 60) << "run " << static_cast<int>(run);
    EXPECT_TRUE(gate->checkingVersion()) << "run " << static_cast<int>(run);
  }
  // A headless script's frame waits for the request, however slow the site,
  // so the script sees the outcome after the same frames every time.
  SilentSite site;
  std::thread slowSite([&] {
    const auto end = Clock::now() + 10s;
    while (site.accepted() == 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);  // what makes the site slow, not a wait of the test
    site.HangUp();
  });
  auto engine = StartupAgainst(site, fightgame::ClientRun::HeadlessScript, data.Path());
  auto* gate = engine->activeScene()->FindComponent<startup::AssetBundleDownloader>();
  engine->RunFrames(2);
  slowSite.join();
  EXPECT_FALSE(gate->checkingVersion());
  EXPECT_TRUE(gate->warningPanel->visible());
}

}  // namespace
