// The records client and the leaderboard screen in a main scene, with every gateway query
// answered from the input: the records chain at start takes the row replies (the stored
// id, the start action, the player's name as the nickname) and the screen lists the
// leaderboard reply and looks for the local player's line in it. A NUL byte, when there
// is one, splits the input into the leaderboard reply and the row replies.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "httptask/testing/StubHttpTransport.h"
#include "records/GetSetData.h"
#include "records/LeaderboardLines.h"
#include "records/LeaderboardScreen.h"
#include "records/RealtimeClientStandIn.h"
#include "services/Preferences.h"
#include "services/Resources.h"
#include "startup/GameSettings.h"

namespace {

constexpr std::string_view kGateway = "https://site.example/MysqlServer.php?";

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "records-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    std::ofstream(path / "serverInfo.txt") << "host<port<db<user";
    std::ofstream(path / "preferences.json") << R"({"id": "42", "username": "Ann"})";
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const Folder& Scratch() {
  static Folder folder;
  return folder;
}

records::UserData& BuildLine(engine::Scene& s, const char* name) {
  auto& line = s.CreateObject(name).AddComponent<records::UserData>();
  auto text = [&](const char* field) -> ui::Text& {
    return s.CreateObject(field, &line.transform()).AddComponent<ui::Text>();
  };
  line.rankText = text("rankText");
  line.playerText = text("playerText");
  line.winsText = text("winsText");
  line.lossesText = text("lossesText");
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string board(input.substr(0, nul));
  const std::string row(nul == std::string_view::npos ? input : input.substr(nul + 1));

  const auto& folder = Scratch();
  engine::Engine e;
  startup::GameSettings settings;
  settings.gameSiteAddress = "https://site.example/";
  settings.resourceFolder = folder.path;
  e.SetService(std::make_shared<startup::GameSettings>(settings));
  auto stub = std::make_shared<httptask::testing::StubHttpTransport>();
  stub->handler = [&](const httptask::testing::StubRequest& r) -> std::optional<services::HttpResponse> {
    if (!r.url.starts_with(kGateway)) return std::nullopt;
    const std::string_view query = std::string_view(r.url).substr(kGateway.size());
    if (query.empty()) return httptask::testing::Ok("ready");
    return httptask::testing::Ok(query.starts_with("&function=9") ? board : row);
  };
  e.SetService<services::HttpTransport>(stub);
  // Read only: nothing here stores a preference.
  e.SetService(std::make_shared<services::Preferences>(folder.path / "preferences.json"));
  e.SetService(std::make_shared<services::Resources>(folder.path));
  auto nickname = std::make_shared<records::RealtimeClientStandIn>();
  e.SetService<records::NicknameAccess>(nickname);

  framework::FightFramework* flow = nullptr;
  auto& s = e.CreateScene("main", 1);
  {
    engine::Scene::BuildScope scope(s);
    flow = &s.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
    s.CreateObject("GetSetData").AddComponent<records::GetSetData>();
    flow->screens[framework::ScreenId::Leaderboard] = {
        "Leaderboard", [](engine::Scene& sc) -> framework::FrameworkScreen& {
          auto& screen = sc.CreateObject("Leaderboard").AddComponent<records::DefaultLeaderboardScreen>();
          screen.contentAnchor = sc.CreateObject("contentAnchor", &screen.transform()).AddComponent<ui::LayoutGroup>();
          screen.localUserData = BuildLine(sc, "localUserData");
          screen.localUserData->transform().SetParent(&screen.transform(), false);
          screen.info = sc.CreateObject("info", &screen.transform());
          screen.userdataPrefab = {"UserData",
                                   [](engine::Scene& sc2) -> records::UserData& { return BuildLine(sc2, "UserData"); }};
          return screen;
        }};
  }
  e.RunFrames(2);                                          // the records chain at start
  if (nickname->LocalNickname() != row) __builtin_trap();  // the name reply is the nickname

  flow->ShowScreen(framework::ScreenId::Leaderboard);
  e.RunFrames(3);
  const auto* screen = static_cast<records::DefaultLeaderboardScreen*>(flow->currentScreen());
  if (!screen || screen->users().size() != records::ParseLeaderboard(board).size()) __builtin_trap();
  records::GetSetData::Instance = {};
  return 0;
}
