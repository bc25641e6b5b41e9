/*
 * Builds a RealtimeClient, registers it with the engine and has a poller run its Service; the
 * clock and log sink hold the engine by reference, so the engine must outlive every holder of the
 * returned pointer.
 */
#include "online/RealtimeService.h"

#include "engine/Engine.h"

namespace online {

std::shared_ptr<realtime::RealtimeClient> InstallRealtimeClient(engine::Engine& engine,
                                                                realtime::RealtimeSettings settings) {
  auto clock = [&engine] { return engine.time().unscaledTime(); };
  auto sink = [&engine](realtime::LogLevel level, std::string_view line) {
    switch (level) {
      case realtime::LogLevel::Info: engine.log().Info(line); break;
      case realtime::LogLevel::Warning: engine.log().Warning(line); break;
      case realtime::LogLevel::Error: engine.log().Error(line); break;
    }
  };
  auto client = std::make_shared<realtime::RealtimeClient>(std::move(settings), clock, sink);
  engine.SetService(client);
  // A weak handle: the engine's service map owns the client.
  engine.AddPoller([weak = std::weak_ptr<realtime::RealtimeClient>(client)] {
    // Once the client is gone, lock gives null and the poller does nothing.
    if (auto c = weak.lock()) c->Service();
  });
  return client;
}

}  // namespace online
