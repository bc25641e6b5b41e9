#include <algorithm>
#include <fstream>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetcodeSession.h"

// The end of a network game: what both peers keep of it, a lost connection,
// and the checksums that tell when the peers' games parted, with the desync
// report written then.
namespace framework {

void NetcodeSession::EndGame() {
  std::int64_t end = 0;
  if (game_.remoteLeavesAt) {
    // The other side counted only frames we had confirmed too.
    end = std::min(*game_.remoteLeavesAt, confirmedFrame());
  } else {
    // The other side has confirmed these as well, and will have once it hears of them.
    end = std::min(confirmedFrame(), game_.remoteConfirmed);
    game_.leavingAt = end;
    // Not over a connection that is gone: nothing would carry them.
    if (game_.backend && game_.framework && game_.backend->IsConnected())
      for (int k = 0; k < kLeaveCopies; ++k) SendInputs();
    game_.leavingAt.reset();
  }
  log().Info("NetcodeSession: the game ends; both players keep its frames below " + std::to_string(end) +
             (game_.remoteLeavesAt ? " (the other player's word)" : " (this side's word to the other player)"));
  OnGameEnds.Raise(end);
}

void NetcodeSession::SettleEnd() {
  if (!game_.running || game_.endSettled) return;
  game_.endSettled = true;
  // A mismatch found or heard of in this very step is reported still.
  if (game_.mismatch) WriteDesyncReport();
  FlushSpectatorFeed();  // the last confirmed frames reach the spectators too
  EndGame();
}

void NetcodeSession::TimeOut(const std::string& why) {
  FightFramework* fw = game_.framework.get();
  log().Warning("NetcodeSession: " + why + "; leaving the match");
  ForceDisconnection();
  if (!fw) return;
  fw->gameMode = GameMode::None;
  if (fw->HasScreen(ScreenId::ConnectionLost))
    fw->ShowScreen(ScreenId::ConnectionLost);
  else if (fw->HasScreen(ScreenId::MainMenu))
    fw->ShowScreen(ScreenId::MainMenu);
}

void NetcodeSession::CompareChecksum(std::int64_t frame, std::uint32_t remote) {
  if (desynced_) return;
  if (const auto local = game_.localChecks.Find(frame)) {
    if (*local != remote) {
      desynced_ = true;  // stays set: once apart, every later value differs too
      log().Error("NetcodeSession: checksum mismatch after frame " + std::to_string(frame) + ": local " +
                  std::to_string(*local) + ", remote " + std::to_string(remote));
      // With rollback the fight cannot go on apart: the next step reports and
      // ends it, and the other side is told.
      if (game_.rollbackMode) {
        game_.mismatch = Mismatch{frame, *local, remote, true};
        game_.desyncWord = LockstepMessage::Desync{frame, *local};
      }
    } else {
      game_.lastAgreedFrame = std::max(game_.lastAgreedFrame, frame);
    }
    return;
  }
  if (frame > confirmedFrame() && frame <= confirmedFrame() + kLookAhead) game_.remoteChecks.Put(frame, remote);
}

void NetcodeSession::HearDesync(const LockstepMessage::Desync& word) {
  if (desynced_ || !game_.rollbackMode) return;
  desynced_ = true;
  std::optional<std::uint32_t> local;
  if (const std::uint32_t* check = game_.localChecks.Find(word.frame)) local = *check;
  log().Error("NetcodeSession: the other player found the fights apart after frame " + std::to_string(word.frame - 1) +
              " (remote " + std::to_string(word.hash) + ", local " +
              (local ? std::to_string(*local) : "not confirmed yet") + ")");
  game_.mismatch = Mismatch{word.frame, local, word.hash, false};
  // Our hash of it goes back, which tells the other side that we heard.
  if (local) game_.desyncWord = LockstepMessage::Desync{word.frame, *local};
}

std::string NetcodeSession::DesyncReport(const Mismatch& m) {
  const std::int64_t frame = m.frame;
  std::string text = "Desync report\n";
  text += "side: " + std::to_string(game_.localPlayer) + "\n";
  text += std::string("found by: ") + (m.foundHere ? "this side" : "the other side, which told this one") + "\n";
  text += "frame: " + std::to_string(frame) + " (the state after frame " + std::to_string(frame - 1) + ")\n";
  text += "local hash: " + (m.local ? std::to_string(*m.local) : std::string("not confirmed here yet")) +
          "\nremote hash: " + std::to_string(m.remote) + "\n";
  text += "last agreed frame: " + std::to_string(game_.lastAgreedFrame) + "\n";
  text += "inputs since the last agreed frame (frame: side 1 buttons, side 2 buttons):\n";
  for (std::int64_t f =
           std::max<std::int64_t>(game_.lastAgreedFrame - 1, frame - static_cast<std::int64_t>(kHistorySlots));
       f < frame; ++f) {
    if (f < 0) continue;
    const ConfirmedButtons* in = game_.history.Find(f);
    if (!in) continue;
    text += "  " + std::to_string(f) + ": " + std::to_string(in->side1) + ", " + std::to_string(in->side2) + "\n";
  }
  RollbackSimulation* sim = simulation();
  if (!sim) return text + "the fight is gone\n";
  // The fight as it was at that frame, when still saved; then back to now.
  sim->SaveFrame(game_.simFrame);
  const bool then = sim->LoadFrame(frame);
  text += then ? "the fight at frame " + std::to_string(frame) + ":\n"
               : "the fight now (frame " + std::to_string(game_.simFrame) + "; frame " + std::to_string(frame) +
                     " is no longer saved):\n";
  text += sim->DescribeState();
  if (then) sim->LoadFrame(game_.simFrame);
  return text;
}

void NetcodeSession::WriteDesyncReport() {
  const Mismatch m = *game_.mismatch;
  game_.mismatch.reset();
  game_.desyncEndStep = game_.stepsRun + kDesyncLingerSteps;
  const std::string text = DesyncReport(m);
  std::string where = "no data folder to write the report into";
  const auto* settings = engine().Service<NetcodeSettings>();
  if (settings && !settings->reportFolder.empty()) {
    // The name holds numbers only, whatever the other peer sent.
    const auto path = settings->reportFolder / ("desync-frame-" + std::to_string(m.frame) + "-side-" +
                                                std::to_string(game_.localPlayer) + ".txt");
    std::error_code error;
    std::filesystem::create_directories(settings->reportFolder, error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (file) {
      desyncReport_ = path;
      where = "report written to " + path.string();
    } else {
      where = "the report could not be written to " + path.string();
    }
  }
  log().Error("NetcodeSession: the fights parted after frame " + std::to_string(m.frame - 1) + " (local " +
              (m.local ? std::to_string(*m.local) : std::string("not confirmed")) + ", remote " +
              std::to_string(m.remote) + "); " + where);
}

void NetcodeSession::EndOnDesync() { TimeOut(kDesyncText); }

}  // namespace framework
