/*
 * Answers who is connected and which side is local by searching the scene afresh at each call, and
 * starts or leaves a network match. StartNetworkGame begins the session and installs the handler
 * that brings the framework back out of the game when the other player leaves.
 */
#include "framework/netcode/NetworkGame.h"

#include "engine/GameObject.h"
#include "engine/Log.h"

namespace framework {

// The first enabled backend in root order wins, whether or not it is connected.
MultiplayerBackend* ActiveBackend(const engine::Scene& scene) {
  for (engine::GameObject* root : scene.roots())
    for (auto* b : root->GetComponentsInChildren<MultiplayerBackend>())
      if (b->enabled()) return b;
  return nullptr;
}

NetcodeSession* FindNetcodeSession(const engine::Scene& scene) { return scene.FindComponent<NetcodeSession>(); }

// A host still waiting alone has no connections, so this is not yet a network game.
bool IsNetworkGame(const engine::Scene& scene) {
  const MultiplayerBackend* b = ActiveBackend(scene);
  return b && b->IsConnected() && b->Connections() > 0;
}

// A running session decides. Before that the backend's role does: 1 for the server, 2 for a
// client, 0 without a connection.
int LocalPlayer(const engine::Scene& scene) {
  if (const NetcodeSession* s = FindNetcodeSession(scene); s && s->running()) return s->localPlayer();
  const MultiplayerBackend* b = ActiveBackend(scene);
  if (!b || !b->IsConnected()) return 0;
  return b->IsServer() ? 1 : 2;
}

void LeaveMatch(MultiplayerBackend& backend) {
  if (backend.IsServer())
    backend.DestroyMatch();
  else if (backend.IsClient())
    backend.DisconnectFromMatch();
}

void StartNetworkGame(FightFramework& framework, MultiplayerBackend& backend, NetcodeSession& session) {
  framework.gameMode = GameMode::NetworkGame;
  // The server takes side 1, the same rule as in LocalPlayer, so the two peers get different
  // sides.
  session.Begin(backend, framework, backend.IsServer() ? 1 : 2);
  engine::Ref<FightFramework> fw(framework);
  engine::Ref<MultiplayerBackend> link(backend);
  engine::Ref<NetcodeSession> netcode(session);
  backend.playerLeftHandler = [fw, link, netcode](const PeerRecord& player) {
    if (auto* s = netcode.get()) s->Reset();
    auto* b = link.get();
    if (b) b->playerLeftHandler = nullptr;
    // While the framework is closing there is no game left to end; it leaves
    // the match itself on its way out.
    auto* f = fw.get();
    if (!f) return;
    if (b) LeaveMatch(*b);
    f->log().Info("FightFramework: " + player.ToString() + " left the match");
    f->gameMode = GameMode::None;
    if (f->HasScreen(ScreenId::ConnectionLost))
      f->ShowScreen(ScreenId::ConnectionLost);
    else if (f->HasScreen(ScreenId::MainMenu))
      f->ShowScreen(ScreenId::MainMenu);
  };
  framework.ShowScreen(ScreenId::CharacterSelection);
}

}  // namespace framework
