// The service over real HTTPS on a loopback port, with certificate verification on
// against the CA the service made, on every store.
#include "gamesite/GameSite.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "gamesite/GameVersion.h"
#include "gamesite/Passwords.h"
#include "gamesite/TestDatabases.h"

namespace gamesite {
namespace {

using nlohmann::json;
using testing::Backend;
using ::testing::HasSubstr;
using ::testing::Not;

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
  long newConnections = 0;
};

// One libcurl handle, so connections are reused as the game's client reuses them.
class Client {
 public:
  // `source`: the local address to connect from (any loopback address works on Linux).
  explicit Client(const std::string& caFile, std::string source = {})
      : curl_(curl_easy_init()), caFile_(caFile), source_(std::move(source)) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Reply Get(const std::string& url) { return Perform(url, nullptr); }
  Reply Post(const std::string& url, const std::string& form) { return Perform(url, &form); }

  static std::string Escape(std::string_view text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out(escaped);
    curl_free(escaped);
    return out;
  }

 private:
  static size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }

  Reply Perform(const std::string& url, const std::string* form) {
    Reply reply;
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (!caFile_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.c_str());
    if (!source_.empty()) curl_easy_setopt(curl_, CURLOPT_INTERFACE, source_.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // A request that hangs fails its test instead of stalling the whole run.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Collect);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
    if (form) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(form->size()));
      curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, form->c_str());
    }
    reply.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &reply.newConnections);
    return reply;
  }

  CURL* curl_;
  std::string caFile_;
  std::string source_;
};

std::string Form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += Client::Escape(k) + "=" + Client::Escape(v);
  }
  return out;
}

class GameSiteTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres && !testing::PostgresAvailable()) {
      GTEST_SKIP() << "no PostgreSQL cluster (run under pg_virtualenv)";
    }
    database_ = std::make_unique<testing::TestDatabase>(GetParam());
  }

  void StartSite(GameSiteOptions options = {}) {
    options.dataDir = database_->dataDir();
    options.db = database_->db();
    options.clock = [this] { return now_; };
    options.ioThreads = 2;
    if (!options.hashThreads) options.hashThreads = 4;
    site_ = std::make_unique<GameSite>(std::move(options), log_);
    site_->Start();
    client_ = std::make_unique<Client>(site_->Certificates().caCertificate.string());
  }
  void TearDown() override {
    if (site_) site_->Stop();
  }

  std::string Site(const std::string& path) { return site_->SiteAddress() + path; }
  std::string Accounts(const std::string& path) { return site_->AccountAddress() + path; }

  Reply Register(const std::string& name, const std::string& email, const std::string& password) {
    return client_->Post(Accounts("api/simple/register"),
                         Form({{"name", name}, {"email", email}, {"password", password}}));
  }
  Reply Login(const std::string& name, const std::string& password) { return Login(*client_, name, password); }
  Reply Login(Client& client, const std::string& name, const std::string& password) {
    return client.Post(Site("api/simple/login"), Form({{"name", name}, {"password", password}}));
  }
  std::string CaFile() const { return site_->Certificates().caCertificate.string(); }
  Reply Records(const std::string& query) { return client_->Get(Site("MysqlServer.php?") + query); }

  // Registers and logs in; returns the account id.
  std::int64_t NewPlayer(const std::string& name) {
    auto r = Register(name, name + "@example.com", "password-" + name);
    EXPECT_EQ(r.status, 200);
    auto login = Login(name, "password-" + name);
    EXPECT_EQ(login.status, 200) << login.body;
    return json::parse(login.body)["user"]["id"].get<std::int64_t>();
  }

  std::vector<std::string> LogLines() {
    std::lock_guard lock(logMutex_);
    return logLines_;
  }

  std::unique_ptr<testing::TestDatabase> database_;
  std::mutex logMutex_;
  std::vector<std::string> logLines_;
  Log log_{[this](LogLevel, std::string_view line) {
    std::lock_guard lock(logMutex_);
    logLines_.emplace_back(line);
  }};
  std::chrono::steady_clock::time_point now_{};
  std::unique_ptr<GameSite> site_;
  std::unique_ptr<Client> client_;
};

TEST_P(GameSiteTest, VersionFileOverVerifiedTlsOnOneConnection) {
  StartSite();
  auto first = client_->Get(Site("androidversioncheck.txt"));
  ASSERT_EQ(first.code, CURLE_OK) << curl_easy_strerror(first.code);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, kGameVersion);
  EXPECT_EQ(first.newConnections, 1);

  // The start-up chain's three requests travel over the one connection.
  EXPECT_EQ(Records("").body, "ready");
  EXPECT_EQ(Records("&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=").status, 200);
  auto last = client_->Get(Site("androidversioncheck.txt"));
  EXPECT_EQ(last.newConnections, 0);
  EXPECT_EQ(site_->Handshakes(), 1u);

  EXPECT_EQ(client_->Get(Site("nothing-here")).status, 404);
  EXPECT_EQ(client_->Post(Site("androidversioncheck.txt"), "x=1").status, 405);

  // Without the service's CA the certificate is refused: nothing is trusted blindly.
  Client stranger("");
  EXPECT_EQ(stranger.Get(Site("androidversioncheck.txt")).code, CURLE_PEER_FAILED_VERIFICATION);
}

// Whether `openssl s_client` with these options completes a verified handshake.
bool OpenSslConnects(const std::string& host, std::uint16_t port, const std::string& caFile,
                     const std::string& options) {
  std::string command = "openssl s_client -connect " + host + ":" + std::to_string(port) + " -CAfile '" + caFile +
                        "' -verify_return_error " + options + " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int status = pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.find("Verify return code: 0 (ok)") != std::string::npos;
}

