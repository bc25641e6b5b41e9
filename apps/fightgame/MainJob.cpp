#include "apps/fightgame/MainJob.h"

#include <stdlib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "apps/fightgame/ClientBuilder.h"
#include "apps/fightgame/EmbeddedServices.h"
#include "content/Scenes.h"
#include "content/selection/SelectionFlowScreens.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/Replay.h"
#include "framework/matchmaking/MatchSearchScreen.h"
#include "framework/netcode/NetworkGame.h"
#include "realtime/RealtimeClient.h"
#include "records/GetSetData.h"
#include "records/RealtimeClientStandIn.h"
#include "selection/CharacterSelectionScreen.h"
#include "services/Application.h"
#include "services/HttpClient.h"
#include "ui/UI.h"

namespace fightgame {

namespace {

using framework::ScreenId;

// A fresh folder under the system's temporary folder, removed with everything
// in it when the job ends.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fightgame-main-job-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Account {
  std::string name, email, password;
};

std::string_view StateName(realtime::ClientState state) {
  switch (state) {
    case realtime::ClientState::Disconnected: return "disconnected";
    case realtime::ClientState::Connecting: return "connecting";
    case realtime::ClientState::Connected: return "connected";
    case realtime::ClientState::Disconnecting: return "disconnecting";
  }
  return "unknown";
}

// One player's game: an engine with its own services, data folder, HTTP and
// realtime clients, running the authored scenes from the start-up scene on.
class GameClient {
 public:
  struct Shown {
    ScreenId id;
    std::int64_t frame;  // the session's simulation frame; -1 outside a network game
  };

  GameClient(Account account, content::LaunchOptions options, const MainJobSettings& settings)
      : account(std::move(account)) {
    ClientSetup setup;
    setup.run = ClientRun::MainJobPlayer;
    setup.fps = settings.fps;
    setup.log = [this](engine::LogLevel level, std::string_view line) {
      recentLog_.push_back(std::string(engine::LogLevelName(level)) + ": " + std::string(line));
      if (recentLog_.size() > kKeptLogLines) recentLog_.pop_front();
    };
    setup.online = true;
    // A request may take longer than a step: a login on a crowded machine
    // ends as the site answers, not as a time-out shorter than the job's
    // patience, and a step that runs out finds its request still pending and
    // names it.
    setup.requestTimeout = 2 * settings.stepLimit;
    engine_ = BuildClient(setup, std::move(options));
    realtime = engine_->Service<realtime::RealtimeClient>();
    engine_->LoadScene("startup");
  }

  // One frame. The records client is one live instance per game; two games in
  // one process each keep their own by handing it in for their frame.
  void Frame() {
    records::GetSetData::Instance = records_;
    engine_->Frame();
    records_ = records::GetSetData::Instance;
    records::GetSetData::Instance = nullptr;
    WatchScreens();
  }

  // What the game still waits for: its requests in flight, its relay
  // connection and where it is.
  std::string Pending() const {
    std::ostringstream line;
    line << account.name << " is in scene '" << sceneName() << "'";
    if (auto* fw = fightFramework()) line << " on screen " << framework::EnumName(fw->currentScreenId());
    const auto* http = engine_->Service<services::HttpClient>();
    const std::vector<std::string> urls = http ? http->ActiveUrls() : std::vector<std::string>{};
    if (urls.empty()) line << "; no request in flight";
    for (std::size_t i = 0; i < urls.size(); ++i) line << (i ? ", " : "; requests in flight: ") << urls[i];
    if (realtime)
      line << "; relay "
           << (realtime->InRoom()    ? "in a room"
               : realtime->InLobby() ? "in the lobby"
                                     : "not in the lobby")
           << " (" << StateName(realtime->State()) << ")";
    return line.str();
  }

  engine::Scene* scene() const { return engine_->activeScene(); }
  std::string sceneName() const { return scene() ? scene()->name() : std::string(); }
  engine::GameObject* Find(const std::string& name) const { return scene() ? scene()->Find(name) : nullptr; }
  bool Active(const std::string& name) const { return Find(name) != nullptr; }
  std::string Text(const std::string& name) const {
    auto* o = Find(name);
    auto* t = o ? o->GetComponent<ui::Text>() : nullptr;
    return t ? t->text : std::string();
  }
  bool Click(const std::string& name) const {
    auto* o = Find(name);
    auto* b = o ? o->GetComponent<ui::Button>() : nullptr;
    return b && b->Click();
  }
  // The key is down from the next frame until Release.
  void Press(const std::string& key) { engine_->input().PressKey(key); }
  void Release(const std::string& key) { engine_->input().ReleaseKey(key); }
  bool Type(const std::string& name, const std::string& text) const {
    auto* o = Find(name);
    auto* field = o ? o->GetComponent<ui::InputField>() : nullptr;
    if (field) field->SetText(text);
    return field != nullptr;
  }

