#include "GamesiteProcess.h"

#include <libpq-fe.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace integration {

namespace {

void OnMaintenanceDatabase(const std::string& sql) {
  PGconn* conn = PQconnectdb("");  // where and as whom: the PG* variables
  const bool connected = PQstatus(conn) == CONNECTION_OK;
  PGresult* result = connected ? PQexec(conn, sql.c_str()) : nullptr;
  const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
  const std::string message = PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("test cluster: " + message);
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

}  // namespace

std::string StoreName(Store store) { return store == Store::Sqlite ? "Sqlite" : "Postgres"; }

bool PostgresAvailable() { return std::getenv("PGHOST") != nullptr || std::getenv("PGPORT") != nullptr; }

GamesiteProcess::GamesiteProcess(Store store, std::vector<std::string> extraArgs) {
  std::string pattern = (std::filesystem::temp_directory_path() / "startup-it-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  if (store == Store::Postgres) {
    postgresName_ = "startup_it_" + std::to_string(std::random_device{}() % 1000000000u);
    OnMaintenanceDatabase("CREATE DATABASE " + postgresName_);
    db_ = "postgresql:///" + postgresName_;
  }
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("cannot make a pipe");
  const std::string logFile = (folder_ / "gamesite.log").string();
  const int err = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args{FG_GAMESITE_BINARY, "--data-dir", (folder_ / "site").string(),
                                "--listen",         "127.0.0.1:0", "--db", db_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = Spawn(args, out[1], err);
  ::close(out[1]);
  ::close(err);
  stdout_ = out[0];

  // Read its announcement lines; a service that says nothing for long has failed.
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((site_.empty() || ca_.empty()) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{stdout_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t at; (at = buffer.find('\n')) != std::string::npos; buffer.erase(0, at + 1)) {
      const std::string line = buffer.substr(0, at);
      if (line.starts_with("listening ")) site_ = line.substr(10);
      if (line.starts_with("ca-file ")) ca_ = line.substr(8);
    }
  }
  if (site_.empty() || ca_.empty()) {
    const std::string log = LogText();
    Stop();
    throw std::runtime_error("gamesite did not start: " + log);
  }
}

GamesiteProcess::~GamesiteProcess() { Stop(); }

void GamesiteProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (stdout_ >= 0) ::close(stdout_);
  stdout_ = -1;
  if (!postgresName_.empty()) {
    try {
      OnMaintenanceDatabase("DROP DATABASE IF EXISTS " + postgresName_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The cluster is thrown away after the run anyway.
    }
    postgresName_.clear();
  }
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

bool GamesiteProcess::SetRecord(const std::string& name, int wins, int losses) const {
  const std::string logFile = (folder_ / "admin.log").string();
  const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn({FG_GAMESITE_BINARY, "admin", "--data-dir", (folder_ / "site").string(), "--db", db_,
                           "set-record", name, std::to_string(wins), std::to_string(losses)},
                          out, out);
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string GamesiteProcess::LogText() const {
  std::ifstream in(folder_ / "gamesite.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace integration
