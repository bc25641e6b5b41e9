#pragma once
// The local player's nickname kept in the real RealtimeClient: what the records
// chain sets at start reaches the other players through the client, and what
// the selection screen and the battle display read is the client's own.
#include <string>

#include "engine/Engine.h"
#include "realtime/RealtimeClient.h"
#include "records/RealtimeClientStandIn.h"

namespace records {

class RealtimeClientNickname final : public NicknameAccess {
 public:
  // The client is looked up as the engine's service at every call, so the
  // adapter never outlives it or holds a stale one.
  explicit RealtimeClientNickname(const engine::Engine& engine) : engine_(engine) {}

  // A nickname the client refuses (too long, control characters) stays out of
  // it, with the client's own warning line; the local player keeps the old one.
  void SetLocalNickname(std::string nickname) override {
    if (auto* client = engine_.Service<realtime::RealtimeClient>()) client->SetNickname(nickname);
  }
  const std::string& LocalNickname() const override {
    const auto* client = engine_.Service<realtime::RealtimeClient>();
    cached_ = client ? client->LocalPlayer()->NickName() : std::string();
    return cached_;
  }

 private:
  const engine::Engine& engine_;
  mutable std::string cached_;  // the reference handed out stays valid until the next call
};

}  // namespace records