  framework::FightFramework* fightFramework() const {
    return scene() ? framework::FightFramework::Find(*scene()) : nullptr;
  }
  ScreenId currentScreen() const {
    auto* fw = fightFramework();
    return fw ? fw->currentScreenId() : ScreenId::None;
  }
  framework::MultiplayerBackend* backend() const { return scene() ? framework::ActiveBackend(*scene()) : nullptr; }
  framework::NetcodeSession* session() const { return scene() ? framework::FindNetcodeSession(*scene()) : nullptr; }
  selection::CharacterSelectionScreen* selectionScreen() const {
    auto* fw = fightFramework();
    return fw ? dynamic_cast<selection::CharacterSelectionScreen*>(fw->currentScreen()) : nullptr;
  }
  framework::FightRound* round() const {
    auto* o = Find("Round");
    return o ? o->GetComponent<framework::FightRound>() : nullptr;
  }
  std::string nickname() const {
    const auto* n = engine_->Service<records::NicknameAccess>();
    return n ? n->LocalNickname() : std::string();
  }
  std::string recordsId() const { return records_ ? records_->ID() : std::string(); }
  int side() const { return scene() ? framework::LocalPlayer(*scene()) : 0; }
  std::optional<std::int64_t> FrameShown(ScreenId id) const {
    for (const auto& s : shown_)
      if (s.id == id) return s.frame;
    return std::nullopt;
  }
  const std::deque<std::string>& recentLog() const { return recentLog_; }

  const Account account;
  realtime::RealtimeClient* realtime = nullptr;  // the engine's service

 private:
  static constexpr std::size_t kKeptLogLines = 25;

  void WatchScreens() {
    auto* fw = fightFramework();
    if (!fw || fw == watched_.get()) return;
    watched_ = *fw;
    fw->OnScreenChanging.Subscribe([this](ScreenId id) {
      const auto* s = session();
      shown_.push_back({id, s && s->running() ? s->currentFrame() : -1});
    });
  }

  // Declared before the engine: the engine's scenes hold handlers that use them.
  std::deque<std::string> recentLog_;
  std::vector<Shown> shown_;
  engine::Ref<framework::FightFramework> watched_;
  engine::Ref<records::GetSetData> records_;
  std::unique_ptr<engine::Engine> engine_;
};

std::string Name(const framework::FighterDefinitionPtr& f) {
  return f ? framework::DisplayName(f) : std::string("none");
}

// What a selection screen shows for a side, as a line of the transcript.
std::string SideState(const selection::CharacterSelectionScreen& s, int player) {
  const bool p1 = player == 1;
  std::ostringstream line;
  line << "side " << player << ": " << Name(p1 ? s.player1Character : s.player2Character) << ", costume "
       << (p1 ? s.p1CostumeIndex : s.p2CostumeIndex) << ", weapon "
       << ((p1 ? s.p1UseWeapon : s.p2UseWeapon) ? "on" : "off") << ((p1 ? s.p1IsReady : s.p2IsReady) ? ", ready" : "");
  return line.str();
}

class MainJob {
 public:
  MainJob(const MainJobSettings& settings, std::ostream& out) : settings_(settings), out_(out) {}

  int Run(const content::LaunchOptions& base, const std::filesystem::path& folder) {
    const Account accounts[] = {{"Ann", "ann@example.org", "ann-password-1"},
                                {"Bob", "bob@example.org", "bob-password-2"}};
    for (const Account& a : accounts) {
      content::LaunchOptions options = base;
      options.values["data-dir"] = (folder / a.name).string();
      clients_.push_back(std::make_unique<GameClient>(a, options, settings_));
    }
    GameClient& ann = *clients_[0];
    GameClient& bob = *clients_[1];
    const bool ok = Register(ann) && Register(bob) && LogIn({&ann, &bob}) && Meet(ann, bob) && Select(ann, bob) &&
                    Fight(ann, bob) && Quit(ann, bob);
    if (!ok) {
      out_ << "main job FAILED: " << failure_ << "\n";
      for (const auto& c : clients_) {
        out_ << "last log lines of " << c->account.name << "'s game:\n";
        for (const auto& line : c->recentLog()) out_ << "  " << line << "\n";
      }
      return 1;
    }
    Say("main job done in " + std::to_string(frames_) + " frames");
    return 0;
  }

