#pragma once
// HTTP requests awaited inside engine tasks:
//
//   services::HttpResponse reply = co_await httptask::Get(engine(), url);
//
// The request is sent inside the call (the task's current step), and the task
// resumes on the main thread, in a later task pass, once the transfer is done.
// The awaitable owns the request: when the task's frame is destroyed while it
// waits (its component was destroyed), the request is released and the transfer
// cancelled, and nothing is resumed.
//
// The transport is the engine's services::HttpTransport service; with none
// installed, a request completes as a network error.
#include <coroutine>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Task.h"
#include "services/HttpClient.h"

namespace httptask {

class HttpOperation final : public engine::Waiter {
 public:
  HttpOperation(engine::Engine& engine, services::HttpRequest request);
  HttpOperation(HttpOperation&&) = delete;

  // Always waits for a task pass, also for a request that is done at once, so
  // that a caller's callback never runs inside the call that started it.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { Suspend(engine_, handle); }
  services::HttpResponse await_resume();

  bool Ready(const engine::Engine& engine) const override { return request_.IsDone(); }

 private:
  engine::Engine& engine_;
  services::HttpRequest request_;
};

HttpOperation Get(engine::Engine& engine, std::string url);
// POST of an application/x-www-form-urlencoded UTF-8 form, fields in the given order.
HttpOperation PostForm(engine::Engine& engine, std::string url, const services::Form& form);

// The transport the requests go through, or null.
services::HttpTransport* Transport(const engine::Engine& engine);

// How the engine drives the client's transfers.
enum class PollMode {
  // Poll() once per frame: transfers advance in the background of real time.
  EachFrame = 0,
  // Each frame waits until every transfer in flight has completed (bounded by
  // the client's own time-outs). Only for headless runs on the virtual clock
  // that must be repeatable: their frames take no real time, so a request
  // started before a frame's poll completes in that frame, whatever the
  // network's speed. Never for a window or a run paced in real time, whose
  // frames would stall for as long as the site takes.
  CompleteWithinFrame = 1,
};

// Makes `client` the engine's HttpTransport (and HttpClient) service and
// registers its polling as an engine poller. Returns the poller id.
int InstallHttpClient(engine::Engine& engine, std::shared_ptr<services::HttpClient> client,
                      PollMode mode = PollMode::EachFrame);

}  // namespace httptask
