// gamesite: the game's web site and account service over HTTPS, and its admin commands.
#include <pthread.h>
#include <CLI/CLI.hpp>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "gamesite/GameSite.h"

namespace {

using namespace gamesite;

// "127.0.0.1:8443", "[::1]:0", "localhost:0".
bool ParseListen(const std::string& text, std::string& host, std::uint16_t& port) {
  // The last colon splits host from port, because an IPv6 host has colons of its own: "[::1]:0"
  // gives host "[::1]", stripped to "::1" below, and port 0. On false, host may already be
  // overwritten, so the caller must not go on with it.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  try {
    std::size_t used = 0;
    unsigned long value = std::stoul(text.substr(colon + 1), &used);
    // stoul stops at the first character that is no digit, so the count it used must cover the
    // whole port text: "80x" uses 2 of 3 characters and is refused. Text without a leading number,
    // or too large for the type, makes stoul throw and ends in the catch below.
    if (used != text.size() - colon - 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int Serve(GameSiteOptions options, Log& log) {
  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // New threads inherit the mask of the thread that starts them, so this has to come before
  // GameSite is built. A thread with these signals unblocked could take one with its default
  // action, which ends the process without reaching Stop.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  GameSite site(std::move(options), log);
  site.Start();
  // endl flushes, so a program reading these lines through a pipe gets them at once, and only
  // after Start has returned.
  std::cout << "listening " << site.SiteAddress() << "\n"
            << "ca-file " << site.Certificates().caCertificate.string() << std::endl;
  if (site.MetricsPort()) std::cout << "metrics " << site.MetricsAddress() << std::endl;
  log.Info("serving " + site.SiteAddress() + " and " + site.AccountAddress());

  int signal = 0;
  // A stop signal that came during startup stays pending while blocked, so sigwait returns with it
  // immediately instead of losing it.
  sigwait(&stopSignals, &signal);
  log.Info("stopping");
  site.Stop();
  return 0;
}

int Admin(const std::string& db, const std::filesystem::path& dataDir, const std::string& command,
          const std::string& name, long long wins, long long losses) {
  // A mistyped folder must not quietly become a new, empty store.
  if ((db.empty() || db == "sqlite") && !std::filesystem::exists(dataDir / "gamesite.sqlite3")) {
    std::cerr << "gamesite: no store in " << dataDir.string() << "\n";
    return 1;
  }
  auto store = OpenStore(db, dataDir);
  if (command == "set-record") {
    if (!store->SetRecord(name, wins, losses, UtcTimestamp())) {
      std::cerr << "gamesite: no player named \"" << name << "\"\n";
      return 1;
    }
    std::cout << name << ": " << wins << " wins, " << losses << " losses\n";
    return 0;
  }
  // The tab-separated header must keep the same column order as the rows written in the loop. Any
  // command other than set-record ends up here.
  std::cout << "id\tname\temail\twins\tlosses\tcreated_at\n";
  for (const auto& u : store->ListUsers()) {
    std::cout << u.id << '\t' << u.name << '\t' << u.email << '\t' << u.winCount << '\t' << u.lossCount << '\t'
              << u.createdAt << '\n';
  }
  return 0;
}

// A secret kept in a file (mode 0600, say): its first line, without the line end.
bool ReadSecretFile(const std::string& path, std::string& secret) {
  std::ifstream in(path);
  if (!in || !std::getline(in, secret)) return false;
  // getline removes only the newline, so a file with Windows line ends would leave a carriage
  // return at the end of the secret. An empty first line counts as a failure.
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return !secret.empty();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"gamesite: the game's web site and account service over HTTPS"};
  // No subcommand means serve; admin is the only other choice.
  app.require_subcommand(0, 1);

  GameSiteOptions options;
  std::string listen = "127.0.0.1:0";
  std::string metricsListen;
  std::string dbFile;
  std::size_t threads = 0;
  std::size_t hashMemoryMiB = 0;
  // Parsed as a plain count of milliseconds and turned back into a duration after parsing. It
  // starts from the option's own default so that the help shows that value.
  long long requestDeadlineMs = options.requestDeadline.count();
  // Every flag has an environment twin: GAMESITE_ and the flag's name in capitals with
  // underscores (GAMESITE_LISTEN for --listen); a flag on the command line wins.
  auto env = [](std::string flag) {
    std::string name = "GAMESITE_";
    // substr(2) drops the two leading dashes, so "--data-dir" becomes GAMESITE_DATA_DIR.
    for (char c : flag.substr(2)) name.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(c)));
    return name;
  };
  // Binds the flag to value by reference, so the variable must outlive the parse. The returned
  // option lets callers chain; capture_default_str reads the variable at that moment, so defaults
  // have to be set before the flag is declared.
  auto option = [&](const std::string& flag, auto& value, const std::string& what) {
    return app.add_option(flag, value, what)->envname(env(flag));
  };
  option("--data-dir", options.dataDir, "folder for the certificates and the SQLite store");
  option("--listen", listen, "address and port, 127.0.0.1:PORT (port 0: any free one)")->capture_default_str();
  option("--db", options.db, "sqlite, or a PostgreSQL address: postgresql://... or \"host=... dbname=...\"")
      ->capture_default_str();
  option("--db-file", dbFile,
         "a file whose first line is the --db address (so that a password in it stays out of "
         "the command line and the environment)");
  option("--published-version", options.publishedVersion,
         "the version in androidversioncheck.txt (default: the game's own version)");
  option("--ready-answer", options.readyAnswer, "the records gateway's answer to the handshake")->capture_default_str();
  option("--threads", threads, "I/O threads (default: by the number of cores)");
  option("--max-connections", options.limits.maxConnections,
         "open connections at most (within the open-file limit); at the bound the least "
         "active one makes room")
      ->capture_default_str();
  option("--store-threads", options.storeThreads, "threads for store calls (default: as many as I/O threads)");
  option("--db-connections", options.dbConnections, "the store's connection pool (default: one per store thread)");
  option("--hash-threads", options.hashThreads,
         "password hashing threads (default: one per core, as many as the hashing memory holds)");
  option("--hash-memory", hashMemoryMiB,
         "MiB for password hashes at once, 64 each (default: a hash per core within an eighth "
         "of the machine's memory)");
  option("--request-deadline", requestDeadlineMs,
         "milliseconds: what cannot start within this time of a request's arrival is answered "
         "503")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  option("--metrics-listen", metricsListen,
         "HOST:PORT for /metrics, /healthz and /readyz over plain HTTP (default: off)");
  app.add_flag("--shared-store", options.sharedStore,
               "share the SQLite store with other sites on the same folder (no claim; reads are "
               "not kept in memory)")
      ->envname(env("--shared-store"));
  option("--replay-checker", options.players.check.checker,
         "the fight_replay_check program (default: the one beside this program)");
  auto* admin = app.add_subcommand("admin", "change or list player records");
  admin->require_subcommand(1);
  // The admin command has variables of its own, so its --data-dir can be required without touching
  // the server's flags; both read the same environment names.
  std::filesystem::path adminDir;
  std::string adminDb = "sqlite";
  admin->add_option("--data-dir", adminDir, "the service's data folder")->required()->envname(env("--data-dir"));
  admin->add_option("--db", adminDb, "sqlite, or a PostgreSQL address: postgresql://... or \"host=... dbname=...\"")
      ->capture_default_str()
      ->envname(env("--db"));
  std::string name;
  long long wins = 0;
  long long losses = 0;
  auto* setRecord = admin->add_subcommand("set-record", "set a player's wins and losses");
  setRecord->add_option("NAME", name, "the player's name (letter case does not matter)")->required();
  setRecord->add_option("WINS", wins)->required()->check(CLI::NonNegativeNumber);
  setRecord->add_option("LOSSES", losses)->required()->check(CLI::NonNegativeNumber);
  auto* list = admin->add_subcommand("list", "list the players");

