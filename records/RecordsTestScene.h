#pragma once
// A main scene for the records tests: settings, a stub transport that answers
// the records gateway from a small table, preferences, the "serverInfo"
// resource and the nickname holder.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine/Engine.h"
#include "httptask/testing/StubHttpTransport.h"
#include "records/GetSetData.h"
#include "records/RealtimeClientStandIn.h"
#include "services/Preferences.h"
#include "services/Resources.h"
#include "services/testing/TestCertificates.h"
#include "startup/GameSettings.h"

namespace records::testing {

inline constexpr const char* kGateway = "https://site.example/MysqlServer.php?";

struct RecordsFixture : ::testing::Test {
  engine::Engine e;
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = std::make_shared<httptask::testing::StubHttpTransport>();
  services::testing::TemporaryFolder folder;
  std::shared_ptr<services::Preferences> preferences =
      std::make_shared<services::Preferences>(folder / "preferences.json");
  std::shared_ptr<RealtimeClientStandIn> realtime = std::make_shared<RealtimeClientStandIn>();
  // Replies by the query after the gateway's '?' ("" is the handshake); a
  // query not in the table stays pending.
  std::map<std::string, services::HttpResponse> replies;
  std::optional<engine::LogCapture> logged;

  RecordsFixture() {
    startup::GameSettings settings;
    settings.gameSiteAddress = "https://site.example/";
    settings.readyAnswer = "ready";
    settings.resourceFolder = folder.Path();
    e.SetService(std::make_shared<startup::GameSettings>(settings));
    e.SetService<services::HttpTransport>(stub);
    e.SetService(preferences);
    e.SetService(std::make_shared<services::Resources>(folder.Path()));
    e.SetService<NicknameAccess>(realtime);
    SetServerInfo("host<port<db<user");
    replies[""] = httptask::testing::Ok("ready");
    stub->handler = [this](const httptask::testing::StubRequest& r) -> std::optional<services::HttpResponse> {
      if (!r.url.starts_with(kGateway)) return std::nullopt;
      auto it = replies.find(r.url.substr(std::string_view(kGateway).size()));
      if (it == replies.end()) return std::nullopt;
      return it->second;
    };
    logged.emplace(e.log());
  }

  void SetServerInfo(std::optional<std::string> text) {
    if (!text) {
      std::filesystem::remove(folder / "serverInfo.txt");
      return;
    }
    std::ofstream(folder / "serverInfo.txt", std::ios::binary) << *text;
  }

  // Queries sent to the gateway, after its '?', in order.
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& url : stub->urls())
      if (url.starts_with(kGateway)) out.push_back(url.substr(std::string_view(kGateway).size()));
    return out;
  }
  std::size_t Count(std::string_view query) const {
    std::size_t n = 0;
    for (const auto& q : queries()) n += q == query;
    return n;
  }
};

}  // namespace records::testing
