// Requests per second and 99th-percentile latency of gamesite's function-8 reads and logins
// over kept-alive TLS connections, next to nginx serving the version file over TLS on the
// same machine in the same run, and the ratios between them. It prints; it never asserts.
//
//   gamesite_bench [--seconds S] [--connections N] [--nginx PATH]
#include <curl/curl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gamesite/GameSite.h"
#include "gamesite/Passwords.h"

namespace {

using namespace gamesite;
using Clock = std::chrono::steady_clock;

// The outcome of one load run. `requests` counts only answers that arrived with status 200; the
// others go to `failures`, so neither the rate nor the 99th percentile includes them.
struct Result {
  std::size_t requests = 0;
  std::size_t failures = 0;
  double seconds = 0;
  double p99Ms = 0;
  double Rps() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
};

struct Target {
  std::string url;
  std::string form;  // POST body when not empty
};

// libcurl takes a return value other than the bytes offered as a write error and fails the
// transfer, so the full size is returned. Without a callback the bodies would go to stdout, among
// the results.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Keeps `connections` requests in flight for `seconds` (bounded), spread over a few client
// threads, each with its own multi handle so that connections stay open between requests.
Result Load(const std::vector<Target>& targets, const std::string& caFile, int connections,
            double seconds) {
  // With 32 connections, 4 threads drive 8 each; with 2 connections there are 2 threads, so no
  // thread is left without a slot.
  const int threads = std::max(1, std::min(connections, 4));
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  constexpr std::size_t kMaxRequests = 5'000'000;
  std::atomic<std::size_t> started{0};
  // Sized before the threads start, and each worker touches only its own index, so no lock is
  // needed; the results are merged after the joins.
  std::vector<std::vector<double>> latencies(threads);
  std::vector<std::size_t> failures(threads, 0);
  auto begin = Clock::now();

  auto worker = [&](int t) {
    CURLM* multi = curl_multi_init();
    struct Slot {
      CURL* easy;
      const Target* target;
      Clock::time_point start;
    };
    std::vector<Slot> slots;
    // Deals connections out in turn: of 32 over 4 threads, thread 1 takes 1, 5, 9 up to 29. The
    // target follows the connection number, so with as many targets as connections each has its
    // own, and a single target is shared by all.
    for (int i = t; i < connections; i += threads) {
      Slot s{curl_easy_init(), &targets[i % targets.size()], {}};
      curl_easy_setopt(s.easy, CURLOPT_URL, s.target->url.c_str());
      curl_easy_setopt(s.easy, CURLOPT_CAINFO, caFile.c_str());
      curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, &Discard);
      // libcurl keeps this pointer and doesn't copy the body, so `targets` must stay alive and
      // unchanged until the workers are joined. Setting it also turns the request into a POST.
      if (!s.target->form.empty()) curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, s.target->form.c_str());
      slots.push_back(s);
    }
    // A second pass, because the handles store pointers to their slots: push_back may move the
    // slots as the vector grows, so addresses are taken only once it is complete.
    for (auto& s : slots) {
      curl_easy_setopt(s.easy, CURLOPT_PRIVATE, &s);
      s.start = Clock::now();
      curl_multi_add_handle(multi, s.easy);
    }
    int running = static_cast<int>(slots.size());
    while (running > 0) {
      // Overwrites `running` with the number of transfers still going. Each restart below adds one
      // back; otherwise the loop would end when all transfers finished in the same pass, even with
      // time left.
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        Slot* s = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&s));
        long status = 0;
        curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
        auto now = Clock::now();
        // Must be read before the handle is removed below, since removal invalidates the message
        // `m`. A failed request gives no latency but is restarted like a good one.
        if (m->data.result != CURLE_OK || status != 200) {
          ++failures[t];
        } else {
          latencies[t].push_back(std::chrono::duration<double, std::milli>(now - s->start).count());
        }
        curl_multi_remove_handle(multi, s->easy);
        // No request starts after the deadline, but those in flight run to their end. `started` is
        // shared by all threads and counts restarts only, not the first request of each
        // connection.
        if (now < deadline && started.fetch_add(1) < kMaxRequests) {
          s->start = now;
          curl_multi_add_handle(multi, s->easy);
          ++running;
        }
      }
      // Sleeps until a socket has something to do, at most 50 ms, instead of spinning on the
      // processor the servers also need.
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    for (auto& s : slots) curl_easy_cleanup(s.easy);
    // The open connections belong to the multi handle and close with it, so every call of Load
    // begins with new TLS handshakes.
    curl_multi_cleanup(multi);
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker, t);
  for (auto& th : pool) th.join();

  Result r;
  // Taken after the joins, so the time covers the requests that ended past the deadline, which are
  // counted too.
  r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::vector<double> all;
  for (int t = 0; t < threads; ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    r.failures += failures[t];
  }
  r.requests = all.size();
  if (!all.empty()) {
    // Rounds the rank down: 1000 latencies give 0.99 * 999 = 989.01, so index 989; a single one
    // gives index 0. nth_element puts just that element in its sorted place, which is cheaper than
    // a full sort.
    auto k = static_cast<std::size_t>(0.99 * static_cast<double>(all.size() - 1));
    std::nth_element(all.begin(), all.begin() + static_cast<long>(k), all.end());
    r.p99Ms = all[k];
  }
  return r;
}

