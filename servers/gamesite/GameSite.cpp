#include "gamesite/GameSite.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "gamesite/Accounts.h"
#include "gamesite/Form.h"
#include "gamesite/GameVersion.h"
#include "gamesite/RecordsGateway.h"
#include "gamesite/WorkerPool.h"

namespace gamesite {

namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json";
constexpr const char* kLoginFailed = "Invalid name or password.";
constexpr const char* kLoginLocked = "Too many failed logins. Please try again later.";
constexpr const char* kLoginFields = "The name and password fields are required.";
constexpr const char* kRegistered = "Your account has been created. You can log in now.";
constexpr const char* kBusy = "The service is busy. Please try again later.";

HttpResponse Json(unsigned status, const json& body) {
  HttpResponse r{status, kJson, body.dump(), {{"Cache-Control", "no-store"}}};
  return r;
}

HttpResponse Text(unsigned status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body), {}};
}

json FailureJson(std::string_view error) { return {{"success", "false"}, {"error", error}}; }

json UserJson(const UserRecord& u) {
  return {{"id", u.id},
          {"name", u.name},
          {"email", u.email},
          {"email_verified_at", u.emailVerifiedAt},
          {"created_at", u.createdAt},
          {"updated_at", u.updatedAt},
          {"win_count", u.winCount},
          {"loss_count", u.lossCount}};
}

// Paths come from outside: keep log lines short and printable.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 120)) {
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (text.size() > 120) out += "...";
  return out;
}

bool IsFormContent(std::string_view contentType) {
  if (contentType.empty()) return true;
  auto semi = contentType.find(';');
  std::string type(contentType.substr(0, semi));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/x-www-form-urlencoded";
}

std::size_t DefaultThreads(std::size_t wanted, std::size_t cap) {
  if (wanted) return wanted;
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores, cap);
}

void MakeDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::create_directories(dir, ec)) {
    ::chmod(dir.c_str(), 0700);  // keys and the database live here
  } else if (ec) {
    throw std::runtime_error("cannot make the data folder " + dir.string() + ": " +
                             ec.message());
  }
}

constexpr std::string_view kReplayPath = "/api/match/replay";

PlayerRequestSettings PlayersSettings(const GameSiteOptions& options) {
  PlayerRequestSettings s = options.players;
  if (s.check.workDir.empty()) s.check.workDir = options.dataDir / "replays";
  return s;
}

}  // namespace

struct GameSite::Impl {
  Impl(GameSiteOptions o, Log& l)
      : options(std::move(o)),
        log(l),
        ioThreads(DefaultThreads(options.ioThreads, 8)),
        storeThreads(options.storeThreads ? options.storeThreads : ioThreads),
        store((MakeDataDir(options.dataDir),
               OpenStore(options.db, options.dataDir,
                         options.dbConnections ? options.dbConnections : storeThreads))),
        throttle(options.throttle, options.clock, store->SharedFailureLog()),
        accounts(*store, throttle),
        gateway(*store, options.readyAnswer),
        certificates(EnsureCertificates(options.dataDir, log)),
        hashing(DefaultThreads(options.hashThreads, 64), options.hashQueue),
        storeCalls(storeThreads, options.storeQueue),
        players(*store, accounts, PlayersSettings(options), log) {
    options.limits.largeBodyPaths = {std::string(kReplayPath)};
    if (options.publishedVersion.empty()) options.publishedVersion = std::string(kGameVersion);
    server = std::make_unique<HttpsServer>(
        options.host, options.port,
        ServerTls{certificates.serverCertificate, certificates.serverKey}, options.limits,
        ioThreads,
        [this](HttpRequest request, Respond respond) {
          Handle(std::move(request), std::move(respond));
        },
        log);
  }

  void Handle(HttpRequest request, Respond respond) {
    std::string_view target = request.target;
    auto question = target.find('?');
    std::string path(target.substr(0, question));
    std::string query(question == std::string_view::npos ? std::string_view{}
                                                          : target.substr(question + 1));
    // Each request leaves one line: method, path (never the query or body) and status.
    Respond logged = [this, line = Printable(request.method) + " " + Printable(path),
                      respond = std::move(respond)](HttpResponse response) {
      log.Info(line + " " + std::to_string(response.status));
      respond(std::move(response));
    };
    try {
      Route(request, path, query, logged);
    } catch (const StoreError& e) {
      log.Error(std::string("store: ") + e.what());
      logged(Text(500, "records store unavailable"));
    } catch (const std::exception& e) {
      log.Error(std::string("request failed: ") + e.what());
      logged(Text(500, "internal error"));
    }
  }

  void Route(const HttpRequest& request, const std::string& path, const std::string& query,
             const Respond& respond) {
    const std::string& method = request.method;
    auto onlyMethod = [&](std::string_view allowed) {
      if (method == allowed) return true;
      HttpResponse r = Text(405, "method not allowed");
      r.headers.emplace_back("Allow", std::string(allowed));
      respond(std::move(r));
      return false;
    };
    if (path == "/androidversioncheck.txt") {
      if (onlyMethod("GET")) respond(Text(200, options.publishedVersion));
    } else if (path == "/MysqlServer.php") {
      if (!onlyMethod("GET")) return;
      // Most reads are answered here on the I/O thread: handing each to the store's pool and
      // back costs two thread wake-ups, more than the read itself. What would wait (a write,
      // a locked store) goes to the pool, so that the I/O threads never wait on the store.
      if (auto now = gateway.HandleNow(query)) {
        respond(Text(now->status, std::move(now->body)));
        return;
      }
      bool queued = storeCalls.Post([this, query, respond] {
        try {
          auto reply = gateway.Handle(query);
          respond(Text(reply.status, std::move(reply.body)));
        } catch (const StoreError& e) {
          log.Error(std::string("store: ") + e.what());
          respond(Text(500, "records store unavailable"));
        } catch (const std::exception& e) {
          log.Error(std::string("request failed: ") + e.what());
          respond(Text(500, "internal error"));
        }
      });
      if (!queued) respond(Text(503, "records store busy"));
    } else if (path == "/api/simple/login" || path == "/accounts/api/simple/login") {
      if (onlyMethod("POST")) Login(request, respond);
    } else if (path == "/accounts/api/simple/register") {
      if (onlyMethod("POST")) Register(request, respond);
    } else if (path == kReplayPath) {
      if (onlyMethod("POST")) players.UploadReplay(request, respond);
    } else if (path == "/api/shop") {
      if (onlyMethod("POST")) players.ShopList(request, respond);
    } else if (path == "/api/shop/buy") {
      if (onlyMethod("POST")) players.Buy(request, respond);
    } else {
      respond(Text(404, "not found"));
    }
  }