TEST_P(GameSiteTest, OnlyForwardSecretAeadSuitesAreOffered) {
  StartSite();
  const std::string ca = site_->Certificates().caCertificate.string();
  struct Case {
    const char* options;
    bool accepted;
  };
  const Case cases[] = {
      {"-tls1_3", true},
      {"-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA", false},     // CBC with SHA-1
      {"-tls1_2 -cipher ECDHE-ECDSA-AES256-SHA384", false},  // CBC with SHA-384
      {"-tls1_2 -cipher AES128-GCM-SHA256", false},          // no forward secrecy
      {"-tls1_1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenSslConnects("127.0.0.1", site_->Port(), ca, c.options), c.accepted) << c.options;
  }
}

TEST_P(GameSiteTest, PublishedVersionAndReadyAnswerAreSettings) {
  GameSiteOptions options;
  options.publishedVersion = "1.4";
  options.readyAnswer = "OK go";
  StartSite(options);
  EXPECT_EQ(client_->Get(Site("androidversioncheck.txt")).body, "1.4");
  EXPECT_EQ(Records("").body, "OK go");
}

TEST_P(GameSiteTest, CertificatesAreMadeOnceWithOwnerOnlyKeys) {
  StartSite();
  auto files = site_->Certificates();
  for (const auto& key : {files.caKey, files.serverKey}) {
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
  }
  std::ifstream in(files.caCertificate);
  std::string before((std::istreambuf_iterator<char>(in)), {});
  site_->Stop();
  site_.reset();
  StartSite();
  std::ifstream again(site_->Certificates().caCertificate);
  std::string after((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(before, after) << "a later start reuses the CA";
  EXPECT_EQ(client_->Get(Site("androidversioncheck.txt")).status, 200);
}

TEST_P(GameSiteTest, LoginAnswersTheUserRecordOrOneGenericRefusal) {
  StartSite();
  ASSERT_EQ(Register("Ann", "ann@example.com", "correct horse").status, 200);

  auto ok = Login("ann", "correct horse");  // names match without regard to case
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto reply = json::parse(ok.body);
  EXPECT_EQ(reply["success"], "true");
  EXPECT_EQ(reply["error"], "");
  auto user = reply["user"];
  EXPECT_TRUE(user["id"].is_number_integer());
  EXPECT_EQ(user["name"], "Ann");
  EXPECT_EQ(user["email"], "ann@example.com");
  EXPECT_EQ(user["email_verified_at"], "");
  EXPECT_TRUE(user["created_at"].is_string());
  EXPECT_TRUE(user["updated_at"].is_string());
  EXPECT_EQ(user["win_count"], 0);
  EXPECT_EQ(user["loss_count"], 0);
  EXPECT_EQ(user.size(), 8u);

  // The same login under the account root.
  EXPECT_EQ(client_->Post(Accounts("api/simple/login"), Form({{"name", "Ann"}, {"password", "correct horse"}})).status,
            200);

  auto wrong = Login("Ann", "wrong horse");
  auto unknown = Login("Nobody", "correct horse");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(wrong.body, unknown.body) << "nothing tells an unknown name from a wrong password";
  EXPECT_EQ(json::parse(wrong.body)["success"], "false");

  EXPECT_EQ(client_->Post(Site("api/simple/login"), "name=Ann").status, 400);
  EXPECT_EQ(client_->Post(Site("api/simple/login"), "name=Ann&password=%zz").status, 400);
}

TEST_P(GameSiteTest, FiveFailuresLockTheAccountFor15Minutes) {
  StartSite();
  ASSERT_EQ(Register("Ann", "ann@example.com", "correct horse").status, 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("Ann", "guess" + std::to_string(i)).status, 401);
  auto locked = Login("ANN", "correct horse");
  EXPECT_EQ(locked.status, 429);
  // PostgreSQL counts the lock by the database's clock, which runs on while the
  // logins are checked: on a busy machine the wait left is a few seconds short.
  if (GetParam() == Backend::Postgres)
    EXPECT_THAT(locked.headers, ::testing::ContainsRegex("Retry-After: (900|89[0-9])\r"));
  else
    EXPECT_THAT(locked.headers, HasSubstr("Retry-After: 900"));
  EXPECT_EQ(Login("Nobody", "x").status, 401) << "other names are not locked";

  // PostgreSQL measures the window by the database's clock, which the test does not move.
  if (GetParam() == Backend::Postgres) return;
  now_ += std::chrono::minutes(15);
  EXPECT_EQ(Login("Ann", "correct horse").status, 200);
}

TEST_P(GameSiteTest, InstancesOnOneDatabaseShareTheThrottle) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "an SQLite store serves one instance";
  StartSite();
  ASSERT_EQ(Register("Ann", "ann@example.com", "correct horse").status, 200);
  GameSiteOptions options;
  options.dataDir = database_->dataDir();
  options.db = database_->db();
  options.ioThreads = 2;
  options.hashThreads = 2;
  GameSite other(std::move(options), log_);
  other.Start();
  Client client(CaFile());
  auto loginThere = [&](const std::string& password) {
    return client.Post(other.SiteAddress() + "api/simple/login", Form({{"name", "Ann"}, {"password", password}}));
  };
  EXPECT_EQ(loginThere("correct horse").status, 200) << "one account on both";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Login("Ann", "guess" + std::to_string(i)).status, 401);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(loginThere("guess" + std::to_string(i)).status, 401);
  EXPECT_EQ(loginThere("correct horse").status, 429) << "failures on the first count here";
  EXPECT_EQ(Login("Ann", "correct horse").status, 429) << "and failures here count there";
  other.Stop();
}

// Ten wrong logins sent at once are answered alike by one instance and by two sharing the
// store: five are checked (401), five refused (429), wherever they land.
TEST_P(GameSiteTest, ParallelGuessesOverInstancesGetWhatOneInstanceGives) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "an SQLite store serves one instance";
  GameSiteOptions options;
  options.hashThreads = 10;
  StartSite(options);
  GameSiteOptions otherOptions;
  otherOptions.dataDir = database_->dataDir();
  otherOptions.db = database_->db();
  otherOptions.ioThreads = 2;
  otherOptions.hashThreads = 10;
  GameSite other(std::move(otherOptions), log_);
  other.Start();
  for (std::string name : {"Ann", "Bob"}) {
    ASSERT_EQ(Register(name, name + "@example.com", "correct horse").status, 200);
  }
  struct Case {
    const char* name;
    int instances;
  };
  for (const Case& c : {Case{"Ann", 1}, Case{"Bob", 2}}) {
    std::vector<long> statuses(10);
    std::vector<std::thread> guessers;
    for (int i = 0; i < 10; ++i) {
      std::string site = i % c.instances == 0 ? site_->SiteAddress() : other.SiteAddress();
      guessers.emplace_back([&, i, site] {
        Client guesser(CaFile());
        statuses[i] =
            guesser.Post(site + "api/simple/login", Form({{"name", c.name}, {"password", "guess" + std::to_string(i)}}))
                .status;
      });
    }
    for (auto& t : guessers) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5) << c.instances << " instance(s)";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 5) << c.instances << " instance(s)";
  }
  other.Stop();
}

