#pragma once
// The authored fighters and the fight: the roster of fighter definitions,
// and the call that starts a fight on a FightFramework from its chosen
// fighters, costume indexes and weapon flags.
#include <glm/glm.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FighterDefinition.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/MatchRules.h"
#include "framework/fight/MoveDefinition.h"
#include "framework/fight/Replay.h"

namespace content {

// "Vela", "Mirou", "Ombra Lin", "Brisa Kade", in roster order. Each has one
// alternative costume and a weapon.
std::vector<framework::FighterDefinitionPtr> FightRoster();

// A fighter's moves as a round opens with them (its first stance's, then its
// weapon's when its side takes the weapon), from the definitions the fight
// runs: what a move list shows before the fight.
std::vector<framework::MoveDefinition> ListedMoves(const framework::FighterDefinition& fighter, bool withWeapon);

// "Round N" and the call to fight before the fighters may act, in simulation steps.
inline constexpr int kRoundIntroFrames = 60;

struct FightOptions {
  framework::FighterInput p1Input = framework::FighterInput::Keyboard;
  framework::FighterInput p2Input = framework::FighterInput::Computer;
  int roundsToWin = framework::MatchRules{}.roundsToWin;
  int roundSeconds = framework::MatchRules{}.roundSeconds;  // 0: no time limit
  int introFrames = 0;                                      // a player's match has kRoundIntroFrames (OptionsFor)
  framework::CpuLevel cpuLevel = framework::MatchRules{}.cpuLevel;
  std::uint32_t seed = 1;                                  // of the computer's random numbers
  framework::FightRules rules = framework::kCurrentRules;  // a replay's fight plays by its own
  std::string stage = "Temple";
};

// The fight options of a match played by these rules, each round with its opening.
FightOptions OptionsFor(const framework::MatchRules& rules);
// The rules the player chose (the command line or the preferences, as the
// game client installed them as an engine service), or the defaults.
framework::MatchRules ChosenRules(const engine::Engine& engine);

// Builds the fighters of FightConfig's player1 and player2 in the sides'
// costumes (FightFramework's p1CostumeIndex, p2CostumeIndex) with the weapon
// flags p1UseWeapon, p2UseWeapon, and starts the fight. None, with an error
// line, when a side has no fighter.
// The floor, the background and (when the scene has none) the camera of a
// fight, under `parent`; built once, later calls return the same stage.
// Each stage's name is its look: "Temple" (the default for a name it does not know), "Harbor", "Rooftop".
engine::GameObject& BuildFightStage(engine::Scene& scene, engine::Transform* parent,
                                    const std::string& stage = "Temple");

// What a stage looks like: its floor's colours (tiles or planks), its sky and its props' light.
struct StageLook {
  std::string name = "Temple";
  glm::vec3 floorLight{0.59f, 0.54f, 0.48f}, floorDark{0.47f, 0.43f, 0.39f}, grout{0.27f, 0.25f, 0.22f};
  bool planks = false;
  glm::vec3 skyTop{0.10f, 0.12f, 0.30f}, horizon{0.85f, 0.45f, 0.30f};
  glm::vec3 stone{0.45f, 0.42f, 0.40f}, light{1.0f, 0.85f, 0.45f};
};
StageLook StageLookOf(const std::string& name);
// The stage's own name on its object, for automation.
class StageInfo : public engine::Component {
 public:
  std::string stageName;
  void Inspect(engine::Inspector& in) const override;
};

framework::FightRound* BeginFight(framework::FightFramework& framework, const FightOptions& options = {});

// Plays a replay back in a scene of its own in `engine`, frame by frame,
// checking every stored hash. Refused before anything runs when it names a
// fighter or costume this game does not have; stops at the first hash that
// differs, naming the frame.
struct ReplayResult {
  bool ok = false;
  std::string message;  // with the hash check's figures, for the log
  std::size_t framesPlayed = 0;
  // How the fight ended, in a player's words ("Vela won", "a draw"), once played out.
  std::string outcome;
};
// A side's fighter as a player reads it: the name, with the side in a mirror match.
std::string ReplaySideName(const framework::Replay& replay, int side);
ReplayResult PlayReplay(engine::Engine& engine, const framework::Replay& replay);
// The same with nothing but the fight: no battle display, no pictures. The
// replay checker's and a server's check of a match.
ReplayResult CheckReplay(engine::Engine& engine, const framework::Replay& replay);
// Why the replay cannot be played here (a fighter or costume this game does
// not have), or none.
std::optional<ReplayResult> ReplayRefusal(const framework::Replay& replay);

// A replay played one frame per fixed step (in the window, where the player
// watches it), checking each stored hash as it passes. The round does not
// step by itself meanwhile: every frame comes from the replay.
class ReplayPlayback : public engine::Component {
 public:
  // Plays the next frame; false once the replay is over (played out or stopped at a differing hash).
  bool PlayFrame();
  // Set once the replay is over.
  const std::optional<ReplayResult>& result() const { return result_; }
  std::size_t framesPlayed() const { return next_; }
  std::size_t frames() const { return replay_.frames.size(); }
  const framework::Replay& replay() const { return replay_; }
  // Off while something else (the watching player's controls) calls PlayFrame.
  bool autoPlay = true;
  // A match still being played (watched as a spectator): its frames come as
  // they are confirmed, and running out of them waits for more instead of
  // ending the replay. Cleared once no more come; the replay then ends with
  // its last frame.
  bool live = false;
  // Frames first on, both sides' buttons; only the ones that follow what is
  // there are taken (false when a frame is missing in between).
  bool AppendFrames(std::size_t first, std::span<const std::uint16_t> side1, std::span<const std::uint16_t> side2);
  // The fight's state hash now.
  std::uint32_t StateChecksum() const;
  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override {
    if (autoPlay) PlayFrame();
  }

 private:
  friend ReplayPlayback* StartReplayOn(framework::FightFramework&, const framework::Replay&, engine::GameObject&,
                                       ReplayResult&);
  framework::Replay replay_;
  engine::Ref<framework::FightRound> round_;
  std::size_t next_ = 0, nextHash_ = 0;
  std::optional<ReplayResult> result_;
};

// Builds the replay's fight in a new active scene of `engine` and returns its
// playback; null, with the reason in `refused`, when the replay names a
// fighter or costume this game does not have.
ReplayPlayback* StartReplay(engine::Engine& engine, const framework::Replay& replay, ReplayResult& refused);
// The same on a framework that is there already (the main scene's): the
// replay's fighters on its sides, its battle screen shown when it has one,
// and the playback added to `holder`. The round does not record the fight.
ReplayPlayback* StartReplayOn(framework::FightFramework& framework, const framework::Replay& replay,
                              engine::GameObject& holder, ReplayResult& refused);

}  // namespace content
