#pragma once
// Training: the same fight with no timer and no rounds, laid over the round
// as its step hook. Side 2 is the dummy, set to stand, crouch, walk, let the
// computer play or play back what the player recorded; life and clothing
// refill after a pause without hits; a frame meter, both sides' input
// history and the damage figures follow every step. All of it lives in
// TrainingState, so that a rollback, the sync test and a replay of a training
// session see it as the fight's own.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/Ref.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/FightStepHook.h"
#include "framework/training/TrainingState.h"

namespace framework {

class Training : public FightStepHook {
 public:
  engine::Ref<FightRound> round;
  int refillFrames = 50;        // a pause of 1 s without hits refills
  float lowLifeShare = 0.2f;    // "one side at low life" keeps that side at this share
  int messageShowFrames = 150;  // a line on screen stays 3 s

  // Lays training over the round: no time limit, a knock-out stands up
  // again, side 2 as the dummy. Call once, before the first step.
  void Attach(FightRound& fightRound);

  // The actions a key or a menu asks for, one per step in the order asked
  // (the next steps take the rest); past eight waiting, a request is dropped.
  void Request(std::uint8_t action);
  void Set(TrainingSetting setting, int value) { Request(training_action::Setting(setting, value)); }
  int setting(TrainingSetting s) const { return state_.settings[static_cast<std::size_t>(s)]; }
  // Settings that take effect before the first step (the preferences).
  void SetInitial(TrainingSetting setting, int value);
  // A recording loaded from a file before the first step.
  void SetRecording(int slot, const std::vector<std::uint16_t>& frames);
  std::vector<std::uint16_t> Recording(int slot) const;

  const TrainingState& state() const { return state_; }
  // The meter's numbers and cells, as the display draws them.
  std::string_view meterCells(int side) const;
  std::string AdvantageText() const;  // "-4 on block", "+2 on hit", or empty

  // FightStepHook
  void BeforeStep(std::uint8_t action, FighterCommands& side1, FighterCommands& side2) override;
  void AfterStep() override;
  std::uint8_t TakeAction() override;
  bool RoundsEnd() const override { return false; }
  void SaveHook(HookState& out) const override;
  void RestoreHook(const HookState& in) override;
  // The settings and every slot's recording, as the session's replay begins with them.
  std::optional<ReplayTraining> ReplayStart() const override;

  void Inspect(engine::Inspector& in) const override;

 private:
  void Apply(std::uint8_t action, FighterController& player, FighterController& dummy);
  void ApplySettingToFighters();
  void Reset(FighterController& player, FighterController& dummy, std::uint8_t where);
  void Refill(FighterController& fighter, int side);
  FighterCommands DummyCommands(const FighterCommands& fromPlayer, FighterController& dummy,
                                const FighterController& player);
  FighterCommands EscapeThrow(FighterCommands c, const FighterController& dummy);
  void UpdateMeter(const FighterController& f1, const FighterController& f2);
  void UpdateHistory(int side, const FighterCommands& c, int facing);
  void UpdateDamage(const FighterController& f1, const FighterController& f2);
  std::uint32_t Roll(std::uint32_t below);

  TrainingState state_{};
  std::array<std::uint8_t, 8> pending_{};
  std::size_t pendingCount_ = 0;
  std::array<FighterSnapshot, 2> fresh_{};  // both fighters as the first step found them (their whole clothing)
  bool freshTaken_ = false;
  std::array<FighterCommands, 2> stepCommands_{};
  mutable std::array<std::array<char, kMeterCells + 1>, 2> cellText_{};
};

// Why a replay's training cannot be laid over a fight here (settings or
// slots this training does not have, a recording past a slot's length), or none.
std::optional<std::string> TrainingRefusal(const ReplayTraining& start);
// Lays training over a fight begun for a replay, as the session began: on a
// new object "Dummy" of the round's scene, with the replay's settings and
// recordings, before the first frame. Null, with the reason, when refused.
Training* LayTrainingOver(FightRound& round, const ReplayTraining& start, std::string& error);

// A recording as a file: "fightgame-recording 2", then one packed command
// per line. Files of format 1 (from before the throw) still read. Reading
// answers none, with the reason, for anything else.
bool SaveRecordingFile(const std::filesystem::path& path, const std::vector<std::uint16_t>& frames, std::string& error);
std::optional<std::vector<std::uint16_t>> LoadRecordingFile(const std::filesystem::path& path, std::string& error);

}  // namespace framework