TEST_P(GameSiteTest, AGuesserElsewhereDoesNotLockTheOwnerOut) {
  StartSite();
  ASSERT_EQ(Register("Ann", "ann@example.com", "correct horse").status, 200);
  Client guesser(CaFile(), "127.0.0.2");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Login(guesser, "Ann", "guess" + std::to_string(i)).status, 401);
  }
  EXPECT_EQ(Login(guesser, "Ann", "correct horse").status, 429) << "the guesser is slowed";
  EXPECT_EQ(Login("Ann", "correct horse").status, 200) << "the owner is not";
}

// Spellings that some store would read as the locked name (PostgreSQL cuts a parameter
// at a NUL; its lower() folds the Kelvin sign onto 'k') are names of no account: they
// must not log in past the lock, nor fail differently from an unknown name.
TEST_P(GameSiteTest, NoOtherSpellingOfALockedNameLogsIn) {
  StartSite();
  ASSERT_EQ(Register("Kate", "kate@example.com", "correct horse").status, 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("Kate", "guess" + std::to_string(i)).status, 401);
  ASSERT_EQ(Login("Kate", "correct horse").status, 429);

  const std::string generic = Login("Nobody", "correct horse").body;
  const std::string spellings[] = {std::string("Kate\0x", 6),
                                   "\xE2\x84\xAA"
                                   "ate",
                                   "Kate\xFF"};
  for (const auto& name : spellings) {
    auto r = Login(name, "correct horse");
    EXPECT_EQ(r.status, 401) << Client::Escape(name);
    EXPECT_EQ(r.body, generic) << Client::Escape(name);
  }
}

TEST_P(GameSiteTest, RegistrationRefusalsListTheComplaintsPerField) {
  StartSite();
  auto accepted = Register("Ann", "ann@example.com", "password1");
  ASSERT_EQ(accepted.status, 200);
  auto a = json::parse(accepted.body);
  EXPECT_EQ(a["success"], "true");
  EXPECT_FALSE(a["message"].get<std::string>().empty());

  struct Case {
    std::string form;
    std::vector<std::string> name, email, password;
  };
  const Case cases[] = {
      {Form({{"name", "ANN"}, {"email", "ANN@example.com"}, {"password", "password1"}}),
       {"The name has already been taken."},
       {"The email has already been taken."},
       {}},
      {Form({{"name", "x~"}, {"email", "nope"}, {"password", "short"}}),
       {"The name must be between 3 and 24 characters.",
        "The name may only contain letters, digits, spaces, '_', '-' and '.'."},
       {"The email must be a valid email address."},
       {"The password must be between 8 and 128 characters."}},
      {"", {"The name field is required."}, {"The email field is required."}, {"The password field is required."}},
  };
  for (const auto& c : cases) {
    auto r = client_->Post(Accounts("api/simple/register"), c.form);
    ASSERT_EQ(r.status, 200) << c.form;
    auto reply = json::parse(r.body);
    EXPECT_EQ(reply["success"], "false") << c.form;
    EXPECT_EQ(reply["error"]["name"].get<std::vector<std::string>>(), c.name) << c.form;
    EXPECT_EQ(reply["error"]["email"].get<std::vector<std::string>>(), c.email) << c.form;
    EXPECT_EQ(reply["error"]["password"].get<std::vector<std::string>>(), c.password) << c.form;
  }
  EXPECT_EQ(site_->GetStore().ListUsers().size(), 1u);
  EXPECT_EQ(client_->Post(Site("api/simple/register"), accepted.body).status, 404)
      << "registration lives under the account root";
}

