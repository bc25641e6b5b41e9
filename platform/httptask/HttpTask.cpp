#include "httptask/HttpTask.h"

#include <chrono>

namespace httptask {

namespace {

fg::services::HttpRequest NoTransport() {
  fg::services::HttpResponse response;
  response.networkError = true;
  response.error = "no HTTP transport is installed";
  return fg::services::HttpRequest::Completed(std::move(response));
}

}  // namespace

HttpOperation::HttpOperation(engine::Engine& engine, fg::services::HttpRequest request)
    : engine_(engine), request_(std::move(request)) {}

fg::services::HttpResponse HttpOperation::await_resume() {
  fg::services::HttpResponse response = request_.IsDone() ? request_.Response() : fg::services::HttpResponse{};
  request_.Cancel();  // done: this only empties the handle
  return response;
}

fg::services::HttpTransport* Transport(const engine::Engine& engine) {
  return engine.Service<fg::services::HttpTransport>();
}

HttpOperation Get(engine::Engine& engine, std::string url) {
  auto* transport = Transport(engine);
  return HttpOperation(engine, transport ? transport->Get(std::move(url)) : NoTransport());
}

HttpOperation PostForm(engine::Engine& engine, std::string url, const fg::services::Form& form) {
  auto* transport = Transport(engine);
  return HttpOperation(engine, transport ? transport->PostForm(std::move(url), form) : NoTransport());
}

int InstallHttpClient(engine::Engine& engine, std::shared_ptr<fg::services::HttpClient> client,
                      PollMode mode) {
  engine.SetService<fg::services::HttpClient>(client);
  engine.SetService<fg::services::HttpTransport>(std::shared_ptr<fg::services::HttpTransport>(client));
  if (mode == PollMode::EachFrame) {
    return engine.AddPoller([client] { client->Poll(); });
  }
  return engine.AddPoller([client] {
    client->Poll();
    // Every request ends by its deadline (a silent or trickling site too), so this ends.
    while (client->ActiveRequests() > 0) client->WaitAndPoll(std::chrono::milliseconds(50));
  });
}

}  // namespace httptask
