#pragma once
// The game clients of the relay tests: a realtime client that tells the object
// owning it its callbacks and events, for as long as that object lives.
#include <memory>

#include "realtime/RealtimeClient.h"

namespace realtime::testing {

class ListeningClient : public RealtimeCallbacks, public RealtimeEventReceiver {
 public:
  explicit ListeningClient(const RealtimeSettings& settings) : client(std::make_unique<RealtimeClient>(settings)) {
    client->AddCallbackTarget(*this);
    client->AddEventReceiver(*this);
  }
  ~ListeningClient() override {
    client->RemoveCallbackTarget(*this);
    client->RemoveEventReceiver(*this);
  }
  ListeningClient(const ListeningClient&) = delete;
  ListeningClient& operator=(const ListeningClient&) = delete;

  std::unique_ptr<RealtimeClient> client;
};

}  // namespace realtime::testing