TEST_P(GameSiteTest, RecordsReadAndWriteTheAllowedColumns) {
  StartSite();
  auto id = std::to_string(NewPlayer("Ann"));
  auto read = [&](const std::string& table, const std::string& column) {
    return Records("&function=8&tableName=" + table + "&valueType=" + column + "&queryValueType=id&queryValue=" + id);
  };
  EXPECT_EQ(read("users", "name").body, "Ann");
  EXPECT_EQ(read("users", "win_count").body, "0");
  EXPECT_EQ(read("user_actions", "user_id").body, "") << "no row yet";

  auto write = Records("&function=7&tableName=user_actions&valueType=user_id&value=" + id +
                       "&queryValueType=id&queryValue=" + id);
  EXPECT_EQ(write.status, 200);
  EXPECT_EQ(Records("&function=7&tableName=user_actions&valueType=action&value=load_android"
                    "&queryValueType=id&queryValue=" +
                    id)
                .status,
            200);
  EXPECT_EQ(read("user_actions", "user_id").body, id);
  EXPECT_EQ(read("user_actions", "action").body, "load_android");

  EXPECT_EQ(Records("&function=7&tableName=user_actions&valueType=action&value=x"
                    "&queryValueType=id&queryValue=999999")
                .status,
            404);
  auto empty = Records("&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
}

TEST_P(GameSiteTest, QueriesOutsideTheAllowListAreRefusedAndChangeNothing) {
  StartSite();
  auto id = std::to_string(NewPlayer("Ann"));
  NewPlayer("Bob");
  ASSERT_EQ(Records("&function=7&tableName=user_actions&valueType=action&value=load_android"
                    "&queryValueType=id&queryValue=" +
                    id)
                .status,
            200);
  auto snapshot = [&] {
    return Records("&function=9&tableName=users").body + "|" +
           Records(
               "&function=8&tableName=user_actions&valueType=action&queryValueType=id"
               "&queryValue=" +
               id)
               .body;
  };
  const std::string before = snapshot();

  const std::string e = Client::Escape(std::string(257, 'x'));
  const std::string refused[] = {
      "&function=1&tableName=users",
      "&function=8",
      "&function=9&tableName=user_actions",
      "&function=9&tableName=users%3B%20DROP%20TABLE%20users",
      "&function=8&tableName=users&valueType=password_hash&queryValueType=id&queryValue=" + id,
      "&function=8&tableName=users&valueType=email&queryValueType=id&queryValue=" + id,
      "&function=8&tableName=users%27--&valueType=name&queryValueType=id&queryValue=" + id,
      "&function=8&tableName=users&valueType=name%2F*%20*%2F&queryValueType=id&queryValue=" + id,
      "&function=8&tableName=users&valueType=name&queryValueType=id%20OR%201%3D1&queryValue=1",
      "&function=8&tableName=users&valueType=name&queryValueType=name&queryValue=Ann",
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=1%20OR%201%3D1",
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=" + id + "%27--",
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=-1",
      "&function=7&tableName=users&valueType=name&value=Eve&queryValueType=id&queryValue=" + id,
      "&function=7&tableName=users&valueType=win_count&value=99&queryValueType=id&queryValue=" + id,
      "&function=7&tableName=user_actions&valueType=action&value=" + e + "&queryValueType=id&queryValue=" + id,
      "&function=7&tableName=user_actions&valueType=action&value=%27%3B%20DELETE%20FROM%20users"
      "&queryValueType=id&queryValue=",
      "&function=7&tableName=user_actions&valueType=action&value=x&value=y&queryValueType=id"
      "&queryValue=" +
          id,
      "&function=7&tableName=user_actions&valueType=action&value=%ff&queryValueType=id"
      "&queryValue=" +
          id,
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=1&extra=1",
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=%zz",
      "function",
  };
  for (const auto& query : refused) {
    auto r = Records(query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_LT(r.body.size(), 64u) << query;
    EXPECT_THAT(r.headers, HasSubstr("text/plain")) << query;
  }
  EXPECT_EQ(snapshot(), before);

  // A value with quotes that is allowed is stored as it is, not run.
  const std::string quoted = "it's \"quoted\"; DROP TABLE users; --";
  ASSERT_EQ(Records("&function=7&tableName=user_actions&valueType=action&value=" + Client::Escape(quoted) +
                    "&queryValueType=id&queryValue=" + id)
                .status,
            200);
  EXPECT_EQ(Records("&function=8&tableName=user_actions&valueType=action&queryValueType=id"
                    "&queryValue=" +
                    id)
                .body,
            quoted);
  EXPECT_EQ(Records("&function=9&tableName=users").body, "Ann~0~0/Bob~0~0");
}

TEST_P(GameSiteTest, LeaderboardIsRankedAndCappedAt100Lines) {
  StartSite();
  Store& store = site_->GetStore();
  for (int i = 0; i < 105; ++i) {
    std::string name = "p" + std::to_string(1000 + i);
    ASSERT_EQ(store.CreateUser({name, name + "@example.com", "h", "t"}).result, CreateUserResult::Created);
    store.SetRecord(name, i % 7, i % 3, "t");
  }
  auto r = Records("&function=9&tableName=users");
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    auto slash = r.body.find('/', start);
    lines.push_back(r.body.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  ASSERT_EQ(lines.size(), 100u);
  // Most wins first; among equal wins fewer losses; then by name.
  EXPECT_EQ(lines[0], "p1006~6~0");
  EXPECT_EQ(lines[1], "p1027~6~0");
  EXPECT_EQ(lines[5], "p1013~6~1");
  for (const auto& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), '~'), 2) << line;
}

TEST_P(GameSiteTest, NoPasswordOrHashInRepliesOrLogs) {
  StartSite();
  const std::string password = "Sup3r-Secret-Pass";
  std::string replies;
  replies += Register("Ann", "ann@example.com", password).body;
  replies += Login("Ann", password).body;
  replies += Login("Ann", password + "x").body;
  auto hash = site_->GetStore().FindUserByName("Ann")->passwordHash;
  ASSERT_THAT(hash, HasSubstr("$argon2id$"));
  for (const char* column : {"name", "win_count", "loss_count"}) {
    replies +=
        Records(std::string("&function=8&tableName=users&valueType=") + column + "&queryValueType=id&queryValue=1")
            .body;
  }
  replies += Records("&function=9&tableName=users").body;
  EXPECT_THAT(replies, Not(HasSubstr(password)));
  EXPECT_THAT(replies, Not(HasSubstr("argon2")));
  auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_THAT(line, Not(HasSubstr(password)));
    EXPECT_THAT(line, Not(HasSubstr("argon2")));
    EXPECT_THAT(line, Not(HasSubstr("queryValue"))) << "queries are not logged";
  }
}

