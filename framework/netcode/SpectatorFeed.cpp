#include "engine/Log.h"
#include "framework/netcode/NetcodeSession.h"

// The spectators' feed: each side tells the service its own buttons of the
// confirmed frames, and the service shows whoever watches the frames both
// sides have told. Only the local side's buttons go out, so the service
// takes neither player's word for the other's.
namespace framework {

void NetcodeSession::BeginSpectatorMatch(const MessageBytes& setup) {
  if (!game_.running) return;
  FlushSpectatorFeed();
  ++game_.spectatorMatch;
  game_.spectatorNext = 0;
  game_.spectatorPendingCount = 0;
  if (MultiplayerBackend* b = game_.backend.get())
    b->BeginMatchForSpectators(game_.localPlayer, game_.spectatorMatch - 1, setup);
}

void NetcodeSession::FeedSpectators(std::int64_t matchFrame, std::uint16_t localButtons) {
  if (!game_.running || game_.spectatorMatch == 0) return;
  // Frames come once each and in order; one that does not follow is a fault of the caller's.
  if (matchFrame != game_.spectatorNext + static_cast<std::int64_t>(game_.spectatorPendingCount)) {
    log().Warning("NetcodeSession: the spectators' feed skipped to frame " + std::to_string(matchFrame) +
                  "; the match is shown to spectators up to there");
    game_.spectatorMatch = 0;
    return;
  }
  game_.spectatorPending[game_.spectatorPendingCount++] = localButtons;
  if (game_.spectatorPendingCount == kSpectatorBatch) FlushSpectatorFeed();
}

void NetcodeSession::FlushSpectatorFeed() {
  if (game_.spectatorMatch == 0 || game_.spectatorPendingCount == 0) return;
  if (MultiplayerBackend* b = game_.backend.get()) {
    b->SendInputsForSpectators(
        game_.localPlayer, game_.spectatorMatch - 1, static_cast<std::uint32_t>(game_.spectatorNext),
        std::span<const std::uint16_t>(game_.spectatorPending.data(), game_.spectatorPendingCount));
  }
  game_.spectatorNext += static_cast<std::int64_t>(game_.spectatorPendingCount);
  game_.spectatorPendingCount = 0;
}

}  // namespace framework
