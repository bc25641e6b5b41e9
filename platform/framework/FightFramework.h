#pragma once
// The one framework object of the main scene: configuration, game mode,
// per-side values, the screen flow, sounds, delayed and synchronized actions,
// the game-paused event and the fight's spawned objects.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Template.h"
#include "framework/FightConfig.h"
#include "framework/FrameworkScreen.h"
#include "framework/Types.h"

namespace framework {

class FightFramework : public engine::Component {
 public:
  static constexpr const char* kObjectName = "FightFramework";
  static FightFramework* Find(const engine::Scene& scene);

  FightConfig config;
  GameMode gameMode = GameMode::None;
  int p1CostumeIndex = -1, p2CostumeIndex = -1;
  int p1CharacterIndex = -1, p2CharacterIndex = -1;

  // Per-side setters and getters (side 1 or 2).
  void SetPlayer(int player, FighterDefinitionPtr fighter);
  void SetPlayer1(FighterDefinitionPtr f) { SetPlayer(1, std::move(f)); }
  void SetPlayer2(FighterDefinitionPtr f) { SetPlayer(2, std::move(f)); }
  FighterDefinitionPtr GetPlayer(int player) const;
  void SetUseWeapon(int player, bool use);
  bool GetUseWeapon(int player) const;
  void SetCostumeIndex(int player, int index);
  int GetCostumeIndex(int player) const;
  void SetCharacterIndex(int player, int index);
  int GetCharacterIndex(int player) const;
  void ClearPlayer(int player) { SetPlayer(player, nullptr); }

  // Screens: each created from its template when shown, destroyed when another is shown.
  std::map<ScreenId, engine::Template<FrameworkScreen>> screens;
  engine::Ref<engine::Transform> canvas;  // where screens are placed; the framework's own object when unset
  bool ShowScreen(ScreenId id);
  FrameworkScreen* currentScreen() const { return currentScreen_.get(); }
  ScreenId currentScreenId() const { return currentScreenId_; }
  bool HasScreen(ScreenId id) const { return screens.count(id) != 0; }
  // Runs just before a screen is shown; the online layer leaves its match here.
  engine::Event<ScreenId> OnScreenChanging;

  // Sound effects and music: nothing plays for a missing clip or when switched off.
  void PlaySound(const AudioClipPtr& clip);
  void PlayMusic(const AudioClipPtr& clip);
  void StopMusic();
  // Stops every sound effect still playing (music goes on).
  void StopSounds() { OnSoundsStopped.Raise(); }
  engine::Event<> OnSoundsStopped;
  const AudioClipPtr& currentMusic() const { return music_; }
  engine::Event<const AudioClip&> OnSoundPlayed;
  engine::Event<const AudioClip&> OnMusicPlayed;

  // Actions after a delay: in game time, or on the synchronized frame clock,
  // which in a network game both peers advance together.
  void DelayLocalAction(std::function<void()> action, double seconds);
  void DelaySynchronizedAction(std::function<void()> action, Fix64 seconds);
  std::int64_t synchronizedFrame() const { return syncFrame_; }
  // The netcode session takes the clock over while it runs a network game.
  bool externalSynchronizedClock = false;
  void AdvanceSynchronizedClock();
  // One simulation step of the current screen (the session calls it in lockstep).
  void ScreenFixedUpdate();

  // The game-paused event.
  engine::Event<bool> OnGamePaused;
  void PauseGame(bool pause);
  bool isPaused() const { return paused_; }

  // The running fight: its root object, frame counter and spawned objects.
  engine::GameObject& fightRoot();
  bool fightRunning = false;
  std::int64_t currentFightFrame() const { return fightFrame_; }
  void StartFight();
  void EndFight();
  // One frame of the running fight's clock: the frame counter and which
  // spawned objects are alive. Once per fixed step, or once per lockstep
  // frame while the netcode session holds the synchronized clock.
  void AdvanceFightClock();
  // Back to a saved frame of the fight's clock (a rollback).
  void RestoreFightClock(std::int64_t frame);
  void AddSpawnedObject(engine::GameObject& object);
  // Sets the frame (absolute, on the fight frame counter) after which the
  // object is kept inactive; objects the framework did not spawn are left alone.
  void SetDestructionFrame(engine::GameObject& object, std::int64_t frame);
  struct SpawnedObject {
    engine::Ref<engine::GameObject> object;
    std::int64_t creationFrame = 0;
    std::optional<std::int64_t> destructionFrame;
  };
  const std::vector<SpawnedObject>& spawnedObjects() const { return spawned_; }

  // Keys pressed since the previous simulation step, so that a press in a
  // frame without a fixed step is not lost. In the screen's step of a
  // lockstep frame (the session holds the clock): keys pressed since the
  // previous lockstep frame, so that a press made while the lockstep waits
  // is not lost either.
  bool ButtonDown(std::string_view key) const;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
  void Update() override;

 private:
  void RunDueActions();
  void UpdateSpawnedObjects();

  engine::Ref<FrameworkScreen> currentScreen_;
  ScreenId currentScreenId_ = ScreenId::None;
  AudioClipPtr music_;
  struct LocalAction {
    double due;
    std::function<void()> action;
  };
  struct SyncAction {
    std::int64_t frame;
    std::function<void()> action;
  };
  std::vector<LocalAction> localActions_;
  std::vector<SyncAction> syncActions_;
  std::int64_t syncFrame_ = 0;
  bool paused_ = false;
  engine::Ref<engine::GameObject> fightRoot_;
  std::int64_t fightFrame_ = 0;
  std::vector<SpawnedObject> spawned_;
  // Keys as bit sets, one bit per key the framework reads: latching a press allocates nothing.
  std::uint64_t latchedKeys_ = 0, stepKeys_ = 0;
  std::int64_t lastStepFrame_ = -1;
  std::uint64_t lockstepKeys_ = 0;  // pressed since the previous lockstep frame
  bool inLockstepScreenStep_ = false;
};

}  // namespace framework