TEST_P(GameSiteTest, OversizedRequestsAreRefused) {
  GameSiteOptions options;
  options.limits.bodyBytes = 1024;
  options.limits.headerBytes = 2048;
  StartSite(options);
  auto big = client_->Post(Site("api/simple/login"), Form({{"name", "Ann"}, {"password", std::string(2000, 'p')}}));
  EXPECT_EQ(big.status, 413);
  auto longTarget = client_->Get(Site("androidversioncheck.txt?") + std::string(4000, 'q'));
  EXPECT_EQ(longTarget.status, 431);
  EXPECT_EQ(client_->Get(Site("androidversioncheck.txt")).status, 200) << "still serving";
}

// A plain TCP connection that says nothing.
class SilentSocket {
 public:
  explicit SilentSocket(std::uint16_t port, const std::string& source = {}) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (!source.empty()) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &from.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~SilentSocket() { close(fd_); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  bool connected() const { return connected_; }
  // True when the server closes the connection within `bound`.
  bool ClosedByServer(std::chrono::milliseconds bound) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, 0) <= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool connected_ = false;
};

// A TLS connection that completes its handshake and then sends part of a request head, as
// a slowloris does.
class Trickler {
 public:
  Trickler(std::uint16_t port, SSL_CTX* ctx, const std::string& source) : socket_(port, source) {
    if (!socket_.connected()) return;
    tls_.reset(SSL_new(ctx));
    SSL_set_fd(tls_.get(), socket_.fd());
    const std::string head = "GET /androidversioncheck.txt HTTP/1.1\r\nHost: localhost\r\n";
    ready_ = SSL_connect(tls_.get()) == 1 && SSL_write(tls_.get(), head.data(), static_cast<int>(head.size())) > 0;
  }
  bool ready() const { return ready_; }
  // True when the server closes the connection within `bound`.
  bool ClosedByServer(std::chrono::milliseconds bound) {
    pollfd p{socket_.fd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
    char byte;
    return SSL_read(tls_.get(), &byte, 1) <= 0;
  }

 private:
  SilentSocket socket_;
  std::unique_ptr<SSL, decltype(&SSL_free)> tls_{nullptr, &SSL_free};
  bool ready_ = false;
};

using TlsContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
TlsContext VerifyingContext(const std::string& caFile) {
  TlsContext ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  return ctx;
}

TEST_P(GameSiteTest, HashingThreadsFitTheMemoryBudget) {
  if (GetParam() == Backend::Postgres) GTEST_SKIP() << "the store plays no part";
  GameSiteOptions options;
  options.hashThreads = 8;
  options.hashMemoryBytes = 2 * Passwords::BytesPerHash() + 1;
  StartSite(options);
  EXPECT_EQ(site_->HashThreads(), 2u);
  site_->Stop();
  site_.reset();
  options.hashMemoryBytes = 1;  // less than one hash still hashes, one at a time
  StartSite(options);
  EXPECT_EQ(site_->HashThreads(), 1u);
  EXPECT_EQ(NewPlayer("Ann") > 0, true);
}

TEST_P(GameSiteTest, AtTheBoundTheLeastActiveConnectionMakesRoom) {
  GameSiteOptions options;
  options.limits.maxConnections = 3;
  StartSite(options);
  // Three connections fill the bound, all from one address: one served and now idle, one
  // that never starts its handshake, one that trickles its request.
  ASSERT_EQ(client_->Get(Site("androidversioncheck.txt")).status, 200);
  SilentSocket silent(site_->Port());
  ASSERT_TRUE(silent.connected());
  auto ctx = VerifyingContext(CaFile());
  Trickler trickler(site_->Port(), ctx.get(), "127.0.0.1");
  ASSERT_TRUE(trickler.ready());

  // Each newcomer is served; the connection that has shown least goes to make room for it.
  Client second(CaFile());
  EXPECT_EQ(second.Get(Site("androidversioncheck.txt")).status, 200);
  EXPECT_TRUE(silent.ClosedByServer(std::chrono::seconds(5))) << "no handshake: first to go";
  Client third(CaFile());
  EXPECT_EQ(third.Get(Site("androidversioncheck.txt")).status, 200);
  EXPECT_TRUE(trickler.ClosedByServer(std::chrono::seconds(5))) << "no complete request: next";
  Client fourth(CaFile());
  EXPECT_EQ(fourth.Get(Site("androidversioncheck.txt")).status, 200);
  // Then the connection idle the longest: its client connects again and is served.
  auto again = client_->Get(Site("androidversioncheck.txt"));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.newConnections, 1);
  EXPECT_GE(site_->Handshakes(), 5u);
}

