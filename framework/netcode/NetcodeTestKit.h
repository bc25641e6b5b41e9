#pragma once
// Two peers in one process for tests: two engines, each with its own scene,
// FightFramework, in-process backend and NetcodeSession, joined by one link.
#include <array>
#include <functional>
#include <memory>

#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/netcode/InProcessLink.h"
#include "framework/netcode/NetcodeSession.h"
#include "framework/netcode/NetworkGame.h"

namespace framework::testing {

struct Peer {
  explicit Peer(int end) : scene(engine.CreateScene("main" + std::to_string(end))) {
    auto& root = scene.CreateObject(FightFramework::kObjectName);
    fw = &root.AddComponent<FightFramework>();
    backend = &scene.CreateObject("Network Manager", &root.transform()).AddComponent<InProcessBackend>();
    backend->nickName = end == 0 ? "Host" : "Guest";
    session = &scene.CreateObject("NetcodeSession", &root.transform()).AddComponent<NetcodeSession>();
  }
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::Scene& scene;
  FightFramework* fw = nullptr;
  InProcessBackend* backend = nullptr;
  NetcodeSession* session = nullptr;
};

struct TwoPeers {
  explicit TwoPeers(LinkSettings settings = {}) : link(std::make_shared<InProcessLink>(settings)) {
    for (int i = 0; i < 2; ++i) {
      peers[static_cast<std::size_t>(i)] = std::make_unique<Peer>(i);
      peer(i).backend->link = link;
      link->Attach(*peer(i).backend, i);
    }
  }
  // The shared clock refers to this object: it stays where it was made.
  TwoPeers(const TwoPeers&) = delete;
  TwoPeers& operator=(const TwoPeers&) = delete;
  Peer& peer(int i) { return *peers[static_cast<std::size_t>(i)]; }
  Peer& host() { return peer(0); }
  Peer& guest() { return peer(1); }

  // Joins the match and starts the network game on both (side 1 on the host).
  void StartNetworkGame() {
    link->Connect();
    for (int i = 0; i < 2; ++i) framework::StartNetworkGame(*peer(i).fw, *peer(i).backend, *peer(i).session);
  }
  // From now on the link times its messages by one clock for both peers,
  // which Frames() and RunAlone() advance by a frame each time: a peer that
  // runs alone for a while is then ahead of the other, as a peer whose
  // machine did not stall is, instead of seeing the other's messages late.
  void ShareOneClock() {
    link->clock = [this] { return sharedSeconds_; };
    sharing_ = true;
  }
  // One frame on each engine, host first.
  void Frames(int count = 1) {
    for (int k = 0; k < count; ++k) {
      Tick();
      host().engine.Frame();
      guest().engine.Frame();
    }
  }
  // Frames of peer `i` alone, while the other stands still.
  void RunAlone(int i, int count) {
    for (int k = 0; k < count; ++k) {
      Tick();
      peer(i).engine.Frame();
    }
  }
  // Until both sessions have run at least `frame` lockstep frames (at most `limit` engine frames).
  bool RunUntilFrame(std::int64_t frame, int limit = 5000) {
    for (int k = 0; k < limit; ++k) {
      if (host().session->currentFrame() >= frame && guest().session->currentFrame() >= frame) return true;
      Frames();
    }
    return false;
  }

  std::shared_ptr<InProcessLink> link;
  std::array<std::unique_ptr<Peer>, 2> peers;

 private:
  void Tick() {
    if (sharing_) sharedSeconds_ += 1.0 / 60;
  }
  bool sharing_ = false;
  double sharedSeconds_ = 0;
};

}  // namespace framework::testing
