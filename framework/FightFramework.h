#pragma once
// The one framework object of the main scene: configuration, game mode,
// per-side values, the screen flow, sounds, delayed and synchronized actions,
// the game-paused event and the fight's spawned objects.
#include <array>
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
#include "framework/StateHash.h"
#include "framework/Types.h"
#include "uidraw/MenuNavigation.h"

namespace framework {

// The spawned fight objects as a saved frame holds them: what a rollback
// needs to put them back exactly, in fixed size.
struct SpawnedRecord {
  std::uint32_t serial = 0;  // which spawn of the running fight
  std::uint32_t kind = 0;    // the spawner's own name for it, the same on every peer
  std::int64_t creationFrame = 0;
  std::int64_t destructionFrame = 0;
  bool ends = false;  // false: no destruction frame
  friend bool operator==(const SpawnedRecord&, const SpawnedRecord&) = default;
};
struct SpawnedState {
  static constexpr std::size_t kMaxObjects = 64;
  std::uint32_t count = 0;
  std::array<SpawnedRecord, kMaxObjects> records{};
  // The first `count` records; the rest are left from earlier saves.
  friend bool operator==(const SpawnedState& a, const SpawnedState& b) {
    if (a.count != b.count) return false;
    for (std::size_t i = 0; i < a.count && i < kMaxObjects; ++i)
      if (!(a.records[i] == b.records[i])) return false;
    return true;
  }
};

class FightFramework : public engine::Component, public uidraw::MenuNavigation {
 public:
  static constexpr const char* kObjectName = "FightFramework";
  static FightFramework* Find(const engine::Scene& scene);

  FightConfig config;
  GameMode gameMode = GameMode::None;
  VersusPlayers versusPlayers = VersusPlayers::TwoPlayers;  // in versus mode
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
  // The UI drawer's view of the screens: a shown screen reads the keys itself,
  // and one with the default menu navigation has its cursor on a button.
  bool readsMenuKeys() const override { return currentScreen() != nullptr; }
  ui::Button* menuCursorButton() const override;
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
  // Spawns a fight object of the simulation from a template, under FightRoot
  // unless a parent is given, alive from this frame of the fight's clock on.
  // The key says who spawns it and which of its spawns it is: an ended object
  // of the same key is taken again rather than made anew, and in the frames
  // a rollback simulates again, the same spawn in the same frame as one the
  // rollback took back gets that very object back, untouched (`again`), so
  // that an effect that happens in both timelines is not spawned twice.
  // These objects are saved with the fight's frames and restored exactly;
  // those spawned in frames taken back and not spawned again go when the
  // resimulation ends. At most SpawnedState::kMaxObjects at once: past that a
  // spawn is refused (no object), counted and logged once per fight.
  struct SpawnKey {
    engine::Ref<engine::Component> owner;
    std::uint32_t kind = 0;
  };
  struct Spawn {
    engine::GameObject* object = nullptr;
    bool again = false;   // the same spawn as in the frames taken back: leave it as it is
    bool reused = false;  // an ended object of the same key, active again: start it afresh
  };
  Spawn SpawnFightObject(const engine::ObjectTemplate& tmpl, const SpawnKey& key, engine::Transform* parent = nullptr);
  std::int64_t spawnOverflows() const { return spawnOverflows_; }
  // An ended object is kept at least this many frames, for a rollback to bring it back.
  static constexpr std::int64_t kEndedObjectKeptFrames = 32;
  // Hands the framework an object made elsewhere, kept active between its
  // frames (outside the rollback). False, with a warning, when the list is full.
  bool AddSpawnedObject(engine::GameObject& object);
  // Sets the frame (absolute, on the fight frame counter) after which the
  // object is kept inactive; objects the framework did not spawn are left alone.
  void SetDestructionFrame(engine::GameObject& object, std::int64_t frame);
  struct SpawnedObject {
    engine::Ref<engine::GameObject> object;
    std::int64_t creationFrame = 0;
    std::optional<std::int64_t> destructionFrame;
  };
  // The spawned objects of this timeline, in the order they were spawned.
  std::vector<SpawnedObject> spawnedObjects() const;

  // The simulation's spawned objects in a saved frame; restoring one puts
  // them back as they were then (those spawned since wait, inactive, to be
  // spawned again or to go at the end of the resimulation).
  void SaveSpawned(SpawnedState& out) const;
  void RestoreSpawned(const SpawnedState& in);
  void EndSpawnedResimulation();
  // What the simulation reads of them: the objects not yet ended at the
  // saved frame, in any order (their slots may differ between peers).
  static void HashSpawned(StateHash& hash, const SpawnedState& state, std::int64_t fightFrame);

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
  struct Slot {
    std::uint32_t serial = 0;  // 0: free
    engine::Ref<engine::GameObject> object;
    std::int64_t creationFrame = 0;
    std::optional<std::int64_t> destructionFrame;
    bool simulation = false;  // spawned through SpawnFightObject: part of the rollback
    engine::Ref<engine::Component> owner;
    std::uint32_t kind = 0;
    bool orphan = false;  // spawned in frames a rollback took back
    // Spawned (again) at this frame in the frames taken back, ending then.
    std::optional<std::int64_t> redoFrame, redoDestruction;
  };
  Slot* FreeSlot();
  void Release(Slot& slot);
  bool SerialFree(std::uint32_t serial) const;
  std::array<Slot, SpawnedState::kMaxObjects> slots_{};
  std::uint32_t nextSerial_ = 1;
  std::int64_t spawnOverflows_ = 0;
  bool overflowLogged_ = false;
  // Keys as bit sets, one bit per key the framework reads: latching a press allocates nothing.
  std::uint64_t latchedKeys_ = 0, stepKeys_ = 0;
  std::int64_t lastStepFrame_ = -1;
  std::uint64_t lockstepKeys_ = 0;  // pressed since the previous lockstep frame
  bool inLockstepScreenStep_ = false;
};

}  // namespace framework
