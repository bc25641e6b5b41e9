#pragma once
// What the game layer asks of the realtime client about the local player: its
// nickname. The records chain sets it at start; the selection screen and the
// battle display read it. Until online play exists, RealtimeClientStandIn holds
// it; the real client answers the same interface later, as the engine's
// records::NicknameAccess service.
#include <string>

namespace records {

class NicknameAccess {
 public:
  virtual ~NicknameAccess() = default;
  virtual void SetLocalNickname(std::string nickname) = 0;
  virtual const std::string& LocalNickname() const = 0;
};

class RealtimeClientStandIn final : public NicknameAccess {
 public:
  void SetLocalNickname(std::string nickname) override { nickname_ = std::move(nickname); }
  const std::string& LocalNickname() const override { return nickname_; }

 private:
  std::string nickname_;
};

}  // namespace records