// Hundreds of silent and trickling connections from ten addresses, more than the bound
// holds: a client that completes its requests is still answered.
TEST_P(GameSiteTest, HostileConnectionsFromTenAddressesLeaveANormalClientServed) {
  if (GetParam() == Backend::Postgres) GTEST_SKIP() << "the store plays no part";
  constexpr int kEach = 600;
  if (RaiseFileLimit() < 4 * kEach + 256) GTEST_SKIP() << "the open-file limit is too low";
  GameSiteOptions options;
  options.limits.maxConnections = 1000;
  options.limits.requestTimeout = std::chrono::seconds(120);  // they stay for the whole test
  StartSite(options);
  ASSERT_EQ(Register("Ann", "ann@example.com", "correct horse").status, 200);

  auto ctx = VerifyingContext(CaFile());
  std::vector<std::unique_ptr<SilentSocket>> silent;
  std::vector<std::unique_ptr<Trickler>> tricklers;
  for (int i = 0; i < kEach; ++i) {
    std::string source = "127.0.0." + std::to_string(2 + i % 10);
    silent.push_back(std::make_unique<SilentSocket>(site_->Port(), source));
    tricklers.push_back(std::make_unique<Trickler>(site_->Port(), ctx.get(), source));
  }
  Client normal(CaFile(), "127.0.0.20");
  auto start = std::chrono::steady_clock::now();
  auto version = normal.Get(Site("androidversioncheck.txt"));
  auto login = Login(normal, "Ann", "correct horse");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(login.status, 200) << login.body;
  std::printf(
      "version request and login answered in %.3f s beside %d silent and %d trickling "
      "connections; %llu let go\n",
      seconds, kEach, kEach, static_cast<unsigned long long>(site_->ConnectionsLetGo()));
}

TEST_P(GameSiteTest, SlowSendersAreCutOffAtTheRequestDeadline) {
  GameSiteOptions options;
  options.limits.requestTimeout = std::chrono::seconds(1);
  options.limits.idleTimeout = std::chrono::seconds(60);
  StartSite(options);

  SilentSocket silent(site_->Port());  // never starts its handshake
  ASSERT_TRUE(silent.connected());

  // A slowloris: a verified handshake, then a request head one byte at a time.
  SilentSocket trickle(site_->Port());
  ASSERT_TRUE(trickle.connected());
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  ASSERT_EQ(SSL_CTX_load_verify_locations(ctx.get(), CaFile().c_str(), nullptr), 1);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(ctx.get()), &SSL_free);
  SSL_set_fd(tls.get(), trickle.fd());
  ASSERT_EQ(SSL_connect(tls.get()), 1);
  const std::string head = "GET /androidversioncheck.txt HTTP/1.1\r\nHost: localhost\r\n";
  ASSERT_GT(SSL_write(tls.get(), head.data(), static_cast<int>(head.size())), 0);
  fcntl(trickle.fd(), F_SETFL, fcntl(trickle.fd(), F_GETFL) | O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);  // writing to the connection the server cut
  auto closed = [&] {
    char byte;
    int n = SSL_read(tls.get(), &byte, 1);
    return n <= 0 && SSL_get_error(tls.get(), n) != SSL_ERROR_WANT_READ;
  };
  bool cut = false;
  for (int i = 0; i < 100 && !cut; ++i) {
    // Each byte keeps the connection busy; only the whole request's deadline ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cut = SSL_write(tls.get(), "X", 1) <= 0 || closed();
  }
  EXPECT_TRUE(cut) << "the slow request was never cut off";
  EXPECT_TRUE(silent.ClosedByServer(std::chrono::seconds(5)));
  EXPECT_EQ(client_->Get(Site("androidversioncheck.txt")).status, 200);
}

// Holds the store's write lock (PostgreSQL: every lock on its tables) from another
// connection, as a slow migration or a backup might, until it goes.
class OutsideLock {
 public:
  OutsideLock(Backend backend, const testing::TestDatabase& database) {
    if (backend == Backend::Sqlite) {
      auto file = database.dataDir() / "gamesite.sqlite3";
      if (sqlite3_open(file.c_str(), &sqlite_) != SQLITE_OK) throw std::runtime_error("open");
      Sqlite("BEGIN IMMEDIATE");
      Sqlite("UPDATE users SET updated_at = updated_at");
    } else {
      postgres_ = PQconnectdb(database.db().c_str());
      PQclear(PQexec(postgres_, "BEGIN"));
      PGresult* r = PQexec(postgres_, "LOCK TABLE users, user_actions IN ACCESS EXCLUSIVE MODE");
      bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) throw std::runtime_error("cannot lock the tables");
    }
  }
  ~OutsideLock() {
    if (sqlite_) {
      sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(sqlite_);
    }
    if (postgres_) PQfinish(postgres_);
  }
  OutsideLock(const OutsideLock&) = delete;
  OutsideLock& operator=(const OutsideLock&) = delete;

 private:
  void Sqlite(const char* sql) {
    if (sqlite3_exec(sqlite_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("outside lock: ") + sqlite3_errmsg(sqlite_));
    }
  }
  sqlite3* sqlite_ = nullptr;
  PGconn* postgres_ = nullptr;
};

