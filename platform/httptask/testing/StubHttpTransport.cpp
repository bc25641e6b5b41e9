/*
 * A transport without a network that records its requests and lets tests answer them. A request is
 * answered at once by the handler, if one is set and returns a response, or later through Reply().
 * The recorded request and the returned handle share one exchange, which is how a later reply
 * reaches the waiting side.
 */
#include "httptask/testing/StubHttpTransport.h"

#include <algorithm>

namespace httptask::testing {

services::HttpResponse Ok(std::string body, long status) {
  services::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Sets an error text whatever the status, and leaves networkError alone because a server did
// answer.
services::HttpResponse Status(long status, std::string body) {
  services::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.error = "HTTP/1.1 " + std::to_string(status);
  return r;
}

services::HttpResponse NetworkError(std::string error) {
  services::HttpResponse r;
  r.networkError = true;
  r.error = std::move(error);
  return r;
}

services::HttpRequest StubHttpTransport::Get(std::string url) { return Add("GET", std::move(url), {}); }

services::HttpRequest StubHttpTransport::PostForm(std::string url, const services::Form& form) {
  return Add("POST", std::move(url), form);
}

services::HttpRequest StubHttpTransport::Add(std::string method, std::string url, services::Form form) {
  auto request = std::make_shared<StubRequest>();
  request->method = std::move(method);
  request->url = std::move(url);
  request->form = std::move(form);
  request->exchange = std::make_shared<services::HttpExchange>();
  std::weak_ptr<StubRequest> weak = request;
  // The request owns the exchange, which holds this callback; a shared pointer here would close a
  // cycle and neither would be freed.
  request->exchange->cancel = [weak] {
    if (auto r = weak.lock()) r->cancelled = true;
  };
  // Recorded before the handler runs, so a handler that looks at the stub finds this request too.
  requests_.push_back(request);
  if (handler) {
    if (auto response = handler(*request)) request->exchange->response = std::move(*response);
  }
  return services::HttpRequest(request->exchange);
}

void StubHttpTransport::Reply(std::size_t index, services::HttpResponse response) {
  auto& request = *requests_.at(index);
  // A request that is no longer pending keeps what it has; an index out of range throws from at().
  if (request.pending()) request.exchange->response = std::move(response);
}

std::vector<std::string> StubHttpTransport::urls() const {
  std::vector<std::string> out;
  for (const auto& r : requests_) out.push_back(r->url);
  return out;
}

std::size_t StubHttpTransport::pending() const {
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [](const auto& r) { return r->pending(); }));
}

}  // namespace httptask::testing
