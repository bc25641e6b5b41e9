#pragma once
// Two multiplayer backends in one process, joined by a link that can lose,
// delay and reorder messages. The link draws from its own seeded generator,
// so a run with the same settings and the same sends behaves the same way.
// The two backends may live in different engines (two peers in one test);
// messages fall due by the receiving engine's unscaled time, or by one clock
// that both ends share. A player's leave reaches the other end like a
// message (after the one-way delay, after everything sent before it) but is
// never lost.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "framework/netcode/MultiplayerBackend.h"

namespace framework {

struct LinkSettings {
  double lossRate = 0;                 // share of messages that never arrive, 0 to 1
  double delaySeconds = 0;             // one-way delay of every message
  double reorderRate = 0;              // share of messages held back by an extra random delay
  double reorderJitterSeconds = 0.06;  // the largest extra delay
  std::uint32_t seed = 1;
};

class InProcessBackend;

class InProcessLink {
 public:
  explicit InProcessLink(LinkSettings settings = {});
  LinkSettings settings;

  // When set, both ends read the time from here instead of from their own
  // engines: two engines in one test then share one time line, so that one
  // can run ahead of the other without the head start looking like latency.
  std::function<double()> clock;

  // Binds a backend to end 0 or 1 of the link.
  void Attach(InProcessBackend& backend, int end);
  InProcessBackend* end(int index) const { return ends_[static_cast<std::size_t>(index)].get(); }

  // End 0 creates a public two-player match and end 1 joins it.
  void Connect();
  // While cut, every message sent from that end is lost: one direction of the
  // link fails while the other still carries.
  void Cut(int from, bool cut) { cut_[static_cast<std::size_t>(from)] = cut; }
  // When set, a message sent from end `from` for which it answers true is
  // lost: a test's own choice of which messages the network eats.
  std::function<bool(int from, const MessageBytes& bytes)> lose;
  // That end's connection to the service is gone, as when it times out: it is
  // out of the match at once, with no word to it or to the other end, and
  // what was on its way to it is lost.
  void LoseTransport(int end);

  struct Counters {
    std::uint64_t sent = 0, lost = 0, delivered = 0, largestMessage = 0, bytesSent = 0;
  };
  const Counters& counters() const { return counters_; }

 private:
  friend class InProcessBackend;
  struct InFlight {
    double due;
    std::uint64_t order;
    MessageBytes bytes;
    // Set for the leave of the player of the other end (by nickname), which travels in line with the messages.
    std::optional<std::string> departed;
  };
  struct Match {
    std::string name;
    std::int32_t maxPlayers = 2;
    bool isPublic = true;
    bool open = true;
    int host = 0;
    std::array<bool, 2> members{false, false};
    int count() const { return (members[0] ? 1 : 0) + (members[1] ? 1 : 0); }
  };

  double Uniform();  // in [0, 1)
  bool Send(int from, const MessageBytes& bytes, double now);
  // What is due at `to`, in the order it arrives, into `out` (overwritten).
  void Due(int to, double now, std::vector<InFlight>& out);
  // Buffers of delivered messages, reused by later sends so that a steady
  // exchange allocates nothing.
  void GiveBack(std::vector<InFlight>& delivered);
  std::optional<MatchListing> Listing() const;
  bool InMatchWithOther(int e) const;

  std::array<engine::Ref<InProcessBackend>, 2> ends_;
  std::array<bool, 2> cut_{false, false};
  std::array<LinkRole, 2> roles_{LinkRole::Disconnected, LinkRole::Disconnected};
  std::array<std::vector<InFlight>, 2> queues_;
  std::vector<InFlight> due_;
  std::vector<MessageBytes> spare_;
  static constexpr std::size_t kMaxSpare = 256;
  std::optional<Match> match_;
  std::mt19937 rng_;
  std::uint64_t order_ = 0;
  int matchesMade_ = 0;
  Counters counters_;
};

// One end of an InProcessLink as the framework's multiplayer backend.
class InProcessBackend : public MultiplayerBackend {
 public:
  std::shared_ptr<InProcessLink> link;
  std::string nickName = "Player";
  // Answered by GetLastPing; the link's round trip when unset.
  std::optional<std::int32_t> pingOverride;
  // A service that keeps a dropped player's seat, as tests set it: the
  // window it keeps one for, and whether this end's own link is on its way back.
  double rejoinWindowSeconds = 0;
  bool reconnecting = false;

  std::int32_t Connections() const override;
  PeerRecord Player() const override;
  float SendRate() const override { return sendRate_; }
  void SetSendRate(float rate) override { sendRate_ = rate; }
  void Initialize(std::optional<std::string> uuid) override;
  void DisconnectFromMatch() override;
  void JoinMatch(const MatchListing& match, const std::string& password) override;
  void JoinRandomMatch() override;
  void StartSearchingMatches(int startPage, int pageSize, std::optional<std::string> filter) override;
  void StopSearchingMatches() override {}
  LinkRole GetConnectionState() const override;
  std::int32_t GetLastPing() const override;
  void CreateMatch(const MatchRequest& request) override;
  void DestroyMatch() override;
  bool SendNetworkMessage(const MessageBytes& bytes) override;
  std::vector<PeerRecord> OtherPlayers() const override;
  double RejoinWindowSeconds() const override { return rejoinWindowSeconds; }
  bool Reconnecting() const override { return reconnecting; }

  int linkEnd() const { return end_; }
  // Hands over every message that has fallen due (also done once per frame).
  void DeliverDue();

 protected:
  // Before the session's step (it sits below the backend) and again in the frame.
  void FixedUpdate() override { DeliverDue(); }
  void Update() override { DeliverDue(); }

 private:
  friend class InProcessLink;
  void Leave(bool destroy);
  double Now() const;
  int end_ = -1;
  std::vector<InProcessLink::InFlight> delivering_;
  float sendRate_ = 0.02f;
};

}  // namespace framework
