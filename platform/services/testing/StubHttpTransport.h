#pragma once
// An HttpTransport for unit tests that must not need a server: it records each
// request and lets the test complete it when it likes, or see that it was released.

#include <memory>
#include <string>
#include <vector>

#include "services/HttpClient.h"

namespace services::testing {

class StubHttpTransport final : public HttpTransport {
 public:
  struct Sent {
    std::string method;  // "GET" or "POST"
    std::string url;
    std::string body;  // the encoded form of a POST
    std::shared_ptr<HttpExchange> exchange;
    bool released = false;  // the handle let go before completion
  };

  HttpRequest Get(std::string url) override { return Record("GET", std::move(url), {}); }
  HttpRequest PostForm(std::string url, const Form& form) override {
    return Record("POST", std::move(url), EncodeForm(form));
  }

  // Completes request `index` (in sending order) as the server would have answered.
  void Reply(std::size_t index, long status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    if (status >= 400) response.error = "HTTP/1.1 " + std::to_string(status);
    Complete(index, std::move(response));
  }
  void FailNetwork(std::size_t index, std::string error) {
    HttpResponse response;
    response.networkError = true;
    response.error = std::move(error);
    Complete(index, std::move(response));
  }
  void Complete(std::size_t index, HttpResponse response) {
    auto& exchange = *sent.at(index).exchange;
    exchange.cancel = nullptr;
    exchange.response = std::move(response);
  }

  std::vector<Sent> sent;

 private:
  HttpRequest Record(std::string method, std::string url, std::string body) {
    auto exchange = std::make_shared<HttpExchange>();
    const std::size_t index = sent.size();
    exchange->cancel = [this, index] { sent[index].released = true; };
    sent.push_back({std::move(method), std::move(url), std::move(body), exchange});
    return HttpRequest(exchange);
  }
};

}  // namespace services::testing
