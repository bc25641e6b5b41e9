// Replays played back on a framework, with no screen: what the window's
// replay player, the headless one and the replay checker share.
#include <string>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/training/Training.h"

namespace content {

namespace {

// Gives the first reason the replay cannot be played, or nullopt when there is none. Side 1 is
// looked at before side 2, and the training set-up comes last. Nothing is changed here, so callers
// can ask before they touch an engine.
std::optional<ReplayResult> Refusal(const framework::Replay& replay,
                                    const std::vector<framework::FighterDefinitionPtr>& roster) {
  auto find = [&roster](const std::string& name) -> framework::FighterDefinitionPtr {
    for (const auto& f : roster)
      if (f && f->characterName == name) return f;
    return nullptr;
  };
  for (int side : {1, 2}) {
    const framework::ReplaySide& s = replay.sides[static_cast<std::size_t>(side - 1)];
    const auto fighter = find(s.fighter);
    if (!fighter) return ReplayResult{false, "the replay names a fighter this game does not have: " + s.fighter, 0, {}};
    // The costume is an index into the fighter's list, so with three costumes index 3 is already
    // refused.
    if (s.costume >= static_cast<int>(fighter->alternativeCostumes.size()))
      return ReplayResult{false, "the replay names a costume " + s.fighter + " does not have", 0, {}};
  }
  if (replay.training)
    if (const auto why = framework::TrainingRefusal(*replay.training)) return ReplayResult{false, *why, 0, {}};
  return std::nullopt;
}

}  // namespace

std::optional<ReplayResult> ReplayRefusal(const framework::Replay& replay) { return Refusal(replay, FightRoster()); }

// Sets the framework up from the replay's header, begins the fight and hangs a ReplayPlayback on
// holder, without playing a frame. On failure it returns null with the reason in refused. Only a
// refusal by the check at the top leaves the framework untouched; a later failure comes after
// players and options have been set.
ReplayPlayback* StartReplayOn(framework::FightFramework& fw, const framework::Replay& replay,
                              engine::GameObject& holder, ReplayResult& refused) {
  const auto roster = FightRoster();
  auto find = [&roster](const std::string& name) -> framework::FighterDefinitionPtr {
    for (const auto& f : roster)
      if (f && f->characterName == name) return f;
    return nullptr;
  };
  if (const auto no = Refusal(replay, roster)) {
    refused = *no;
    return nullptr;
  }
  // A character list the framework already has is kept; the indices set below still count through
  // the roster read here.
  if (fw.config.versusModeCharacters.empty()) fw.config.versusModeCharacters = roster;
  for (int side : {1, 2}) {
    const framework::ReplaySide& s = replay.sides[static_cast<std::size_t>(side - 1)];
    fw.SetPlayer(side, find(s.fighter));
    fw.SetCostumeIndex(side, s.costume);
    fw.SetUseWeapon(side, s.weapon);
    for (std::size_t i = 0; i < roster.size(); ++i)
      if (roster[i]->characterName == s.fighter) fw.SetCharacterIndex(side, static_cast<int>(i));
  }
  // A framework set up without a battle screen skips this, which lets the same code serve playback
  // with no display.
  if (fw.HasScreen(framework::ScreenId::Battle)) fw.ShowScreen(framework::ScreenId::Battle);
  // The match is played by the rules it was recorded with.
  FightOptions options;
  options.roundsToWin = replay.roundsToWin;
  options.roundSeconds = replay.roundSeconds;
  options.introFrames = replay.introFrames;
  options.cpuLevel = static_cast<framework::CpuLevel>(replay.cpuLevel);
  options.seed = replay.seed;
  options.rules = replay.rules;
  // A replay that names no stage leaves the stage FightOptions starts with.
  if (!replay.stage.empty()) options.stage = replay.stage;
  // A side the computer drove decides again as it did; the others take their
  // commands from the recorded keys or buttons.
  const bool buttons = replay.inputs == framework::ReplayInputs::Buttons;
  options.p1Input = replay.sides[0].computer ? framework::FighterInput::Computer : framework::FighterInput::None;
  options.p2Input = replay.sides[1].computer ? framework::FighterInput::Computer : framework::FighterInput::None;
  framework::FightRound* round = BeginFight(fw, options);
  if (!round) {
    refused = {false, "the replay's fight cannot start", 0, {}};
    return nullptr;
  }
  round->recordReplay = false;
  // A training session: training laid over the fight again, as it began.
  if (replay.training) {
    // Training needs a running round to be laid over, so it can only come after BeginFight. A
    // failure here hands its own text on as the refusal.
    std::string error;
    if (!framework::LayTrainingOver(*round, *replay.training, error)) {
      refused = {false, error, 0, {}};
      return nullptr;
    }
  }
  if (buttons) round->SetButtonsBefore(replay.buttonsBefore[0], replay.buttonsBefore[1]);
  // The fighters are reached through the round, so this switch waits until the fight has begun. A
  // computer side is left alone, or it would stop deciding for itself.
  if (buttons)
    for (auto* f : {round->fighter1.get(), round->fighter2.get()})
      if (f->input != framework::FighterInput::Computer) f->input = framework::FighterInput::Network;
  // Put back after the fight has begun and before the first frame, so the frames run from the
  // clock the recording started with.
  fw.RestoreFightClock(replay.clockBefore);
  // The replay's frames are the only ones: neither the round nor the
  // framework's clocks step by themselves while it plays in a running engine.
  fw.externalSynchronizedClock = true;
  round->SetEnabled(false);
  auto& playback = holder.AddComponent<ReplayPlayback>();
  // The playback keeps its own copy, so the caller's replay may go away and AppendFrames can
  // lengthen this one without touching it.
  playback.replay_ = replay;
  playback.round_ = engine::Ref<framework::FightRound>(*round);
  return &playback;
}

// Adds the side number only when both sides play the same fighter, where the name alone would not
// tell them apart: "Vela (side 2)". Any side other than 2 is taken as side 1.
std::string ReplaySideName(const framework::Replay& replay, int side) {
  const std::string& name = replay.sides[side == 2 ? 1 : 0].fighter;
  return replay.sides[0].fighter == replay.sides[1].fighter ? name + " (side " + std::to_string(side == 2 ? 2 : 1) + ")"
                                                            : name;
}

// Adds later frames to the replay being played; first is the index of the frame at the start of
// both spans. Overlap is fine: with 100 frames held and first at 90, entries 0 to 9 are skipped
// and adding starts at entry 10. With first at 101 there would be a gap, so nothing is added and
// false comes back. True means only that there was no gap, as the spans may hold nothing new or
// the replay may be at kMaxFrames.
bool ReplayPlayback::AppendFrames(std::size_t first, std::span<const std::uint16_t> side1,
                                  std::span<const std::uint16_t> side2) {
  std::vector<std::array<std::uint16_t, 2>>& frames = replay_.frames;
  if (first > frames.size()) return false;
  for (std::size_t i = frames.size() - first; i < side1.size() && i < side2.size(); ++i)
    if (frames.size() < framework::Replay::kMaxFrames) frames.push_back({side1[i], side2[i]});
  return true;
}

// Gives 0 when the round is gone.
std::uint32_t ReplayPlayback::StateChecksum() const {
  const framework::FightRound* round = round_.get();
  return round ? round->StateChecksum() : 0;
}

// Plays at most one frame a call and returns true while the caller should go on. False means that
// a result is set, or that a live replay has run out of frames for now; in that case result_ stays
// empty and a later call goes on once AppendFrames has brought more.
bool ReplayPlayback::PlayFrame() {
  if (result_) return false;
  if (live && next_ >= replay_.frames.size()) return false;  // the next frame is not confirmed yet
  framework::FightRound* round = round_.get();
  if (!round) {
    result_ = ReplayResult{false, "the replay's fight is gone", next_, {}};
    return false;
  }
  // A replay without frames that is not live passes over this block and gets its verdict on the
  // first call.
  if (next_ < replay_.frames.size()) {
    const std::size_t i = next_++;
    round->PlayReplayFrame(replay_.inputs, replay_.frames[i][0], replay_.frames[i][1]);
    // Hashes are used up in stored order, one cursor moving along them, so they must be sorted by
    // frame. Their numbers count from 1: the hash for frame 60 is compared after index 59 has been
    // played.
    if (nextHash_ < replay_.hashes.size() && replay_.hashes[nextHash_].first == i + 1) {
      const std::uint32_t now = round->StateChecksum();
      if (now != replay_.hashes[nextHash_].second) {
        // The first difference ends the playback, since every later frame would build on a state
        // that is already wrong.
        result_ =
            ReplayResult{false,
                         "the replay's state differs at frame " + std::to_string(i + 1) + " (stored " +
                             std::to_string(replay_.hashes[nextHash_].second) + ", played " + std::to_string(now) + ")",
                         i + 1,
                         {}};
        log().Error(result_->message);
        return false;
      }
      ++nextHash_;
    }
    // After the last frame control falls through to the verdict in the same call. A live replay
    // returns true instead, as more frames may follow.
    if (next_ < replay_.frames.size() || live) return true;
  }
  const int winner = round->winner();
  const bool over = round->state() == framework::RoundState::FightOver;
  // A training session has no end to reach.
  const std::string left = replay_.training ? "a training session" : "the fight was left before its end";
  // Goes into the message with the bare fighter name, while outcome below uses ReplaySideName and
  // so stays clear when both sides play the same fighter.
  const std::string end = over ? (winner == 0 ? std::string("a draw")
                                              : replay_.sides[static_cast<std::size_t>(winner - 1)].fighter + " wins")
                               : left;
  const std::string outcome =
      over ? (winner == 0 ? std::string("a draw") : ReplaySideName(replay_, winner) + " won") : left;
  // A replay without a stored hash (shorter than the hash interval, or saved
  // without them) plays, but nothing says it played as the fight went.
  const std::string checked = replay_.hashes.empty()
                                  ? std::string("unverified, as it holds no stored hash")
                                  : "all " + std::to_string(replay_.hashes.size()) + " stored hashes agree";
  // The ok flag says that no compared hash differed. It is also true for a fight left early and
  // for a replay without hashes, so the message has to tell these apart.
  result_ = ReplayResult{
      true, "the replay played " + std::to_string(replay_.frames.size()) + " frames; " + checked + "; " + end,
      replay_.frames.size(), outcome};
  log().Info(result_->message);
  return false;
}

void ReplayPlayback::Inspect(engine::Inspector& in) const {
  in("framesPlayed", static_cast<std::int64_t>(next_));
  in("frames", static_cast<std::int64_t>(replay_.frames.size()));
  in("finished", result_.has_value());
  // Also false while the replay is still running, so read it together with finished.
  in("ok", result_ && result_->ok);
}

// Plays the whole replay at once and returns its verdict. The check comes before CreateScene, so a
// replay refused there leaves no scene behind.
ReplayResult CheckReplay(engine::Engine& engine, const framework::Replay& replay) {
  if (const auto no = ReplayRefusal(replay)) return *no;
  engine::Scene& scene = engine.CreateScene("replay check");
  auto& root = scene.CreateObject(framework::FightFramework::kObjectName);
  auto& fw = root.AddComponent<framework::FightFramework>();
  ReplayResult refused;
  ReplayPlayback* playback = StartReplayOn(fw, replay, root, refused);
  if (!playback) return refused;
  while (playback->PlayFrame()) {
  }
  // There is a result to read because PlayFrame stops without one only for a live playback.
  return *playback->result();
}

}  // namespace content
