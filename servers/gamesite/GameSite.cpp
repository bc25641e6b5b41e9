/*
 * Runs the game's HTTPS site: version text, records gateway, logins and registrations, and the
 * players' replay and shop requests. The server calls Handle, which fixes a deadline, wraps the
 * reply callback so that answers are logged and counted, and lets Route pick the work by path.
 * Gateway calls are tried at once and otherwise go to the storeCalls pool; account work goes to
 * the hashing pool. Both pools can refuse work, which becomes a 503 with Retry-After. A separate
 * optional listener serves health and metrics from the same state. Construction builds all parts,
 * Start opens them to requests, and Stop ends them in a fixed order.
 */
#include "gamesite/GameSite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "gamesite/Accounts.h"
#include "gamesite/Form.h"
#include "gamesite/GameVersion.h"
#include "gamesite/MetricsServer.h"
#include "gamesite/Passwords.h"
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
// What a busy answer asks a client to wait before it tries again, in seconds.
constexpr const char* kRetryAfter = "2";

// The dump throws on strings that are not valid UTF-8, so text put into a body has to be valid.
// The no-store header keeps account details out of caches.
HttpResponse Json(unsigned status, const json& body) {
  HttpResponse r{status, kJson, body.dump(), {{"Cache-Control", "no-store"}}};
  return r;
}

HttpResponse Text(unsigned status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body), {}};
}

// `success` is the string "false", not a JSON boolean, and the successful answers use "true" in
// the same way; clients depend on that type.
json FailureJson(std::string_view error) { return {{"success", "false"}, {"error", error}}; }

// The site cannot serve this now (its queues full, the store locked, busy or out of reach, or
// the request's deadline passed before its work could start); nothing was applied.
HttpResponse Busy(HttpResponse r) {
  r.status = 503;
  // Appended rather than assigned, so that a JSON answer keeps its no-store header.
  r.headers.emplace_back("Retry-After", kRetryAfter);
  return r;
}
// Two shapes of the same refusal: plain text for the records gateway, JSON for the account paths,
// whose clients read an `error` field.
HttpResponse BusyText() { return Busy(Text(503, "records store busy")); }
HttpResponse BusyJson() { return Busy(Json(503, FailureJson(kBusy))); }

// Fields are copied one by one, so anything added to UserRecord stays on the server until it is
// listed here.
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

// A request without a content type is taken as a form. Parameters and case are ignored:
// "Application/X-WWW-Form-Urlencoded ; charset=utf-8" is cut at ';', loses its trailing blank and
// is lowered before the comparison.
bool IsFormContent(std::string_view contentType) {
  if (contentType.empty()) return true;
  auto semi = contentType.find(';');
  std::string type(contentType.substr(0, semi));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/x-www-form-urlencoded";
}

// hardware_concurrency may return 0 when the count is unknown; at least one core is assumed, since
// thread counts and memory sizes are derived from this.
std::size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// An explicit count is taken as it is, even above the cap; only the default is capped. With a cap
// of 8, 16 cores give 8 threads and 4 cores give 4.
std::size_t DefaultThreads(std::size_t wanted, std::size_t cap) {
  if (wanted) return wanted;
  return std::min(Cores(), cap);
}

// Hashing memory unless told otherwise: a hash per core, within an eighth of the machine's
// memory, so that several services on one machine leave room for each other.
std::size_t DefaultHashMemory() {
  const std::size_t perHash = Passwords::BytesPerHash();
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  // When sysconf cannot tell, the memory is assumed to be just enough for the division below to
  // yield one hash per core.
  std::size_t memory = pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                                                 : Cores() * perHash * 8;
  // With 64 MiB per hash, 16 cores and 4 GiB, an eighth is 512 MiB, which holds 8 hashes, so the
  // budget is 512 MiB. A machine too small for one hash by this rule still gets one.
  return std::max<std::size_t>(1, std::min(Cores(), memory / 8 / perHash)) * perHash;
}

// As many hashing threads as asked for (or cores), no more than the budget holds hashes
// at once, and at least one.
std::size_t HashingThreads(const GameSiteOptions& o, std::size_t budget) {
  // The division rounds down: a budget of 200 MiB at 64 MiB per hash fits 3 threads, even if 8
  // were asked for. A budget below one hash still gives one thread.
  std::size_t fits = std::max<std::size_t>(1, budget / Passwords::BytesPerHash());
  return std::min(o.hashThreads ? o.hashThreads : Cores(), fits);
}

void MakeDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // True only when the folder was newly created, so the permissions of an existing folder are left
  // alone. False without an error means it was already there.
  if (std::filesystem::create_directories(dir, ec)) {
    ::chmod(dir.c_str(), 0700);  // keys and the database live here
  } else if (ec) {
    throw std::runtime_error("cannot make the data folder " + dir.string() + ": " + ec.message());
  }
}

// Used both for the server's large-body list and for routing; the two have to name the same path,
// or replays would be held to the ordinary body limit.
constexpr std::string_view kReplayPath = "/api/match/replay";

// Works on a copy, so `options.players` keeps what the caller gave. Only an empty working folder
// is filled in.
PlayerRequestSettings PlayersSettings(const GameSiteOptions& options) {
  PlayerRequestSettings s = options.players;
  if (s.check.workDir.empty()) s.check.workDir = options.dataDir / "replays";
  return s;
}

}  // namespace

// The state behind GameSite, shared by the I/O threads, both pools and the metrics listener. The
// callbacks given to the servers and pools capture `this`, so the object has to stay in place and
// outlive their threads.
struct GameSite::Impl {
  // Fields are initialised in the order of their declaration below, not in the order written here,
  // and later ones read earlier ones: `storeThreads` falls back to `ioThreads`, and `hashing` is
  // sized from `hashMemory`. After the first initialiser `o` has been moved from, so the rest read
  // `options`. The comma expression for `store` makes the data folder before the store is opened
  // in it.
  Impl(GameSiteOptions o, Log& l)
      : options(std::move(o)),
        log(l),
        ioThreads(DefaultThreads(options.ioThreads, 8)),
        storeThreads(options.storeThreads ? options.storeThreads : ioThreads),
        store((MakeDataDir(options.dataDir),
               OpenStore(options.db, options.dataDir, options.dbConnections ? options.dbConnections : storeThreads,
                         options.sharedStore ? StoreAccess::Shared : StoreAccess::Alone))),
        throttle(options.throttle, options.clock, store->SharedFailureLog()),
        accounts(*store, throttle),
        gateway(*store, options.readyAnswer),
        certificates(EnsureCertificates(options.dataDir, log)),
        hashMemory(options.hashMemoryBytes ? options.hashMemoryBytes : DefaultHashMemory()),
        hashing(HashingThreads(options, hashMemory), options.hashQueue,
                {options.hashIdleRelease, &Passwords::ReleaseMemory}),
        storeCalls(storeThreads, options.storeQueue),
        players(*store, accounts, PlayersSettings(options), log) {
    // Has to be set before the server is made, which is given these limits.
    options.limits.largeBodyPaths = {std::string(kReplayPath)};
    if (options.publishedVersion.empty()) options.publishedVersion = std::string(kGameVersion);
    // Made in the body, once the parts that Handle uses are complete.
    server = std::make_unique<HttpsServer>(
        options.host, options.port, ServerTls{certificates.serverCertificate, certificates.serverKey}, options.limits,
        ioThreads, [this](HttpRequest request, Respond respond) { Handle(std::move(request), std::move(respond)); },
        log);
    // Comes after the HTTPS server because Metrics reads its connection counts through `server`.
    if (options.metrics) {
      metrics = std::make_unique<MetricsServer>(options.metrics->host, options.metrics->port,
                                                [this](const std::string& path) { return Operator(path); });
    }
  }

  // The operator's answers: liveness, readiness (the store answers) and the metrics.
  MetricsReply Operator(const std::string& path) {
    // Says only that the process answers; the store is not consulted, so a store failure shows in
    // /readyz and leaves this at 200.
    if (path == "/healthz") return {200, "text/plain; charset=utf-8", "ok\n"};
    if (path == "/readyz") {
      try {
        // A two-second limit of its own, since this path does not pass through Handle and has no
        // request deadline.
        ScopedDeadline within(std::chrono::steady_clock::now() + std::chrono::seconds(2));
        store->Ping();
        return {200, "text/plain; charset=utf-8", "ready\n"};
      } catch (const std::exception&) {
        return {503, "text/plain; charset=utf-8", "not ready: the store does not answer\n"};
      }
    }
    if (path == "/metrics") return {200, "text/plain; version=0.0.4; charset=utf-8", Metrics()};
    return {404, "text/plain; charset=utf-8", "not found\n"};
  }

