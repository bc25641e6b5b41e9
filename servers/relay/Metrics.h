#pragma once
// The operator's view of a relay: a small plain-HTTP server on an address
// of its own (off unless asked for) answering /metrics (the Prometheus text
// format), /healthz (the process runs) and /readyz (it can serve).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "relay/Relay.h"
#include "relay/RelayNode.h"

namespace relay {

// The figures in the Prometheus text format.
std::string MetricsText(const RelayFigures& figures);

class MetricsServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
  };
  using Handler = std::function<Answer(std::string_view path)>;

  // Listens on "host:port" (port 0 picks one) and answers on a thread of its
  // own. Nothing, with error set, when it cannot listen.
  static std::unique_ptr<MetricsServer> Start(const std::string& listen, Handler handler, std::string& error);
  ~MetricsServer();  // stops answering
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  std::string Address() const;  // "host:port" as bound

  // The answers of a relay: figures, liveness, readiness.
  static Handler ForRelay(const Relay& relay);
  static Handler ForRelay(const RelayNode& node);  // summed over its threads

 private:
  struct State;
  explicit MetricsServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace relay