 private:
  void Say(const std::string& line) { out_ << "[frame " << frames_ << "] " << line << "\n" << std::flush; }

  bool Fail(const std::string& why) {
    failure_ = why;
    return false;
  }

  void Frame() {
    for (auto& c : clients_) c->Frame();
    ++frames_;
    bool networkGame = false;
    for (const auto& c : clients_) networkGame = networkGame || (c->session() && c->session()->running());
    if (networkGame) {
      Pace();
    } else {
      paced_ = false;
      // The relay and the web site answer in real time; the frames take none.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // While a network game runs, its frames keep to real time, as a player's
  // do: the sessions count a silent peer in their own steps, which unpaced
  // would pass many times faster than a relay slowed by a crowded machine
  // answers. A pace that fell behind (this process stalled) starts afresh
  // rather than racing to catch up.
  void Pace() {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (!paced_ || now - paceNext_ > std::chrono::milliseconds(250)) {
      paceNext_ = now;
      paced_ = true;
    }
    paceNext_ += std::chrono::nanoseconds(1'000'000'000LL / settings_.fps);
    std::this_thread::sleep_until(paceNext_);
  }

  // Runs frames until `done`, for at most the step's limit of real time. A
  // failure says what each game was still waiting for.
  bool Until(const std::string& step, const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    const int firstFrame = frames_;
    while (!done()) {
      if (std::chrono::steady_clock::now() - start >= settings_.stepLimit) {
        std::string why = step + ": not within " + std::to_string(settings_.stepLimit.count()) + " s (" +
                          std::to_string(frames_ - firstFrame) + " frames)";
        for (const auto& c : clients_) why += "\n  " + c->Pending();
        return Fail(why);
      }
      Frame();
    }
    return true;
  }

  bool Click(GameClient& c, const std::string& control) {
    return c.Click(control) || Fail(c.account.name + " cannot click " + control + " (missing or not interactable)");
  }
  bool Type(GameClient& c, const std::string& field, const std::string& text) {
    return c.Type(field, text) || Fail(c.account.name + " has no field " + field);
  }

  // Registers through the start-up gate's form: a first run, with a fresh data folder.
  bool Register(GameClient& c) {
    const std::string& who = c.account.name;
    if (!Until(who + "'s version check opens the login form", [&] { return c.Active("loginPanel"); })) return false;
    if (!Click(c, "showRegisterButton") || !Type(c, "registerUsername", who) ||
        !Type(c, "registerEmail", c.account.email) || !Type(c, "registerPassword", c.account.password) ||
        !Click(c, "registerButton"))
      return false;
    if (!Until(who + " registers", [&] { return c.Active("loginPanel") && !c.Active("registerPanel"); }))
      return Fail(failure_ + " (the form says: " + c.Text("registerMessage") + ")");
    Say(who + " registered: " + c.Text("loginMessage"));
    return true;
  }

  // Both log in at the same moment, then wait for the main scene's records
  // chain and the realtime lobby.
  bool LogIn(const std::vector<GameClient*>& players) {
    for (GameClient* c : players)
      if (!Type(*c, "loginUsername", c->account.name) || !Type(*c, "loginPassword", c->account.password) ||
          !Click(*c, "loginButton"))
        return false;
    for (GameClient* c : players) {
      GameClient& p = *c;
      const std::string& who = p.account.name;
      if (!Until(who + " logs in and reaches the main scene", [&] { return p.sceneName() == "main"; }))
        return Fail(failure_ + " (the form says: " + p.Text("loginMessage") + ")");
      Say(who + " logged in and reached the main menu");
    }
    for (GameClient* c : players) {
      GameClient& p = *c;
      const std::string& who = p.account.name;
      if (!Until(who + "'s records chain sets the nickname", [&] { return p.nickname() == who; })) return false;
      if (!Until(who + " connects to the relay's lobby", [&] { return p.realtime->InLobby(); })) return false;
      Say(who + " is account " + p.recordsId() + "; the records chain made '" + p.nickname() +
          "' the nickname; connected to the relay at " + p.realtime->ServerAddress() + " as '" +
          p.realtime->VersionLabel() + "'");
    }
    return true;
  }

  bool Meet(GameClient& ann, GameClient& bob) {
    // The service's figures arrive every few seconds; both players count from then on.
    if (!Until("both main menus count both players",
               [&] { return ann.realtime->PlayersOnService() >= 2 && bob.realtime->PlayersOnService() >= 2; }))
      return false;
    Frame();  // the menus show the figure in their next update
    Say("Ann's main menu shows '" + ann.Text("playersOnlineText") + "', Bob's '" + bob.Text("playersOnlineText") + "'");

    if (!Click(ann, "onlineButton")) return false;
    Say("Ann opens online play and searches for a match");
    if (!Until("Ann creates a match when her searches find none",
               [&] { return ann.backend() && ann.backend()->IsServer() && ann.realtime->InRoom(); }))
      return false;
    const auto* search = dynamic_cast<const framework::MatchSearchScreen*>(ann.fightFramework()->currentScreen());
    Say("Ann's " + std::to_string(search ? search->searches() : 0) + " searches found no match; she created '" +
        ann.realtime->CurrentRoom()->name + "' and waits as the host (side 1)");

    if (!Until("Bob's lobby lists Ann's match", [&] { return !bob.realtime->RoomList().empty(); })) return false;
    if (!Click(bob, "onlineButton")) return false;
    Say("Bob opens online play and searches for a match");
    if (!Until("both devices open the selection screen",
               [&] { return ann.selectionScreen() && bob.selectionScreen(); }))
      return false;
    Say("Bob joined Ann's match '" + bob.realtime->CurrentRoom()->name + "'; Ann is side " +
        std::to_string(ann.side()) + ", Bob side " + std::to_string(bob.side()));
    if (ann.side() != 1 || bob.side() != 2) return Fail("the creator must play side 1 and the joiner side 2");

    for (GameClient* c : {&ann, &bob}) {
      const std::string p1 = c->Text("p1NicknameText"), p2 = c->Text("p2NicknameText");
      Say(c->account.name + "'s selection screen shows '" + p1 + "' on side 1 and '" + p2 + "' on side 2");
      if (p1 != "Ann" || p2 != "Bob") return Fail(c->account.name + "'s selection screen must show Ann and Bob");
    }
    return true;
  }

  bool Select(GameClient& ann, GameClient& bob) {
    struct Step {
      GameClient* who;
      const char* control;
      const char* what;
      std::function<bool(const selection::CharacterSelectionScreen&)> done;
    };
    const bool bobWeapon = bob.selectionScreen()->p2UseWeapon;
    const Step steps[] = {
        {&ann, "CharacterButton0", "picks the first fighter",
         [](const auto& s) { return Name(s.player1Character) == "Vela"; }},
        {&bob, "CharacterButton1", "picks the second fighter",
         [](const auto& s) { return Name(s.player2Character) == "Mirou"; }},
        // The costume and the weapon moves are for sale and the new accounts have
        // bought neither: each is tried on and left again before confirming.
        {&ann, "p1NextCostumeButton", "tries the next costume on", [](const auto& s) { return s.p1CostumeIndex == 0; }},
        {&bob, "p2WeaponToggle", "switches the weapon",
         [bobWeapon](const auto& s) { return s.p2UseWeapon != bobWeapon; }},
        {&ann, "p1PreviousCostumeButton", "goes back to the default costume",
         [](const auto& s) { return s.p1CostumeIndex == -1; }},
        {&bob, "p2WeaponToggle", "switches the weapon back",
         [bobWeapon](const auto& s) { return s.p2UseWeapon == bobWeapon; }},
        {&ann, "p1ReadyButton", "is ready", [](const auto& s) { return s.p1IsReady; }},
    };
    for (const Step& step : steps) {
      const std::string line = step.who->account.name + " (side " + std::to_string(step.who->side()) + ") " + step.what;
      if (!Click(*step.who, step.control)) return false;
      const bool agreed = Until(line + " on both devices", [&] {
        auto* a = ann.selectionScreen();
        auto* b = bob.selectionScreen();
        return a && b && step.done(*a) && step.done(*b) && a->StateChecksum() == b->StateChecksum();
      });
      if (!agreed) return false;
      const std::int64_t frame = ann.session() ? ann.session()->currentFrame() : -1;
      const int side = step.who->side();
      Say(line + " (" + step.control + "); by simulation frame " + std::to_string(frame) + " both devices show " +
          SideState(*ann.selectionScreen(), side));
    }
    if (!Click(bob, "p2ReadyButton")) return false;
    Say("Bob (side 2) is ready (p2ReadyButton)");
    if (!Until("both devices leave the selection screen",
               [&] { return ann.FrameShown(ScreenId::StageSelection) && bob.FrameShown(ScreenId::StageSelection); }))
      return false;
    const std::int64_t annFrame = *ann.FrameShown(ScreenId::StageSelection);
    const std::int64_t bobFrame = *bob.FrameShown(ScreenId::StageSelection);
    if (annFrame != bobFrame || annFrame < 0)
      return Fail("the devices left the selection screen in frames " + std::to_string(annFrame) + " and " +
                  std::to_string(bobFrame));
    Say("both devices left the selection screen in simulation frame " + std::to_string(annFrame) +
        " for the stage selection");
    if (!NoDesync(ann, bob)) return false;
    for (GameClient* c : {&ann, &bob}) {
      auto* fw = c->fightFramework();
      if (Name(fw->GetPlayer(1)) != "Vela" || Name(fw->GetPlayer(2)) != "Mirou" || fw->GetCostumeIndex(1) != -1 ||
          fw->GetUseWeapon(2) != bobWeapon)
        return Fail(c->account.name + "'s framework did not get both sides' choices");
    }
    return true;
  }

  static std::string FighterOn(const GameClient& c, const char* object) {
    auto* o = c.Find(object);
    auto* controller = o ? o->GetComponent<framework::FighterController>() : nullptr;
    return controller ? Name(controller->definition) : std::string("none");
  }

  // Both sessions compare their running checksums frame by frame; a mismatch
  // ends the job.
  bool NoDesync(GameClient& ann, GameClient& bob) {
    for (GameClient* c : {&ann, &bob}) {
      auto* session = c->session();
      if (!session || !session->running()) return Fail(c->account.name + "'s netcode session no longer runs");
      if (session->desynchronized())
        return Fail(c->account.name + "'s netcode session reported a checksum mismatch (see its log)");
    }
    return true;
  }

  static std::string StageOn(const GameClient& c) {
    auto* o = c.Find("StageSelectionScreen");
    auto* s = o ? o->GetComponent<content::StageSelectionScreen>() : nullptr;
    return s ? s->stages[static_cast<std::size_t>(s->stageIndex)] : std::string("none");
  }

  // Presses `key` on the player's device for one frame.
  void Tap(GameClient& c, const std::string& key) {
    c.Press(key);
    Frame();
    c.Release(key);
  }

  bool ChooseStage(GameClient& ann, GameClient& bob) {
    if (!Until("both devices show the stage selection",
               [&] { return StageOn(ann) != "none" && StageOn(bob) != "none"; }))
      return false;
    Say("both stage selections show " + StageOn(ann) + "; the host (side 1) chooses the stage");
    Tap(ann, "right");
    if (!Until("Ann's stage choice reaches both devices",
               [&] { return StageOn(ann) == "Temple" && StageOn(bob) == "Temple"; }))
      return false;
    Say("Ann (side 1) moves to the next stage; by simulation frame " + std::to_string(ann.session()->currentFrame()) +
        " both devices show " + StageOn(ann));
    const std::string stage = StageOn(ann);
    for (GameClient* c : {&ann, &bob})
      if (!Click(*c, "startFightButton")) return false;
    Say("Ann and Bob each confirm the stage (startFightButton); the fight starts once both have");
    if (!Until("the fight starts on both devices", [&] { return ann.round() && bob.round(); })) return false;
    const auto annFrame = ann.FrameShown(ScreenId::Battle), bobFrame = bob.FrameShown(ScreenId::Battle);
    if (!annFrame || !bobFrame || *annFrame < 0 || *annFrame != *bobFrame)
      return Fail("the fight started in simulation frames " + std::to_string(annFrame.value_or(-1)) + " and " +
                  std::to_string(bobFrame.value_or(-1)));
    Say("the fight started on both devices in simulation frame " + std::to_string(*annFrame) + ", on stage " + stage);
    return true;
  }

  bool Fight(GameClient& ann, GameClient& bob) {
    if (!ChooseStage(ann, bob)) return false;
    for (GameClient* c : {&ann, &bob}) {
      const std::string p1 = FighterOn(*c, "Player1"), p2 = FighterOn(*c, "Player2");
      auto* fw = c->fightFramework();
      Say("the fight on " + c->account.name + "'s device: side 1 " + p1 + " (costume " +
          std::to_string(fw->p1CostumeIndex) + "), side 2 " + p2 + " (weapon " +
          (fw->config.p2UseWeapon ? "on" : "off") + "), " +
          (c->round()->inRollback()   ? "with rollback"
           : c->round()->inLockstep() ? "in lockstep"
                                      : "NOT on the session's frames"));
      if (p1 != "Vela" || p2 != "Mirou")
        return Fail("the fighters on " + c->account.name + "'s device are on the wrong sides");
      if (!c->round()->inLockstep()) return Fail(c->account.name + "'s fight does not run on the session's frames");
    }
    if (!Until("both battle displays show the round trip",
               [&] { return !ann.Text("pingText").empty() && !bob.Text("pingText").empty(); }))
      return false;
    for (GameClient* c : {&ann, &bob}) {
      const std::string p1 = c->Text("p1NicknameText"), p2 = c->Text("p2NicknameText");
      Say(c->account.name + "'s battle display: '" + p1 + "' against '" + p2 + "', " + c->Text("pingText"));
      if (p1 != "Ann" || p2 != "Bob") return Fail(c->account.name + "'s battle display must name Ann and Bob");
    }
    return Exchange(ann, bob);
  }

  // Both players walk in and attack, each on its own device and at its own
  // moments; both devices must run the same fight, frame by frame.
  bool Exchange(GameClient& ann, GameClient& bob) {
    // Each device's fight state after every confirmed frame, by the
    // session's frame number: with rollback the hash the session takes of
    // it; in lockstep the fight's checksum after the frame (the round steps
    // before these handlers run: it subscribed when the fight started).
    std::map<std::int64_t, std::uint32_t> states[2];
    int subscriptions[2] = {0, 0};
    bool rollback[2] = {false, false};
    GameClient* const players[2] = {&ann, &bob};
    for (int i = 0; i < 2; ++i) {
      GameClient& c = *players[i];
      rollback[i] = c.session()->inRollback();
      if (rollback[i])
        subscriptions[i] = c.session()->OnFrameConfirmed.Subscribe(
            [&state = states[i]](std::int64_t frame, std::uint32_t hash) { state[frame] = hash; });
      else
        subscriptions[i] = c.session()->OnFrameRun.Subscribe(
            [&c, &state = states[i]](std::int64_t, const framework::FrameInput&, const framework::FrameInput&) {
              if (auto* r = c.round()) state[r->frame()] = r->StateChecksum();
            });
    }
    const auto unsubscribe = [&] {
      for (int i = 0; i < 2; ++i) {
        auto* session = players[i]->session();
        if (!session) continue;
        if (rollback[i])
          session->OnFrameConfirmed.Unsubscribe(subscriptions[i]);
        else
          session->OnFrameRun.Unsubscribe(subscriptions[i]);
      }
    };
    // Ann (side 1, on the left) walks right; Bob (side 2) walks left. Either
    // player's keys are the first side's keys on its own device.
    struct Hold {
      GameClient* who;
      const char* key;
      int from, to;  // the key is down in engine frames from <= f < to
    };
    std::vector<Hold> holds{{&ann, "right", 0, 24}, {&bob, "left", 4, 24}};
    for (int f = 60; f < 200; f += 8) {
      holds.push_back({&ann, "z", f, f + 1});
      holds.push_back({&bob, f % 16 ? "x" : "z", f + 3, f + 4});
    }
    const float life1Before = ann.round()->fighter1->life, life2Before = ann.round()->fighter2->life;
    for (int f = 0; f < 240; ++f) {
      for (const Hold& h : holds) {
        if (f == h.from) h.who->Press(h.key);
        if (f == h.to) h.who->Release(h.key);
      }
      Frame();
      if (!NoDesync(ann, bob)) {
        unsubscribe();
        return false;
      }
    }
    // The inputs cross the relay in real time, which a crowded machine may
    // stretch past the frames above: the frames are compared once both
    // devices have confirmed enough of them.
    const auto common = [&] {
      std::int64_t n = 0;
      for (const auto& entry : states[0]) n += states[1].count(entry.first) > 0 ? 1 : 0;
      return n;
    };
    if (!Until("both devices confirm " + std::to_string(kComparedFrames) + " fight frames",
               [&] { return common() >= kComparedFrames || !NoDesync(ann, bob); }) ||
        !NoDesync(ann, bob)) {
      unsubscribe();
      return false;
    }
    unsubscribe();
    std::int64_t compared = 0, last = 0;
    for (const auto& [frame, checksum] : states[0]) {
      auto it = states[1].find(frame);
      if (it == states[1].end()) continue;
      if (it->second != checksum)
        return Fail("the fights differ in frame " + std::to_string(frame) + ": checksums " + std::to_string(checksum) +
                    " and " + std::to_string(it->second));
      ++compared;
      last = frame;
    }
    if (compared < kComparedFrames) return Fail("only " + std::to_string(compared) + " fight frames could be compared");
    auto* ra = ann.round();
    auto* rb = bob.round();
    std::ostringstream line;
    line << "after " << compared << " confirmed frames compared on both devices (up to frame " << last
         << ") both fights' states agree (checksum " << states[0][last] << "); the sessions report no mismatch; "
         << "life " << ra->fighter1->life << " : " << ra->fighter2->life << " on Ann's device, " << rb->fighter1->life
         << " : " << rb->fighter2->life << " on Bob's";
    Say(line.str());
    if (ra->fighter1->life == life1Before && ra->fighter2->life == life2Before)
      Say("note: no hit landed in the exchange");
    return true;
  }

  bool Quit(GameClient& ann, GameClient& bob) {
    if (!Click(bob, "quitButton")) return false;
    Say("Bob quits the fight to the main menu");
    if (!Until("Ann's device shows the connection-lost screen",
               [&] { return ann.currentScreen() == ScreenId::ConnectionLost; }))
      return false;
    Say("Ann's device shows the connection-lost screen: " + ann.Text("messageText"));
    if (!Until("both players are back in the lobby",
               [&] { return ann.realtime->InLobby() && bob.realtime->InLobby(); }))
      return false;
    if (ann.Active("Round") || bob.Active("Round")) return Fail("a fight still runs after the match ended");
    Say("the match ended: Bob left it, Ann's game ended on the connection-lost screen, both fights are over and both "
        "players are back in the lobby");
    return true;
  }

  // Fight frames whose states both devices must have compared.
  static constexpr std::int64_t kComparedFrames = 150;

  MainJobSettings settings_;
  std::ostream& out_;
  bool paced_ = false;
  std::chrono::steady_clock::time_point paceNext_;
  std::vector<std::unique_ptr<GameClient>> clients_;
  int frames_ = 0;
  std::string failure_;
};

}  // namespace

int RunMainJob(content::LaunchOptions options, const MainJobSettings& settings, std::ostream& out) {
  // The folder outlives the services, which keep their data in it.
  TemporaryFolder folder;
  if (folder.path().empty()) {
    out << "main job FAILED: cannot make a temporary folder\n";
    return 1;
  }
  // What the services log goes to a file beside the data, so that it does not
  // run through the transcript; the file stays when the job fails.
  const std::filesystem::path logFile = folder.path().string() + ".log";
  std::error_code ignored;
  std::filesystem::remove(logFile, ignored);
  int status = 1;
  {
    std::optional<ChildService> site, relay;
    if (!StartEmbeddedServices(options, folder.path() / "gamesite", true, true, site, relay, logFile)) {
      out << "main job FAILED: the embedded services did not start (their log: " << logFile.string() << ")\n";
      return 1;
    }
    out << "main job: two players meet online; web site " << options.Get("site") << ", relay " << options.Get("relay")
        << "; data under " << folder.path().string() << "\n";
    if (site || relay)
      out << "main job: the services' log goes to " << logFile.string() << " (kept if the job fails)\n";
    MainJob job(settings, out);
    status = job.Run(options, folder.path());
  }
  if (status == 0) std::filesystem::remove(logFile, ignored);
  return status;
}

}  // namespace fightgame
