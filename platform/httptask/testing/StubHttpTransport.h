#pragma once
// An HTTP transport for unit tests: it records every request and answers it
// from the test, either at once from a handler or later by hand.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/HttpClient.h"

namespace httptask::testing {

struct StubRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  services::Form form;
  std::shared_ptr<services::HttpExchange> exchange;
  bool cancelled = false;

  bool pending() const { return !cancelled && !exchange->response; }
};

// Shorthands for replies.
services::HttpResponse Ok(std::string body, long status = 200);
services::HttpResponse Status(long status, std::string body = "");
services::HttpResponse NetworkError(std::string error = "Could not connect to server");

class StubHttpTransport final : public services::HttpTransport {
 public:
  // Answers each request at once; without a handler (or when it gives nothing)
  // requests stay pending until Reply().
  using Handler = std::function<std::optional<services::HttpResponse>(const StubRequest&)>;
  Handler handler;

  services::HttpRequest Get(std::string url) override;
  services::HttpRequest PostForm(std::string url, const services::Form& form) override;

  // Completes request `index` (in the order sent).
  void Reply(std::size_t index, services::HttpResponse response);
  const std::vector<std::shared_ptr<StubRequest>>& requests() const { return requests_; }
  std::vector<std::string> urls() const;
  std::size_t pending() const;

 private:
  services::HttpRequest Add(std::string method, std::string url, services::Form form);
  std::vector<std::shared_ptr<StubRequest>> requests_;
};

}  // namespace httptask::testing
