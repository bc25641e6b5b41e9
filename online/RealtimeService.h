#pragma once
// Puts a RealtimeClient into an engine: the client becomes the engine's
// service, runs on the engine's unscaled clock, writes its lines to the
// engine's log, and is serviced by an engine poller once per frame, so its
// notifications arrive during the frame, on the main thread.
#include <memory>

#include "realtime/RealtimeClient.h"

namespace engine {
class Engine;
}

namespace online {

std::shared_ptr<realtime::RealtimeClient> InstallRealtimeClient(engine::Engine& engine,
                                                                realtime::RealtimeSettings settings = {});

}  // namespace online
