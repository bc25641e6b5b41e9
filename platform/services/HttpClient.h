#pragma once
// HTTPS requests for the game: GET and POST of url-encoded forms, over one
// libcurl multi handle that Poll() drives once per frame on the main thread.
// There are no threads of our own; transfers advance only inside Poll().
// Connections are kept alive and reused, so the requests of a burst to one host
// share one TLS connection (at most `maxConnectionsPerHost` at a time; requests
// beyond that wait their turn and then reuse it).
//
// Transport success: neither a network error (no connection, name not
// resolved, refused certificate, time-out and the like) nor an HTTP error
// status (400 or above). The body is kept in either case.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/CertificateCheck.h"

namespace services {

struct HttpResponse {
  bool networkError = false;
  std::string error;  // network error text, or the status line ("HTTP/1.1 404 Not Found") of an error status
  long status = 0;    // 0 when no reply arrived
  std::string body;
  long newConnections = 0;  // connections this request had to open (0 when it reused one)

  bool Succeeded() const { return !networkError && status < 400; }
};

// State shared by a request handle and the transport fulfilling it. A stub
// transport in a test fills `response` itself.
struct HttpExchange {
  std::optional<HttpResponse> response;  // set once, when the request has completed
  std::function<void()> cancel;          // set by the transport; releases an unfinished transfer
};

// Handle of one request (move-only). Destroying or cancelling it before it
// completes releases the transfer; a cancelled request never completes.
class HttpRequest {
 public:
  HttpRequest() = default;
  explicit HttpRequest(std::shared_ptr<HttpExchange> exchange) : exchange_(std::move(exchange)) {}
  HttpRequest(HttpRequest&&) noexcept = default;
  HttpRequest& operator=(HttpRequest&& other) noexcept;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest() { Cancel(); }

  // A handle that completes at once with `response` (for stubs and refusals).
  static HttpRequest Completed(HttpResponse response);

  bool Valid() const { return exchange_ != nullptr; }
  bool IsDone() const { return exchange_ && exchange_->response.has_value(); }
  // The outcome; only meaningful once IsDone().
  const HttpResponse& Response() const;

  bool Succeeded() const { return IsDone() && Response().Succeeded(); }
  bool IsNetworkError() const { return IsDone() && Response().networkError; }
  const std::string& Error() const { return Response().error; }
  long Status() const { return Response().status; }
  const std::string& Body() const { return Response().body; }

  // Releases the transfer if still running, and empties the handle.
  void Cancel();

 private:
  std::shared_ptr<HttpExchange> exchange_;
};

struct FormField {
  std::string name;
  std::string value;
};
using Form = std::vector<FormField>;

// Percent-encodes `text` as one URL query component (UTF-8 bytes as %XX).
std::string EscapeUrlComponent(std::string_view text);
// "name=value&name=value", each part escaped as above, in the given order.
std::string EncodeForm(const Form& form);

// What the game layer sends requests through; HttpClient is the real one.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpRequest Get(std::string url) = 0;
  // POST with the form as application/x-www-form-urlencoded UTF-8 body.
  virtual HttpRequest PostForm(std::string url, const Form& form) = 0;
};

struct HttpSettings {
  // A CA certificate file trusted in addition to the system's CAs (empty: none).
  std::string extraCaFile;
  std::chrono::milliseconds connectTimeout{15000};
  // A transfer that receives nothing for this long fails as a network error.
  std::chrono::milliseconds stallTimeout{30000};
  // The most a whole request may take, from being sent to its last byte; past
  // it the request fails as a network error, however steadily bytes still come.
  std::chrono::milliseconds requestTimeout{15000};
  // Replies larger than this fail as a network error.
  std::size_t maxBodyBytes = 16u << 20;
  // One connection per host by default: a burst of requests to the game's site
  // then costs one TLS handshake.
  long maxConnectionsPerHost = 1;
  long maxRedirects = 5;
  std::string userAgent = "fightgame";
};

class HttpClient final : public HttpTransport {
 public:
  explicit HttpClient(HttpSettings settings = {});
  ~HttpClient() override;  // unfinished requests complete as network errors
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Only https addresses are served; anything else completes at once as a network error.
  HttpRequest Get(std::string url) override;
  HttpRequest PostForm(std::string url, const Form& form) override;

  // Advances every transfer without blocking and completes the finished ones.
  void Poll();
  // Blocks until some transfer has news or `timeout` has passed, then polls.
  // For headless runs and tests that have nothing else to do meanwhile.
  void WaitAndPoll(std::chrono::milliseconds timeout);

  std::size_t ActiveRequests() const;
  // The addresses of the requests still in flight, oldest first (for reports of what is pending).
  std::vector<std::string> ActiveUrls() const;
  // New connections opened so far (each one a TCP connect and a TLS handshake), in all or to `host`.
  std::size_t ConnectionsMade() const;
  std::size_t ConnectionsMade(std::string_view host) const;

  const HttpSettings& Settings() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace services
