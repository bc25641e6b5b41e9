// The gamesite program as the game client starts it: a child process on a free port that
// says where it listens, and the admin commands.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gamesite/Store.h"
#include "gamesite/TestDatabases.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Run {
  int exitCode = -1;
  std::string out;
};

// Runs the program to its end and collects its standard output (and its error output too
// with `withErrors`).
Run RunProgram(std::vector<std::string> args, bool withErrors = false) {
  std::string command = GAMESITE_EXECUTABLE;
  for (const auto& a : args) command += " '" + a + "'";
  Run run;
  FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The server as a child process, stopped with SIGTERM when the object goes.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& dataDir, const std::string& listen = "127.0.0.1:0")
      : ServerProcess({"--data-dir", dataDir, "--listen", listen, "--published-version", "2.5"}, {}, 2) {}
  // With `args` and the environment variables `env` (NAME=value), until it has said `lines`.
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, int lines) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(GAMESITE_EXECUTABLE)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(GAMESITE_EXECUTABLE, argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    char line[1024];
    for (int i = 0; i < lines && std::fgets(line, sizeof line, out_); ++i) lines_.emplace_back(line);
  }
  ~ServerProcess() {
    if (pid_ > 0 && exitCode_ < 0) Stop();
    if (out_) fclose(out_);
  }
  // Ends the process at once, as a crash or the kernel would: no handler, no destructor.
  void Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exitCode_ = 128 + SIGKILL;
  }
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return exitCode_;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  FILE* out_ = nullptr;
  std::vector<std::string> lines_;
};

std::string Value(const std::vector<std::string>& lines, const std::string& key) {
  for (auto line : lines) {
    if (line.rfind(key + " ", 0) == 0) {
      line = line.substr(key.size() + 1);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      return line;
    }
  }
  return {};
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string Fetch(const std::string& url, const std::string& caFile, const char* post = nullptr) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (post) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code == CURLE_OK ? body : std::string("curl: ") + curl_easy_strerror(code);
}

TEST(GamesiteProgramTest, SaysWhereItListensServesAndStopsOnSigterm) {
  gamesite::testing::TempDir dir;
  std::string data = (dir.path() / "data").string();
  {
    ServerProcess server(data);
    std::string site = Value(server.lines(), "listening");
    std::string ca = Value(server.lines(), "ca-file");
    ASSERT_THAT(site, ::testing::MatchesRegex("https://127\\.0\\.0\\.1:[0-9]+/"));
    EXPECT_EQ(ca, data + "/ca.crt");
    EXPECT_EQ(Fetch(site + "androidversioncheck.txt", ca), "2.5");
    EXPECT_THAT(Fetch(site + "accounts/api/simple/register", ca, "name=Ann&email=ann%40example.com&password=password1"),
                HasSubstr("\"success\":\"true\""));
    EXPECT_EQ(server.Stop(), 0);
  }

  auto set = RunProgram({"admin", "--data-dir", data, "set-record", "ann", "7", "2"});
  EXPECT_EQ(set.exitCode, 0);
  auto list = RunProgram({"admin", "--data-dir", data, "list"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_THAT(list.out, HasSubstr("\tAnn\tann@example.com\t7\t2\t"));
  EXPECT_THAT(list.out, Not(HasSubstr("argon2")));
  EXPECT_EQ(RunProgram({"admin", "--data-dir", data, "set-record", "Nobody", "1", "1"}).exitCode, 1);
  EXPECT_NE(RunProgram({"admin", "--data-dir", data, "set-record", "Ann", "-1", "1"}).exitCode, 0);

  // A later start reuses the data: the record set above is on the leaderboard.
  ServerProcess again(data);
  EXPECT_EQ(Fetch(Value(again.lines(), "listening") + "MysqlServer.php?&function=9&tableName=users",
                  Value(again.lines(), "ca-file")),
            "Ann~7~2");
}

// Writes and registrations are committed in groups, and each is answered only once its
// group is committed: a site killed with SIGKILL in the middle of them has kept every one
// it acknowledged, on either store.
class KilledSiteTest : public ::testing::TestWithParam<gamesite::testing::Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == gamesite::testing::Backend::Postgres && !gamesite::testing::PostgresAvailable()) {
      GTEST_SKIP() << "no PostgreSQL test cluster (run under pg_virtualenv)";
    }
  }
};

