#pragma once
// The framework's network-game helpers: which backend is live, which side the
// local player controls, and starting a network game with the player-left
// handling that ends it.
#include "engine/Scene.h"
#include "framework/FightFramework.h"
#include "framework/netcode/MultiplayerBackend.h"
#include "framework/netcode/NetcodeSession.h"

namespace framework {

// The backend of the current mode: the first enabled one on an active object.
MultiplayerBackend* ActiveBackend(const engine::Scene& scene);
NetcodeSession* FindNetcodeSession(const engine::Scene& scene);

// A network game is live while a backend exists, reports a connection and
// counts at least one other player.
bool IsNetworkGame(const engine::Scene& scene);

// The side the local player controls in a network game: the session's side
// while it runs, else 1 on the match's creator and 2 on the joiner; 0 when
// there is no network game.
int LocalPlayer(const engine::Scene& scene);

// Leaves the match as the role asks: the creator destroys it, the joiner leaves it.
void LeaveMatch(MultiplayerBackend& backend);

// Sets the network-game mode, starts the session (side 1 on the creator,
// side 2 on the joiner) and shows the character selection. When the opponent
// leaves, the session is reset, the match left and the connection-lost screen
// shown (the main menu when none is configured).
void StartNetworkGame(FightFramework& framework, MultiplayerBackend& backend, NetcodeSession& session);

}  // namespace framework