  // The Prometheus text format.
  std::string Metrics() {
    std::string out;
    // Writes the HELP and TYPE lines, which must come before the samples of the same name; each
    // `metric` call is therefore followed by its `value` calls.
    auto metric = [&](const char* name, const char* type, const char* help) {
      out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    auto value = [&](const std::string& sample, std::uint64_t v) { out += sample + " " + std::to_string(v) + "\n"; };
    metric("gamesite_requests_total", "counter", "Requests answered, by status code.");
    std::uint64_t throttled = 0, serverErrors = 0;
    // Statuses that were never answered are left out. The same pass adds up the 429 and 5xx
    // totals, so both agree with the per-code samples above them.
    for (unsigned code = 100; code < 600; ++code) {
      std::uint64_t n = counters.Of(code);
      if (n == 0) continue;
      value("gamesite_requests_total{code=\"" + std::to_string(code) + "\"}", n);
      if (code == 429) throttled += n;
      if (code >= 500) serverErrors += n;
    }
    metric("gamesite_throttled_total", "counter", "Logins refused for too many failures (429).");
    value("gamesite_throttled_total", throttled);
    metric("gamesite_server_errors_total", "counter", "Answers with a 5xx status.");
    value("gamesite_server_errors_total", serverErrors);
    metric("gamesite_store_pool_waits_total", "counter", "Store calls that waited for a pooled connection.");
    value("gamesite_store_pool_waits_total", store->PoolWaits());
    metric("gamesite_store_write_groups_total", "counter",
           "Transactions that writes were committed in (several writes to one).");
    value("gamesite_store_write_groups_total", store->WriteGroups());
    metric("gamesite_store_queue", "gauge", "Store calls waiting or running.");
    // The gauges from here on are read at the moment of the request, one after another, so they
    // are not a single consistent snapshot.
    value("gamesite_store_queue", storeCalls.Backlog());
    metric("gamesite_hashing_queue", "gauge", "Logins and registrations waiting or hashing.");
    value("gamesite_hashing_queue", hashing.Backlog());
    metric("gamesite_hashing_threads", "gauge", "Password hashing threads.");
    value("gamesite_hashing_threads", hashing.Threads());
    metric("gamesite_hashing_memory_bytes", "gauge", "Memory the hashing threads keep now.");
    value("gamesite_hashing_memory_bytes", Passwords::KeptBytes());
    metric("gamesite_hashing_memory_budget_bytes", "gauge", "The hashing memory budget.");
    value("gamesite_hashing_memory_budget_bytes", hashMemory);
    metric("gamesite_connections_open", "gauge", "Open HTTPS connections.");
    value("gamesite_connections_open", server->OpenConnections());
    metric("gamesite_connections_let_go_total", "counter", "Connections closed to make room for new ones.");
    value("gamesite_connections_let_go_total", server->ConnectionsLetGo());
    metric("gamesite_tls_handshakes_total", "counter", "Completed TLS handshakes.");
    value("gamesite_tls_handshakes_total", server->Handshakes());
    return out;
  }

  void Handle(HttpRequest request, Respond respond) {
    // Taken before any parsing or queueing, so that time spent waiting for a thread counts against
    // the request.
    const auto deadline = std::chrono::steady_clock::now() + options.requestDeadline;
    std::string_view target = request.target;
    auto question = target.find('?');
    // "/MysqlServer.php?function=8" splits into that path and "function=8"; without a '?' the
    // query is empty. Both are copies, so they do not depend on `request`.
    std::string path(target.substr(0, question));
    std::string query(question == std::string_view::npos ? std::string_view{} : target.substr(question + 1));
    // Each request leaves one line: method, path (never the query or body) and status.
    Respond logged = [this, line = Printable(request.method) + " " + Printable(path),
                      respond = std::move(respond)](HttpResponse response) {
      // Runs when the answer is given, possibly on a pool thread after Handle has returned, which
      // is why the lambda owns its line and callback.
      log.Info(line + " " + std::to_string(response.status));
      counters.Count(response.status);
      respond(std::move(response));
    };
    try {
      Route(request, path, query, deadline, logged);
    } catch (...) {
      // Catches what is thrown on this thread only; jobs on the pools need handlers of their own.
      RespondToFailure(std::current_exception(), logged);
    }
  }

  // The answer to a request that failed with `error`, its cause logged: busy when the store
  // had no connection free in time, 500 otherwise. What is no std::exception goes on up.
  void RespondToFailure(std::exception_ptr error, const Respond& respond) {
    // Rethrowing lets one set of handlers serve both a caught exception and one handed over by the
    // store. Handlers are tried from the top, so the store's errors must stand above
    // std::exception, which would otherwise answer them as "internal error".
    try {
      std::rethrow_exception(error);
    } catch (const StoreUnavailable& e) {
      log.Error(std::string("store: ") + e.what());
      respond(BusyText());
    } catch (const StoreError& e) {
      log.Error(std::string("store: ") + e.what());
      respond(Text(500, "records store unavailable"));
    } catch (const std::exception& e) {
      log.Error(std::string("request failed: ") + e.what());
      respond(Text(500, "internal error"));
    }
  }

  void Route(const HttpRequest& request, const std::string& path, const std::string& query,
             std::chrono::steady_clock::time_point deadline, const Respond& respond) {
    const std::string& method = request.method;
    // Answers 405 itself when the method differs, so a caller only has to stop on false; a second
    // answer would follow otherwise. The comparison is exact, so HEAD is refused where GET is
    // allowed.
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
      // Writes are handed to the store, which commits them in groups on its own thread and
      // answers each once its group is committed.
      auto later = [this, respond](GatewayReply reply, std::exception_ptr error) {
        if (!error) {
          respond(Text(reply.status, std::move(reply.body)));
          return;
        }
        RespondToFailure(error, respond);
      };
      // Three outcomes: a finished reply is sent here; kAnsweredLater means `later` will give the
      // answer, so nothing may be sent now; an empty result means the query was not handled and
      // goes to the pool.
      if (auto now = gateway.HandleNow(query, deadline, std::move(later))) {
        if (now->status != RecordsGateway::kAnsweredLater) respond(Text(now->status, std::move(now->body)));
        return;
      }
      bool queued = storeCalls.Post(
          [this, query, respond, deadline] {
            try {
              // Set inside the job because the work runs on a pool thread; the deadline is still
              // the one fixed in Handle, not a fresh allowance.
              ScopedDeadline within(deadline);
              auto reply = gateway.Handle(query);
              respond(Text(reply.status, std::move(reply.body)));
            } catch (...) {
              RespondToFailure(std::current_exception(), respond);
            }
          },
          deadline, [respond] { respond(BusyText()); });
      // A refused job never runs, so the answer has to be given here.
      if (!queued) respond(BusyText());
    } else if (path == "/api/simple/login" || path == "/accounts/api/simple/login") {
      // Both login paths lead to the same code, since the site root and the accounts root share
      // one account service.
      if (onlyMethod("POST")) Login(request, deadline, respond);
    } else if (path == "/accounts/api/simple/register") {
      if (onlyMethod("POST")) Register(request, deadline, respond);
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

  // When this returns nothing it has already answered, with 415 for the wrong content type or 400
  // for an unreadable form, so callers must just return.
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
  void OffThread(std::chrono::steady_clock::time_point deadline, const Respond& respond,
                 std::function<HttpResponse()> work) {
    // `work` only builds the response, and the job sends it, so one place turns failures into
    // answers. RespondToFailure is not used because its answers are plain text, while account
    // clients expect JSON.
    bool queued = hashing.Post(
        [this, respond, deadline, work = std::move(work)] {
          try {
            ScopedDeadline within(deadline);
            respond(work());
          } catch (const StoreUnavailable& e) {
            log.Error(std::string("store: ") + e.what());
            respond(BusyJson());
          } catch (const StoreError& e) {
            log.Error(std::string("store: ") + e.what());
            respond(Json(500, FailureJson(kBusy)));
          } catch (const std::exception& e) {
            log.Error(std::string("account request failed: ") + e.what());
            respond(Json(500, FailureJson(kBusy)));
          }
        },
        deadline, [respond] { respond(BusyJson()); });
    if (!queued) respond(BusyJson());
  }

  void Login(const HttpRequest& request, std::chrono::steady_clock::time_point deadline, const Respond& respond) {
    auto fields = ReadForm(request, respond);
    if (!fields) return;
    auto name = FindField(*fields, "name");
    auto password = FindField(*fields, "password");
    // Refused before anything is queued, so an incomplete form costs no hashing.
    if (!name || !password || name->empty() || password->empty()) {
      respond(Json(400, FailureJson(kLoginFields)));
      return;
    }
    // The strings and the remote address are held by value: the job runs after this method has
    // returned, when `request` may be gone.
    OffThread(deadline, respond,
              [this, name = std::move(*name), password = std::move(*password), address = request.remoteAddress] {
                auto result = accounts.Login(name, password, address);
                switch (result.status) {
                  case LoginStatus::Success:
                    return Json(200, {{"success", "true"}, {"error", ""}, {"user", UserJson(*result.user)}});
                  case LoginStatus::Locked: {
                    HttpResponse r = Json(429, FailureJson(kLoginLocked));
                    // Tells the client how long the lock lasts, from the throttle's own result,
                    // unlike the fixed wait of a busy answer.
                    r.headers.emplace_back("Retry-After", std::to_string(result.retryAfter.count()));
                    return r;
                  }
                  case LoginStatus::Invalid: break;
                }
                // Reached only for Invalid. The message does not say whether the name or the
                // password was wrong.
                return Json(401, FailureJson(kLoginFailed));
              });
  }

  void Register(const HttpRequest& request, std::chrono::steady_clock::time_point deadline, const Respond& respond) {
    auto fields = ReadForm(request, respond);
    if (!fields) return;
    // A missing field is refused like an empty one, with its complaint.
    std::string name = FindField(*fields, "name").value_or("");
    std::string email = FindField(*fields, "email").value_or("");
    std::string password = FindField(*fields, "password").value_or("");
    // Unlike in Login, empty values are passed on, so that Accounts can return a complaint for
    // each field at once.
    OffThread(
        deadline, respond, [this, name = std::move(name), email = std::move(email), password = std::move(password)] {
          auto result = accounts.Register(name, email, password);
          if (result.accepted) {
            log.Info("registered a new account");
            return Json(200, {{"success", "true"}, {"message", kRegistered}});
          }
          const auto& c = result.complaints;
          // A refused registration is still a 200: the client has to read `success`, and finds
          // under `error` an object with one entry per field instead of the string used by other
          // failures.
          return Json(
              200, {{"success", "false"}, {"error", {{"name", c.name}, {"email", c.email}, {"password", c.password}}}});
        });
  }

  // The order of these fields matters: it sets the order of construction, and destruction runs in
  // reverse. `store` stands before the throttle, accounts, gateway and players, which are built
  // from it, so it also outlives them.
  GameSiteOptions options;
  Log& log;
  std::size_t ioThreads;
  std::size_t storeThreads;
  std::unique_ptr<Store> store;
  LoginThrottle throttle;
  AccountService accounts;
  RecordsGateway gateway;
  CertificateFiles certificates;
  std::size_t hashMemory;
  WorkerPool hashing;
  WorkerPool storeCalls;
  PlayerRequests players;
  std::unique_ptr<HttpsServer> server;
  // Null when no metrics address was configured; every use has to check.
  std::unique_ptr<MetricsServer> metrics;
  RequestCounters counters;
};

GameSite::GameSite(GameSiteOptions options, Log& log) : impl_(std::make_unique<Impl>(std::move(options), log)) {}

// Stop also runs here after an explicit call, so the Stop of each part has to bear being called
// twice.
GameSite::~GameSite() { Stop(); }

void GameSite::Start() {
  impl_->server->Start();
  if (impl_->metrics) impl_->metrics->Start();
}

void GameSite::Stop() {
  // The I/O threads first, so that nothing new reaches the pool; then the pool, whose
  // finished jobs hand their answers to the stopped I/O context, which drops them.
  if (impl_->metrics) impl_->metrics->Stop();
  // The metrics listener is already stopped at this point, so no operator request reads the parts
  // while they shut down.
  impl_->server->Stop();
  impl_->hashing.Stop();
  impl_->storeCalls.Stop();
  impl_->players.Stop();
  // Last, because jobs on the pools work with the store until those pools have stopped.
  impl_->store->StopLaterWrites();
}

// Asks the server instead of the options, where 0 stands for any free port.
std::uint16_t GameSite::Port() const { return impl_->server->Port(); }

std::string GameSite::SiteAddress() const {
  std::string host = impl_->options.host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "https://" + host + ":" + std::to_string(Port()) + "/";
}

std::string GameSite::AccountAddress() const { return SiteAddress() + "accounts/"; }

const CertificateFiles& GameSite::Certificates() const { return impl_->certificates; }

std::size_t GameSite::Handshakes() const { return impl_->server->Handshakes(); }

std::uint64_t GameSite::ConnectionsLetGo() const { return impl_->server->ConnectionsLetGo(); }

GameSite::Backlog GameSite::Backlogs() const { return {impl_->storeCalls.Backlog(), impl_->hashing.Backlog()}; }

// The reference is valid only as long as this GameSite exists.
Store& GameSite::GetStore() { return *impl_->store; }

std::size_t GameSite::HashThreads() const { return impl_->hashing.Threads(); }

std::size_t GameSite::HashMemoryBudget() const { return impl_->hashMemory; }

std::uint64_t GameSite::Answered(unsigned status) const { return impl_->counters.Of(status); }

std::uint16_t GameSite::MetricsPort() const { return impl_->metrics ? impl_->metrics->Port() : 0; }

std::string GameSite::MetricsAddress() const {
  // Has to come first, since `options.metrics` is empty when there is no listener and must not be
  // dereferenced.
  if (!impl_->metrics) return {};
  std::string host = impl_->options.metrics->host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(MetricsPort()) + "/";
}

}  // namespace gamesite