void Print(const char* what, const Result& r) {
  std::printf("%-34s %10.0f req/s   p99 %8.2f ms   (%zu ok, %zu failed)\n", what, r.Rps(),
              r.p99Ms, r.requests, r.failures);
}

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname.
std::uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// nginx serving the same version text with the same certificate, from its own folder.
class Nginx {
 public:
  Nginx(const std::string& binary, const std::filesystem::path& dir, const CertificateFiles& certs,
        const std::string& version)
      : port_(FreePort()) {
    std::filesystem::create_directories(dir / "www");
    std::filesystem::create_directories(dir / "tmp");
    std::ofstream(dir / "www" / "androidversioncheck.txt") << version;
    std::ofstream conf(dir / "nginx.conf");
    // Started as root, nginx would run its workers as an unprivileged user, who can't enter the
    // folder mkdtemp makes for its owner alone.
    if (geteuid() == 0) conf << "user root;\n";
    // With the daemon mode off, the forked process stays the nginx master, so `pid_` is the one to
    // signal and wait for. The temp paths keep nginx's writes inside this folder, and the high
    // keepalive limit keeps it from closing connections during a run.
    conf << "worker_processes auto;\ndaemon off;\npid " << (dir / "nginx.pid").string() << ";\n"
         << "error_log " << (dir / "error.log").string() << ";\n"
         << "events { worker_connections 4096; }\nhttp {\n  access_log off;\n"
         << "  client_body_temp_path " << (dir / "tmp").string() << ";\n"
         << "  proxy_temp_path " << (dir / "tmp").string() << ";\n"
         << "  fastcgi_temp_path " << (dir / "tmp").string() << ";\n"
         << "  uwsgi_temp_path " << (dir / "tmp").string() << ";\n"
         << "  scgi_temp_path " << (dir / "tmp").string() << ";\n"
         << "  keepalive_requests 1000000;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n"
         << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
         << "    ssl_certificate " << certs.serverCertificate.string() << ";\n"
         << "    ssl_certificate_key " << certs.serverKey.string() << ";\n"
         << "    root " << (dir / "www").string() << ";\n  }\n}\n";
    // Flushes the configuration to disk before the child reads it.
    conf.close();
    pid_ = fork();
    if (pid_ == 0) {
      execl(binary.c_str(), binary.c_str(), "-p", dir.c_str(), "-c", (dir / "nginx.conf").c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the parent's exit handlers or
      // flushing its copied output buffers a second time.
      _exit(127);
    }
  }
  ~Nginx() {
    // The check matters after a failed fork: kill with -1 would signal every process it may.
    if (pid_ > 0) {
      kill(pid_, SIGQUIT);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/androidversioncheck.txt";
  }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  int connections = 32;
  std::string nginx = "/usr/sbin/nginx";
  // Flags come in pairs with their values; a last flag without a value is ignored, as are unknown
  // ones.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
    if (flag == "--connections") connections = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--nginx") nginx = argv[i + 1];
  }
  // Called while there is just this thread, before Load starts workers that use libcurl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/gamesite-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  Log log([](LogLevel level, std::string_view line) {
    if (level != LogLevel::Info) std::fprintf(stderr, "gamesite: %.*s\n", int(line.size()), line.data());
  });
  GameSiteOptions options;
  options.dataDir = dir / "site";
  GameSite site(options, log);
  site.Start();
  const std::string ca = site.Certificates().caCertificate.string();

  // One account per connection: the login throttle allows only a few attempts in flight
  // per account, as it should.
  std::vector<Target> reads, logins;
  for (int i = 0; i < connections; ++i) {
    std::string name = "bench" + std::to_string(i);
    std::string password = "password-" + name;
    auto id = site.GetStore()
                  .CreateUser({name, name + "@example.com", Passwords::Hash(password), "t"})
                  .id;
    site.GetStore().SetRecord(name, i, i / 2, "t");
    reads.push_back({site.SiteAddress() + "MysqlServer.php?&function=8&tableName=users"
                                          "&valueType=name&queryValueType=id&queryValue=" +
                         std::to_string(id),
                     ""});
    logins.push_back({site.SiteAddress() + "api/simple/login",
                      "name=" + name + "&password=" + password});
  }

  // One Argon2id check alone: the ceiling for logins is cores / that time.
  auto hashStart = Clock::now();
  std::string hash = Passwords::Hash("measure-me");
  constexpr int kChecks = 5;
  // Restarted here so that making the hash isn't timed, only the checks.
  hashStart = Clock::now();
  for (int i = 0; i < kChecks; ++i) Passwords::Verify(hash, "measure-me");
  double hashSeconds = std::chrono::duration<double>(Clock::now() - hashStart).count() / kChecks;
  // For example, 8 cores and 50 ms a check give 8 / 0.05 = 160 logins per second.
  double loginCeiling = cores / hashSeconds;

  // The same checks on every core at once, with no server in the way: Argon2id at 64 MiB is
  // bound by memory bandwidth, so this is what the machine can really hash.
  std::atomic<int> checks{0};
  auto parallelStart = Clock::now();
  {
    std::vector<std::thread> hashers;
    for (unsigned i = 0; i < cores; ++i) {
      hashers.emplace_back([&] {
        for (int k = 0; k < 4; ++k) {
          Passwords::Verify(hash, "measure-me");
          ++checks;
        }
      });
    }
    for (auto& h : hashers) h.join();
  }
  double parallelCeiling =
      checks / std::chrono::duration<double>(Clock::now() - parallelStart).count();

  std::printf("gamesite bench: %u cores, %d connections, %.1f s per run\n", cores, connections,
              seconds);
  std::printf("one Argon2id check: %.1f ms -> login ceiling %.0f/s (cores / one check)\n",
              hashSeconds * 1000, loginCeiling);
  std::printf("Argon2id checks on all cores at once, no server: %.0f/s\n\n", parallelCeiling);

  Result nginxResult;
  bool haveNginx = access(nginx.c_str(), X_OK) == 0;
  if (haveNginx) {
    Nginx server(nginx, dir / "nginx", site.Certificates(), "0.1.0");
    // nginx takes a moment to bind; wait for its first answer (bounded).
    for (int i = 0; i < 50 && Load({{server.Url(), ""}}, ca, 1, 0.01).requests == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    nginxResult = Load({{server.Url(), ""}}, ca, connections, seconds);
    Print("nginx version file", nginxResult);
  } else {
    std::printf("nginx not found at %s: no baseline\n", nginx.c_str());
  }
  Result version = Load({{site.SiteAddress() + "androidversioncheck.txt", ""}}, ca, connections,
                        seconds);
  Print("gamesite version file", version);
  Result read = Load(reads, ca, connections, seconds);
  Print("gamesite function 8 read", read);
  Result login = Load(logins, ca, connections, seconds);
  Print("gamesite login", login);

  std::printf("\n");
  if (haveNginx && nginxResult.Rps() > 0) {
    std::printf("reads / nginx:           %.2f (target at least 0.5)\n",
                read.Rps() / nginxResult.Rps());
    // The floor of 0.001 ms keeps the division from being by zero.
    std::printf("reads p99 / nginx p99:   %.2f\n", read.p99Ms / std::max(nginxResult.p99Ms, 1e-3));
  }
  std::printf("logins / hash ceiling:   %.2f (target at least 0.8)\n", login.Rps() / loginCeiling);
  std::printf("logins / parallel checks: %.2f\n", login.Rps() / parallelCeiling);
  std::printf("TLS handshakes at gamesite: %zu for %zu requests\n", site.Handshakes(),
              version.requests + read.requests + login.requests);
  // Stopped before its data folder is deleted with the rest of `dir`.
  site.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