TEST_P(KilledSiteTest, AKilledSiteKeepsEveryWriteAndRegistrationItAcknowledged) {
  gamesite::testing::TestDatabase database(GetParam());
  const std::string data = database.dataDir().string();
  ServerProcess server({"--data-dir", data, "--db", database.db(), "--listen", "127.0.0.1:0"}, {}, 2);
  const std::string site = Value(server.lines(), "listening");
  const std::string ca = Value(server.lines(), "ca-file");
  auto registration = [&](const std::string& name) {
    return "name=" + name + "&email=" + name + "%40example.com&password=password1";
  };
  constexpr int kWriters = 4;
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_THAT(Fetch(site + "accounts/api/simple/register", ca, registration("writer" + std::to_string(i)).c_str()),
                HasSubstr("\"success\":\"true\""));
  }
  // A fresh store numbers its accounts from 1 in the order they were made.
  ASSERT_EQ(
      Fetch(site + "MysqlServer.php?&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=1", ca),
      "writer0");

  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> acknowledged(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 1; !stop; ++n) {
        auto body = Fetch(site + "MysqlServer.php?&function=7&tableName=user_actions&valueType=action&value=" +
                              std::to_string(n) + "&queryValueType=id&queryValue=" + std::to_string(i + 1),
                          ca);
        if (body != "updated") break;  // the site is gone
        acknowledged[i] = n;
      }
    });
  }
  constexpr int kNewcomers = 4;
  std::vector<std::atomic<bool>> registered(kNewcomers);
  for (int i = 0; i < kNewcomers; ++i) {
    threads.emplace_back([&, i] {
      auto body =
          Fetch(site + "accounts/api/simple/register", ca, registration("newcomer" + std::to_string(i)).c_str());
      registered[i] = body.find("\"success\":\"true\"") != std::string::npos;
    });
  }
  auto enough = [&] {
    for (const auto& a : acknowledged) {
      if (a < 20) return false;
    }
    return true;
  };
  for (int i = 0; i < 3000 && !enough(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.Kill();
  stop = true;
  for (auto& t : threads) t.join();
  ASSERT_TRUE(enough()) << "the writers did not get going before the site was killed";

  auto store = gamesite::OpenStore(database.db(), data);
  for (int i = 0; i < kWriters; ++i) {
    auto value = store->ReadValue(gamesite::RecordColumn::ActionAction, i + 1);
    ASSERT_TRUE(value.has_value()) << "writer " << i;
    // The write in flight at the kill may or may not be there; none before it is lost.
    EXPECT_GE(std::stoi(*value), acknowledged[i].load()) << "writer " << i;
  }
  for (int i = 0; i < kNewcomers; ++i) {
    if (registered[i]) {
      EXPECT_TRUE(store->NameTaken("newcomer" + std::to_string(i))) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, KilledSiteTest,
                         ::testing::Values(gamesite::testing::Backend::Sqlite, gamesite::testing::Backend::Postgres),
                         [](const auto& info) { return gamesite::testing::BackendName(info.param); });

// A running site keeps names and the gateway's columns in memory and holds its store alone:
// a second site on the same folder is refused with a message that says so and changes
// nothing, while the admin commands, which change only wins and losses, go on working.
TEST(GamesiteProgramTest, ARunningSiteHoldsItsStoreAloneAndSaysSo) {
  gamesite::testing::TempDir dir;
  const std::string data = (dir.path() / "data").string();
  ServerProcess server(data);
  const std::string site = Value(server.lines(), "listening");
  const std::string ca = Value(server.lines(), "ca-file");
  ASSERT_THAT(Fetch(site + "accounts/api/simple/register", ca, "name=Ann&email=ann%40example.com&password=password1"),
              HasSubstr("\"success\":\"true\""));
  auto second = RunProgram({"--data-dir", data, "--listen", "127.0.0.1:0"}, true);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_THAT(second.out, HasSubstr("in use by another gamesite"));
  EXPECT_EQ(RunProgram({"admin", "--data-dir", data, "set-record", "Ann", "7", "2"}).exitCode, 0);
  EXPECT_EQ(Fetch(site + "MysqlServer.php?&function=9&tableName=users", ca), "Ann~7~2");
  EXPECT_EQ(
      Fetch(site + "MysqlServer.php?&function=8&tableName=users&valueType=win_count&queryValueType=id&queryValue=1",
            ca),
      "7");
}

// The game's own embedded sites (one per window of a player, on the same folder) share their
// store: both start, and what one registers the other reads, as no reads are kept in memory.
TEST(GamesiteProgramTest, SitesThatShareTheirStoreReadEachOthersWrites) {
  gamesite::testing::TempDir dir;
  const std::string data = (dir.path() / "data").string();
  ServerProcess first({"--data-dir", data, "--listen", "127.0.0.1:0", "--shared-store"}, {}, 2);
  ServerProcess second({"--data-dir", data, "--listen", "127.0.0.1:0", "--shared-store"}, {}, 2);
  const std::string ca = Value(first.lines(), "ca-file");
  const std::string a = Value(first.lines(), "listening");
  const std::string b = Value(second.lines(), "listening");
  ASSERT_FALSE(b.empty()) << "the second site did not start";
  EXPECT_EQ(Fetch(b + "MysqlServer.php?&function=9&tableName=users", ca), "");
  ASSERT_THAT(Fetch(a + "accounts/api/simple/register", ca, "name=Ann&email=ann%40example.com&password=password1"),
              HasSubstr("\"success\":\"true\""));
  EXPECT_EQ(Fetch(b + "MysqlServer.php?&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=1", ca),
            "Ann");
}

TEST(GamesiteProgramTest, ServesVerifiedOnIpv6Loopback) {
  gamesite::testing::TempDir dir;
  const std::string data = (dir.path() / "data").string();
  { ServerProcess first(data); }
  // A server certificate from before ::1 was named in it is issued anew at the next start.
  const std::string reissue = "cd '" + data +
                              "' && openssl req -new -key server.key -subj /CN=localhost 2>/dev/null | "
                              "openssl x509 -req -CA ca.crt -CAkey ca.key -days 300 -out server.crt -extfile "
                              "<(printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth') "
                              ">/dev/null 2>&1";
  ASSERT_EQ(std::system(("bash -c \"" + reissue + "\"").c_str()), 0);
  ServerProcess server(data, "[::1]:0");
  std::string site = Value(server.lines(), "listening");
  ASSERT_THAT(site, ::testing::MatchesRegex("https://\\[::1\\]:[0-9]+/"));
  EXPECT_EQ(Fetch(site + "androidversioncheck.txt", Value(server.lines(), "ca-file")), "2.5");
}

// The game client waits for its own site before the login form: a site on SQLite must not
// pay for loading libpq and the libraries it pulls in.
TEST(GamesiteProgramTest, OnSqliteItNeverLoadsLibpq) {
  gamesite::testing::TempDir dir;
  ServerProcess server((dir.path() / "data").string());
  ASSERT_FALSE(Value(server.lines(), "listening").empty());
  std::FILE* maps = std::fopen(("/proc/" + std::to_string(server.pid()) + "/maps").c_str(), "r");
  ASSERT_NE(maps, nullptr);
  std::string mapped;
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) mapped += line;
  std::fclose(maps);
  EXPECT_THAT(mapped, HasSubstr("libsqlite3"));
  EXPECT_THAT(mapped, Not(HasSubstr("libpq")));
}

TEST(GamesiteProgramTest, AdminRefusesAMissingDataFolder) {
  gamesite::testing::TempDir dir;
  auto run = RunProgram({"admin", "--data-dir", (dir.path() / "absent").string(), "list"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent"));
}

// Every flag has its environment twin, the store's address may come from a file, and the
// operator's listener answers liveness, readiness and the metrics.
TEST(GamesiteProgramTest, TakesSettingsFromTheEnvironmentAndAnswersTheOperator) {
  gamesite::testing::TempDir dir;
  const std::string secret = (dir.path() / "db").string();
  std::FILE* f = std::fopen(secret.c_str(), "w");
  std::fputs("sqlite\n", f);
  std::fclose(f);
  ServerProcess server(
      {},
      {"GAMESITE_DATA_DIR=" + (dir.path() / "data").string(), "GAMESITE_LISTEN=127.0.0.1:0",
       "GAMESITE_PUBLISHED_VERSION=3.1", "GAMESITE_DB_FILE=" + secret, "GAMESITE_METRICS_LISTEN=127.0.0.1:0"},
      3);
  std::string site = Value(server.lines(), "listening");
  std::string ca = Value(server.lines(), "ca-file");
  std::string metrics = Value(server.lines(), "metrics");
  ASSERT_THAT(metrics, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/"));
  EXPECT_EQ(Fetch(site + "androidversioncheck.txt", ca), "3.1");
  EXPECT_THAT(Fetch(site + "api/simple/login", ca, "name=Nobody&password=guess"), HasSubstr("\"success\":\"false\""));

  EXPECT_EQ(Fetch(metrics + "healthz", ca), "ok\n");
  EXPECT_EQ(Fetch(metrics + "readyz", ca), "ready\n");
  // The login's answer may reach the client a moment before its hashing job
  // leaves the queue, so the queue is read until it is empty (bounded).
  std::string text = Fetch(metrics + "metrics", ca);
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       text.find("gamesite_hashing_queue 0\n") == std::string::npos && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = Fetch(metrics + "metrics", ca);
  }
  for (const char* line :
       {"# TYPE gamesite_requests_total counter\n", "gamesite_requests_total{code=\"200\"} 1\n",
        "gamesite_requests_total{code=\"401\"} 1\n", "gamesite_throttled_total 0\n", "gamesite_server_errors_total 0\n",
        "gamesite_store_pool_waits_total ", "gamesite_hashing_queue 0\n", "gamesite_connections_open "}) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  EXPECT_EQ(server.Stop(), 0);

  EXPECT_EQ(RunProgram({"--data-dir", (dir.path() / "data").string(), "--db-file", (dir.path() / "missing").string()})
                .exitCode,
            2);
}

}  // namespace