  std::optional<FormFields> ReadForm(const HttpRequest& request, const Respond& respond) {
    if (!IsFormContent(request.contentType)) {
      respond(Json(415, FailureJson("Send the form as application/x-www-form-urlencoded.")));
      return std::nullopt;
    }
    auto fields = ParseForm(request.body);
    if (!fields) respond(Json(400, FailureJson("The form could not be read.")));
    return fields;
  }

  // Hashing takes a while and the store may be slow; both run on the pool, which answers.
  void OffThread(const Respond& respond, std::function<HttpResponse()> work) {
    bool queued = hashing.Post([this, respond, work = std::move(work)] {
      try {
        respond(work());
      } catch (const StoreError& e) {
        log.Error(std::string("store: ") + e.what());
        respond(Json(500, FailureJson(kBusy)));
      } catch (const std::exception& e) {
        log.Error(std::string("account request failed: ") + e.what());
        respond(Json(500, FailureJson(kBusy)));
      }
    });
    if (!queued) respond(Json(503, FailureJson(kBusy)));
  }

  void Login(const HttpRequest& request, const Respond& respond) {
    auto fields = ReadForm(request, respond);
    if (!fields) return;
    auto name = FindField(*fields, "name");
    auto password = FindField(*fields, "password");
    if (!name || !password || name->empty() || password->empty()) {
      respond(Json(400, FailureJson(kLoginFields)));
      return;
    }
    OffThread(respond, [this, name = std::move(*name), password = std::move(*password),
                        address = request.remoteAddress] {
      auto result = accounts.Login(name, password, address);
      switch (result.status) {
        case LoginStatus::Success:
          return Json(200, {{"success", "true"}, {"error", ""}, {"user", UserJson(*result.user)}});
        case LoginStatus::Locked: {
          HttpResponse r = Json(429, FailureJson(kLoginLocked));
          r.headers.emplace_back("Retry-After", std::to_string(result.retryAfter.count()));
          return r;
        }
        case LoginStatus::Invalid:
          break;
      }
      return Json(401, FailureJson(kLoginFailed));
    });
  }

  void Register(const HttpRequest& request, const Respond& respond) {
    auto fields = ReadForm(request, respond);
    if (!fields) return;
    // A missing field is refused like an empty one, with its complaint.
    std::string name = FindField(*fields, "name").value_or("");
    std::string email = FindField(*fields, "email").value_or("");
    std::string password = FindField(*fields, "password").value_or("");
    OffThread(respond, [this, name = std::move(name), email = std::move(email),
                        password = std::move(password)] {
      auto result = accounts.Register(name, email, password);
      if (result.accepted) {
        log.Info("registered a new account");
        return Json(200, {{"success", "true"}, {"message", kRegistered}});
      }
      const auto& c = result.complaints;
      return Json(200, {{"success", "false"},
                        {"error", {{"name", c.name}, {"email", c.email}, {"password", c.password}}}});
    });
  }

  GameSiteOptions options;
  Log& log;
  std::size_t ioThreads;
  std::size_t storeThreads;
  std::unique_ptr<Store> store;
  LoginThrottle throttle;
  AccountService accounts;
  RecordsGateway gateway;
  CertificateFiles certificates;
  WorkerPool hashing;
  WorkerPool storeCalls;
  PlayerRequests players;
  std::unique_ptr<HttpsServer> server;
};

GameSite::GameSite(GameSiteOptions options, Log& log)
    : impl_(std::make_unique<Impl>(std::move(options), log)) {}

GameSite::~GameSite() { Stop(); }

void GameSite::Start() { impl_->server->Start(); }

void GameSite::Stop() {
  // The I/O threads first, so that nothing new reaches the pool; then the pool, whose
  // finished jobs hand their answers to the stopped I/O context, which drops them.
  impl_->server->Stop();
  impl_->hashing.Stop();
  impl_->storeCalls.Stop();
  impl_->players.Stop();
}

std::uint16_t GameSite::Port() const { return impl_->server->Port(); }

std::string GameSite::SiteAddress() const {
  std::string host = impl_->options.host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "https://" + host + ":" + std::to_string(Port()) + "/";
}

std::string GameSite::AccountAddress() const { return SiteAddress() + "accounts/"; }

const CertificateFiles& GameSite::Certificates() const { return impl_->certificates; }

std::size_t GameSite::Handshakes() const { return impl_->server->Handshakes(); }

GameSite::Backlog GameSite::Backlogs() const {
  return {impl_->storeCalls.Backlog(), impl_->hashing.Backlog()};
}

Store& GameSite::GetStore() { return *impl_->store; }

}  // namespace gamesite
