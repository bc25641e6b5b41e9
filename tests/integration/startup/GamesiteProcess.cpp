/*
 * Runs a game site process for a test on storage of its own: a fresh temporary folder and, for
 * Postgres, a freshly created database. The constructor makes the storage, starts the service and
 * keeps the address and CA file it reports; any failure throws. Stop undoes this in reverse order,
 * and the destructor calls it. SetRecord runs the same binary as a separate admin command on the
 * same data folder and database.
 */
#include "tests/integration/startup/GamesiteProcess.h"

#include <fcntl.h>
#include <libpq-fe.h>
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
  // Copied here because PQfinish frees the connection's message buffer.
  const std::string message = PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("test cluster: " + message);
}

// A negative descriptor leaves that stream as the parent has it. The caller must wait for the
// returned pid.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  std::vector<char*> argv;
  // These pointers borrow from args, which outlives the spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The error comes back as the result, not in errno; argv[0] must be a path, as PATH is not
  // searched.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

}  // namespace

std::string StoreName(Store store) { return store == Store::Sqlite ? "Sqlite" : "Postgres"; }

// Tells only that a cluster is configured, not that it answers.
bool PostgresAvailable() { return std::getenv("PGHOST") != nullptr || std::getenv("PGPORT") != nullptr; }

GamesiteProcess::GamesiteProcess(Store store, std::vector<std::string> extraArgs) {
  std::string pattern = (std::filesystem::temp_directory_path() / "startup-it-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  if (store == Store::Postgres) {
    // At most nine digits: 4294967295 gives startup_it_294967295, a name that needs no quoting in
    // SQL.
    postgresName_ = "startup_it_" + std::to_string(std::random_device{}() % 1000000000u);
    OnMaintenanceDatabase("CREATE DATABASE " + postgresName_);
    db_ = "postgresql:///" + postgresName_;
  }
  // Port 0 lets the kernel choose a free port, so the address is known only from the service's
  // "listening " value.
  std::vector<std::string> args{"--data-dir", (folder_ / "site").string(), "--listen", "127.0.0.1:0", "--db", db_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::string error;
  service_ = fightgame::ChildService::Start(FG_GAMESITE_BINARY, args, {"listening ", "ca-file "},
                                            std::chrono::seconds(60), error, folder_ / "gamesite.log");
  if (!service_) {
    // Read before Stop, which deletes the folder holding the log.
    const std::string log = LogText();
    Stop();
    throw std::runtime_error(error + ": " + log);
  }
  site_ = service_->Value("listening ");
  ca_ = service_->Value("ca-file ");
}

GamesiteProcess::~GamesiteProcess() { Stop(); }

void GamesiteProcess::Stop() {
  // The service goes first, as it uses the database and folder removed below. Clearing both names
  // makes a repeated call do nothing.
  service_.reset();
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
  // A command ended by a signal counts as failed too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives an empty string when the log cannot be opened.
std::string GamesiteProcess::LogText() const {
  std::ifstream in(folder_ / "gamesite.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace integration
