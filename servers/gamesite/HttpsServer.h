#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gamesite/Log.h"

namespace gamesite {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string contentType;
  std::string body;
  std::string remoteAddress;  // the peer's IP address, such as 127.0.0.1 or ::1
};

struct HttpResponse {
  unsigned status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Hands the response back; may be called from any thread, once.
using Respond = std::function<void(HttpResponse)>;
using HttpHandler = std::function<void(HttpRequest, Respond)>;

struct ServerLimits {
  std::size_t headerBytes = 8 * 1024;
  std::size_t bodyBytes = 16 * 1024;
  // Paths whose requests may carry more (a match's replay), and how much.
  std::vector<std::string> largeBodyPaths;
  std::size_t largeBodyBytes = 512 * 1024;
  // Open connections at most. At the bound a new connection takes the place of the one that
  // has shown least for longest (no TLS handshake, then no complete request, then idle
  // between requests, oldest first), so that silent or trickling sockets, from however few
  // addresses, do not shut out a client that completes its request in time.
  std::size_t maxConnections = 8192;
  // From accept to the end of the first request (TLS handshake, head and body), and from
  // the first byte to the end of every later one: a slow sender is cut off, however it trickles.
  std::chrono::seconds requestTimeout{10};
  std::chrono::seconds idleTimeout{30};   // between requests on a kept-alive connection
  std::chrono::seconds writeTimeout{10};  // sending a response
};

struct ServerTls {
  std::filesystem::path certificateChain;
  std::filesystem::path privateKey;
};

// HTTPS only (TLS 1.2 with forward-secret AEAD suites, or TLS 1.3) on Boost.Beast: keep-alive
// connections, limits on header and body size, deadlines for every phase and a bound on open
// connections, kept by letting the least active go; each connection stays on one of a few
// I/O threads.
class HttpsServer {
 public:
  // Binds at once (port 0 picks a free one); throws std::runtime_error when it cannot.
  HttpsServer(const std::string& host, std::uint16_t port, const ServerTls& tls, ServerLimits limits,
              std::size_t threads, HttpHandler handler, Log& log);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t Port() const;
  void Start();
  // Stops accepting and serving and joins the I/O threads. Idempotent.
  void Stop();

  // Completed TLS handshakes since start: one per connection.
  std::size_t Handshakes() const;
  std::size_t OpenConnections() const;
  // Connections let go to make room for new ones, since start.
  std::uint64_t ConnectionsLetGo() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the process's open-file limit to its hard limit; returns the limit now in force
// (0 when it cannot be read).
std::size_t RaiseFileLimit();

}  // namespace gamesite