TEST_P(GameSiteTest, ALockedStoreLeavesTheIoThreadsServing) {
  GameSiteOptions options;
  options.storeThreads = 2;
  options.storeQueue = 2;
  options.hashThreads = 1;
  options.hashQueue = 1;
  StartSite(options);
  auto id = NewPlayer("Ann");
  const std::string key = "&queryValueType=id&queryValue=" + std::to_string(id);
  const std::string read = "&function=8&tableName=users&valueType=name" + key;
  const std::string write = "&function=7&tableName=user_actions&valueType=action&value=x" + key;
  ASSERT_EQ(Records(read).body, "Ann");

  std::vector<std::thread> waiting;
  std::vector<long> statuses(4 + 2, 0);
  // Sends from a thread of its own until the pool takes the request. A pool refuses one
  // while a queued job that no thread has picked up yet still holds the last place; such a
  // refusal is sent again until `settled`, so the pool ends up exactly as full as meant.
  auto park = [&](long& status, std::atomic<bool>& settled, std::atomic<int>& answered,
                  std::function<long(Client&)> send) {
    waiting.emplace_back([&, send = std::move(send)] {
      Client c(CaFile());
      while ((status = send(c)) == 503 && !settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ++answered;
    });
  };
  auto waitFor = [](auto done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  std::atomic<bool> writesSettled{false}, loginsSettled{false};
  std::atomic<int> writesDone{0}, loginsDone{0};
  {
    OutsideLock lock(GetParam(), *database_);
    // PostgreSQL: two reads run into the lock (which stops readers too) and two wait for a
    // thread, so the store's share is full. Writes wait in the store's own queue of writes to
    // commit, with none of the pool's threads: on SQLite, whose readers the lock does not
    // stop, they are what is parked.
    const bool sqlite = GetParam() == Backend::Sqlite;
    const std::string parked = sqlite ? write : read;
    for (int i = 0; i < 4; ++i) {
      park(statuses[i], writesSettled, writesDone,
           [&](Client& c) { return c.Get(Site("MysqlServer.php?") + parked).status; });
    }
    if (!sqlite) waitFor([&] { return site_->Backlogs().storeCalls + writesDone >= 4; });
    writesSettled = true;
    // (Checked without ASSERT: the waiting threads must still be joined once the lock goes.)
    const bool full = sqlite || site_->Backlogs().storeCalls == 4u;
    EXPECT_TRUE(full) << "store calls waiting or running: " << site_->Backlogs().storeCalls;
    if (full) {
      // Logins that the lock holds up (PostgreSQL's lock stops readers too) fill the hashing
      // pool's thread and its one queue place.
      for (int i = 0; i < 2; ++i) {
        park(statuses[4 + i], loginsSettled, loginsDone,
             [&](Client& c) { return Login(c, "Ann", "password-Ann").status; });
      }
      waitFor([&] { return site_->Backlogs().accounts + loginsDone >= 2; });
      loginsSettled = true;
      const bool hashingFull = site_->Backlogs().accounts == 2u;
      if (GetParam() == Backend::Postgres) {
        EXPECT_TRUE(hashingFull) << "logins in the pool: " << site_->Backlogs().accounts;
      }

      // The lock is still held: what needs no store answers, what does is refused at once.
      auto version = client_->Get(Site("androidversioncheck.txt"));
      EXPECT_EQ(version.status, 200);
      auto busy = Records(read);
      if (GetParam() == Backend::Postgres) {
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.body, "records store busy");
      } else {
        // A reader of SQLite's write-ahead log waits for no writer: answered at once.
        EXPECT_EQ(busy.status, 200);
        EXPECT_EQ(busy.body, "Ann");
      }
      // With room left in the hashing pool the login would wait for the lock like the others.
      if (hashingFull) {
        auto login = Login("Ann", "password-Ann");
        if (GetParam() == Backend::Postgres) {
          EXPECT_EQ(login.status, 503) << login.body;
        } else {
          EXPECT_TRUE(login.status == 200 || login.status == 503) << login.status << login.body;
        }
      }
      EXPECT_EQ(client_->Get(Site("androidversioncheck.txt")).status, 200);
    }
    loginsSettled = true;
  }
  for (auto& t : waiting) t.join();
  for (long status : statuses) EXPECT_TRUE(status == 200 || status == 500 || status == 503) << status;
  EXPECT_EQ(Records(read).body, "Ann") << "served again once the lock is gone";
}

// Writes queued behind a lock held from outside: each is answered 503 with Retry-After once
// it cannot start before its deadline (never 500), and none of them is applied after the lock
// goes.
TEST_P(GameSiteTest, WritesThatCannotStartBeforeTheirDeadlineAreRefusedAndNeverApplied) {
  GameSiteOptions options;
  options.storeThreads = 2;
  options.storeQueue = 8;
  options.requestDeadline = std::chrono::milliseconds(1000);
  StartSite(options);
  auto id = NewPlayer("Ann");
  const std::string key = "&queryValueType=id&queryValue=" + std::to_string(id);
  auto write = [&](Client& c, const std::string& value) {
    return c.Get(Site("MysqlServer.php?") + "&function=7&tableName=user_actions&valueType=action&value=" + value + key);
  };
  ASSERT_EQ(write(*client_, "before").body, "updated");

  constexpr int kWrites = 24;
  std::vector<Reply> replies(kWrites);
  {
    OutsideLock lock(GetParam(), *database_);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWrites; ++i) {
      writers.emplace_back([&, i] {
        Client c(CaFile());
        replies[i] = write(c, "w" + std::to_string(i));
      });
    }
    for (auto& t : writers) t.join();
  }
  std::set<std::string> acknowledged{"before"};
  for (const auto& r : replies) {
    if (r.body == "updated") continue;  // none expected, but such a write may be there
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_THAT(r.headers, HasSubstr("Retry-After: "));
  }
  for (int i = 0; i < kWrites; ++i) {
    if (replies[i].body == "updated") acknowledged.insert("w" + std::to_string(i));
  }
  // Whatever was still waiting has had its chance to run wrongly by the time the pool is empty.
  for (int i = 0; i < 500 && site_->Backlogs().storeCalls > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string read = "&function=8&tableName=user_actions&valueType=action" + key;
  auto value = Records(read).body;
  EXPECT_TRUE(acknowledged.count(value)) << "a refused write was applied: " << value;
  EXPECT_EQ(site_->Answered(500), 0u);
  EXPECT_EQ(write(*client_, "after").body, "updated") << "served again once the lock is gone";
  EXPECT_EQ(Records(read).body, "after");
}

// A side connection to the test's PostgreSQL database, for doing to the site's connections
// what a restart or an outage would.
class PostgresAdmin {
 public:
  explicit PostgresAdmin(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {}
  ~PostgresAdmin() { PQfinish(conn_); }
  PostgresAdmin(const PostgresAdmin&) = delete;
  PostgresAdmin& operator=(const PostgresAdmin&) = delete;
  std::vector<std::string> Column(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::vector<std::string> values;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQntuples(r); ++i) values.emplace_back(PQgetvalue(r, i, 0));
    } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_);
    }
    PQclear(r);
    return values;
  }
  // The server processes of every other connection to this database.
  std::vector<std::string> OtherBackends() {
    return Column(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
        "pid <> pg_backend_pid() AND backend_type = 'client backend'");
  }

 private:
  PGconn* conn_;
};

