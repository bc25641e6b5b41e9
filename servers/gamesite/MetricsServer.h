#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gamesite {

struct MetricsReply {
  unsigned status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

// The operator's side door: plain HTTP on an address of its own (loopback, or a network only
// the monitoring reaches), one GET per connection, answered on one thread of its own so that
// a slow readiness check never holds up players.
class MetricsServer {
 public:
  using Handler = std::function<MetricsReply(const std::string& path)>;

  // Binds at once (port 0 picks a free one); throws std::runtime_error when it cannot.
  MetricsServer(const std::string& host, std::uint16_t port, Handler handler);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  std::uint16_t Port() const;
  void Start();
  void Stop();  // idempotent

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gamesite
