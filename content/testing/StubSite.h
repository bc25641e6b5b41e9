#pragma once
// The game site as the screens' tests see it: a stub transport on which Ann
// (id 7) logs in, the database answers "ready", and the leaderboard holds Bob
// and Ann. The engine is pointed at it, with its data in `dataFolder`.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "content/LaunchOptions.h"
#include "engine/Engine.h"
#include "httptask/testing/StubHttpTransport.h"
#include "services/Application.h"

namespace content::testing {

inline std::shared_ptr<httptask::testing::StubHttpTransport> UseStubSite(engine::Engine& e,
                                                                         const std::filesystem::path& dataFolder) {
  using httptask::testing::Ok;
  auto options = std::make_shared<content::LaunchOptions>();
  options->values = {{"site", "https://site.example"}, {"data-dir", dataFolder.string()}};
  e.SetService(options);
  auto stub = std::make_shared<httptask::testing::StubHttpTransport>();
  e.SetService<services::HttpTransport>(stub);
  stub->handler = [](const httptask::testing::StubRequest& r) -> std::optional<services::HttpResponse> {
    const std::string& u = r.url;
    if (u.ends_with("androidversioncheck.txt")) return Ok(std::string(services::Application::Version()));
    if (u.ends_with("api/simple/login")) return Ok(R"({"success":"true","user":{"id":7,"name":"Ann"}})");
    if (u.ends_with("MysqlServer.php?")) return Ok("ready");
    if (u.find("function=9") != std::string::npos) return Ok("Bob~5~1/Ann~4~2");
    if (u.find("valueType=name") != std::string::npos) return Ok("Ann");
    if (u.find("function=") != std::string::npos) return Ok("");
    return std::nullopt;
  };
  return stub;
}

}  // namespace content::testing