// Lost connections are replaced for a read; a store that cannot be reached is answered 503
// with Retry-After and the site says it is not ready; both mend once the database is back.
TEST_P(GameSiteTest, AStoreOutOfReachIsAnswered503AndReadsOutliveBrokenConnections) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "a database over the network";
  GameSiteOptions options;
  options.metrics.emplace();
  StartSite(options);
  auto id = NewPlayer("Ann");
  const std::string read =
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=" + std::to_string(id);
  ASSERT_EQ(Records(read).body, "Ann");
  Client plain("");
  auto ready = [&] { return plain.Get(site_->MetricsAddress() + "readyz").status; };
  EXPECT_EQ(ready(), 200);

  // From the cluster's own database: the site's may refuse connections below.
  const std::string name = PostgresAdmin(database_->db()).Column("SELECT current_database()").at(0);
  PostgresAdmin admin("dbname=postgres");
  const std::string dropAll = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'";
  // As after a restart of the database: every pooled connection is broken.
  admin.Column(dropAll);
  auto again = Records(read);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, "Ann");

  // No new connection is let in: the store is out of reach.
  admin.Column("ALTER DATABASE \"" + name + "\" WITH ALLOW_CONNECTIONS false");
  admin.Column(dropAll);
  auto unreachable = Records(read);
  EXPECT_EQ(unreachable.status, 503) << unreachable.body;
  EXPECT_THAT(unreachable.headers, HasSubstr("Retry-After: "));
  EXPECT_EQ(Login("Ann", "password-Ann").status, 503);
  EXPECT_EQ(ready(), 503);
  EXPECT_EQ(client_->Get(Site("androidversioncheck.txt")).status, 200) << "the rest still serves";

  admin.Column("ALTER DATABASE \"" + name + "\" WITH ALLOW_CONNECTIONS true");
  EXPECT_EQ(Records(read).body, "Ann");
  EXPECT_EQ(ready(), 200);
  EXPECT_EQ(site_->Answered(500), 0u);
}

// A database that stops answering (its processes stopped) holds a read or a write no longer
// than the request's deadline: each is answered 503, the write is not applied when the
// database runs on, and both are served again once it does.
TEST_P(GameSiteTest, AStoppedDatabaseHoldsARequestOnlyUntilItsDeadline) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "a database over the network";
  GameSiteOptions options;
  options.storeThreads = 1;
  options.dbConnections = 1;
  options.requestDeadline = std::chrono::milliseconds(1500);
  StartSite(options);
  auto id = NewPlayer("Ann");
  const std::string read =
      "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=" + std::to_string(id);
  ASSERT_EQ(Records(read).body, "Ann");
  const std::string write =
      "&function=7&tableName=user_actions&valueType=action&queryValueType=id&queryValue=" + std::to_string(id) +
      "&value=";
  const std::string readAction =
      "&function=8&tableName=user_actions&valueType=action&queryValueType=id&queryValue=" + std::to_string(id);
  ASSERT_EQ(Records(write + "before").body, "updated");
  PostgresAdmin admin(database_->db());
  auto backends = admin.OtherBackends();
  ASSERT_GE(backends.size(), 2u) << "the site's one pooled connection and its writers'";
  std::string pids;
  for (const auto& b : backends) pids += (pids.empty() ? "" : ", ") + b;
  std::vector<pid_t> stoppedBackends;
  for (const auto& b : backends) {
    pid_t backend = static_cast<pid_t>(std::stol(b));
    if (kill(backend, SIGSTOP) == 0) stoppedBackends.push_back(backend);
  }
  if (stoppedBackends.size() != backends.size()) {
    for (pid_t b : stoppedBackends) kill(b, SIGCONT);
    GTEST_SKIP() << "cannot stop the database's processes";
  }
  auto stopped = Records(read);
  auto stoppedWrite = Records(write + "stalled");
  const std::string resumed = admin.Column("SELECT clock_timestamp()").at(0);
  for (pid_t b : stoppedBackends) kill(b, SIGCONT);
  EXPECT_EQ(stopped.status, 503) << stopped.body;
  EXPECT_THAT(stopped.headers, HasSubstr("Retry-After: "));
  EXPECT_EQ(stoppedWrite.status, 503) << stoppedWrite.body;
  // The stopped processes go on with what they were sent: wait until they have done so (the
  // read's connection, given up, may be gone by then; the write's is there).
  auto caughtUp = [&] {
    return admin
               .Column("SELECT count(*) FILTER (WHERE state_change > '" + resumed +
                       "'::timestamptz AND state <> 'active') >= 1 AND count(*) FILTER (WHERE state = 'active') = 0 "
                       "FROM pg_stat_activity WHERE pid IN (" +
                       pids + ")")
               .at(0) == "t";
  };
  for (int i = 0; i < 1000 && !caughtUp(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(caughtUp());
  EXPECT_EQ(Records(readAction).body, "before") << "a write answered 503 was applied";
  EXPECT_EQ(Records(read).body, "Ann") << "served again on a fresh connection";
  EXPECT_EQ(Records(write + "after").body, "updated");
  EXPECT_EQ(Records(readAction).body, "after");
}

INSTANTIATE_TEST_SUITE_P(Stores, GameSiteTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return testing::BackendName(info.param); });

}  // namespace
}  // namespace gamesite
