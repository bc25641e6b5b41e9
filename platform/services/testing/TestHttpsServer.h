#pragma once
// A small HTTPS server for tests, on an ephemeral loopback port, serving
// HTTP/1.1 with keep-alive from its own thread. Each request goes to a handler
// given by the test; it counts TLS handshakes and requests so that tests can
// see connection reuse and whether a request reached the server at all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace services::testing {

struct TestRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string contentType;
  std::string body;
};

struct TestReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  // When set, the head goes out at once and the body one byte per interval,
  // as a site on a failing line would send it.
  std::chrono::milliseconds trickle{0};
};

class TestHttpsServer {
 public:
  using Handler = std::function<TestReply(const TestRequest&)>;

  // Serves with `certChainFile` and `keyFile` (PEM). The handler runs on the server's thread.
  TestHttpsServer(const std::filesystem::path& certChainFile, const std::filesystem::path& keyFile, Handler handler);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::uint16_t Port() const;
  // "https://127.0.0.1:PORT/"
  std::string BaseUrl() const;
  std::size_t Handshakes() const;  // completed TLS handshakes
  std::size_t Requests() const;    // requests handed to the handler

  // Echo handler: the body is "METHOD TARGET\nCONTENT-TYPE\nBODY".
  static TestReply Echo(const TestRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace services::testing
