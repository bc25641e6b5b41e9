#pragma once
// An HTTP transport for unit tests: it records every request and answers it
// from the test, either at once from a handler or later by hand.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/HttpClient.h"

namespace httptask::testing {

struct StubRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  fg::services::Form form;
  std::shared_ptr<fg::services::HttpExchange> exchange;
  bool cancelled = false;

  bool pending() const { return !cancelled && !exchange->response; }
};

// Shorthands for replies.
fg::services::HttpResponse Ok(std::string body, long status = 200);
fg::services::HttpResponse Status(long status, std::string body = "");
fg::services::HttpResponse NetworkError(std::string error = "Could not connect to server");

class StubHttpTransport final : public fg::services::HttpTransport {
 public:
  // Answers each request at once; without a handler (or when it gives nothing)
  // requests stay pending until Reply().
  using Handler = std::function<std::optional<fg::services::HttpResponse>(const StubRequest&)>;
  Handler handler;

  fg::services::HttpRequest Get(std::string url) override;
  fg::services::HttpRequest PostForm(std::string url, const fg::services::Form& form) override;

  // Completes request `index` (in the order sent).
  void Reply(std::size_t index, fg::services::HttpResponse response);
  const std::vector<std::shared_ptr<StubRequest>>& requests() const { return requests_; }
  std::vector<std::string> urls() const;
  std::size_t pending() const;

 private:
  fg::services::HttpRequest Add(std::string method, std::string url, fg::services::Form form);
  std::vector<std::shared_ptr<StubRequest>> requests_;
};

}  // namespace httptask::testing
