/*
 * Wraps transport requests as awaitables for engine tasks and ties a client's polling to the
 * engine's frames. Get and PostForm start the transfer before they return the operation; once
 * Ready() sees it done, await_resume() hands the response to the task.
 */
#include "httptask/HttpTask.h"

#include <chrono>

namespace httptask {

namespace {

// An already completed request takes the same path as a real one, so the task still resumes in a
// later pass and finds the error in its response.
services::HttpRequest NoTransport() {
  services::HttpResponse response;
  response.networkError = true;
  response.error = "no HTTP transport is installed";
  return services::HttpRequest::Completed(std::move(response));
}

}  // namespace

HttpOperation::HttpOperation(engine::Engine& engine, services::HttpRequest request)
    : engine_(engine), request_(std::move(request)) {}

services::HttpResponse HttpOperation::await_resume() {
  // The response is taken before Cancel() empties the handle.
  services::HttpResponse response = request_.IsDone() ? request_.Response() : services::HttpResponse{};
  request_.Cancel();  // done: this only empties the handle
  return response;
}

services::HttpTransport* Transport(const engine::Engine& engine) { return engine.Service<services::HttpTransport>(); }

HttpOperation Get(engine::Engine& engine, std::string url) {
  auto* transport = Transport(engine);
  return HttpOperation(engine, transport ? transport->Get(std::move(url)) : NoTransport());
}

HttpOperation PostForm(engine::Engine& engine, std::string url, const services::Form& form) {
  auto* transport = Transport(engine);
  return HttpOperation(engine, transport ? transport->PostForm(std::move(url), form) : NoTransport());
}

int InstallHttpClient(engine::Engine& engine, std::shared_ptr<services::HttpClient> client, PollMode mode) {
  engine.SetService<services::HttpClient>(client);
  // The same client serves under both types, so requests go through the object that is polled.
  engine.SetService<services::HttpTransport>(std::shared_ptr<services::HttpTransport>(client));
  if (mode == PollMode::EachFrame) {
    // The captured shared pointer keeps the client alive as long as the poller exists.
    return engine.AddPoller([client] { client->Poll(); });
  }
  return engine.AddPoller([client] {
    client->Poll();
    // Every request ends by its deadline (a silent or trickling site too), so this ends.
    while (client->ActiveRequests() > 0) client->WaitAndPoll(std::chrono::milliseconds(50));
  });
}

}  // namespace httptask