  // Returns from main on a parse error or a help request, so the code below sees only arguments
  // that passed their checks.
  CLI11_PARSE(app, argc, argv);

  Log log;
  try {
    if (admin->parsed()) {
      // admin demands exactly one subcommand, so when set-record was not parsed it must be list.
      return Admin(adminDb, adminDir, setRecord->parsed() ? "set-record" : "list", name, wins, losses);
    }
    (void)list;
    // Checked by hand because marking the top-level flag as required would make the admin command
    // demand it as well.
    if (options.dataDir.empty()) {
      std::cerr << "gamesite: --data-dir is required\n";
      return 2;
    }
    if (!ParseListen(listen, options.host, options.port)) {
      std::cerr << "gamesite: --listen wants HOST:PORT, such as 127.0.0.1:0\n";
      return 2;
    }
    if (!metricsListen.empty()) {
      // metrics stays unset without the flag, which leaves the listener off; it must exist before
      // ParseListen can write into it.
      options.metrics.emplace();
      if (!ParseListen(metricsListen, options.metrics->host, options.metrics->port)) {
        std::cerr << "gamesite: --metrics-listen wants HOST:PORT, such as 127.0.0.1:9100\n";
        return 2;
      }
    }
    // The file's address replaces whatever --db or its environment twin gave.
    if (!dbFile.empty() && !ReadSecretFile(dbFile, options.db)) {
      std::cerr << "gamesite: cannot read the database address from " << dbFile << "\n";
      return 2;
    }
    options.ioThreads = threads;
    // From MiB to bytes: 256 becomes 268435456. Zero stays zero, the value left when the flag is
    // not given.
    options.hashMemoryBytes = hashMemoryMiB * 1024 * 1024;
    options.requestDeadline = std::chrono::milliseconds(requestDeadlineMs);
    // Thousands of connections want as many descriptors, and a few for the store and logs.
    constexpr std::size_t kSpareFiles = 64;
    std::size_t files = RaiseFileLimit();
    // Keeps 64 descriptors back: with 1024 files, a bound of 5000 connections falls to 960, while
    // one of 500 stays. The first test keeps the unsigned subtraction from wrapping round to a
    // huge number when there are 64 files or fewer.
    if (files > kSpareFiles && options.limits.maxConnections > files - kSpareFiles) {
      options.limits.maxConnections = files - kSpareFiles;
      log.Info("at most " + std::to_string(options.limits.maxConnections) + " connections: the open-file limit is " +
               std::to_string(files));
    }
    if (options.players.check.checker.empty()) {
      std::error_code ec;
      // On Linux this link names the running program, so /opt/bin/gamesite leads to
      // /opt/bin/fight_replay_check. With an error code passed, a failed lookup gives an empty
      // path instead of throwing, and the path fixed at build time is used if no file is found.
      options.players.check.checker =
          std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "fight_replay_check";
      if (!std::filesystem::exists(options.players.check.checker, ec))
        options.players.check.checker = GAMESITE_BUILT_REPLAY_CHECKER;
    }
    return Serve(std::move(options), log);
  } catch (const std::exception& e) {
    // Failures thrown by Serve or Admin, such as a store that cannot be opened, end here with
    // status 1; unusable settings found above return 2.
    std::cerr << "gamesite: " << e.what() << "\n";
    return 1;
  }
}
