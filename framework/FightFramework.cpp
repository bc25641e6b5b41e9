/*
 * Drives a fighting game's screens, sounds, delayed actions and spawned fight objects from the
 * engine's fixed steps and updates. A fixed step gathers key presses and, unless
 * externalSynchronizedClock is set, advances the synchronized clock, the screen and the fight
 * clock, in that order. Spawned objects sit in a fixed set of slots, and the fight frame decides
 * which are active. For a rollback, SaveSpawned records the slots, RestoreSpawned goes back to a
 * record, SpawnFightObject hands the same objects out again as the frames are replayed, and
 * EndSpawnedResimulation drops those nobody asked for.
 */
#include "framework/FightFramework.h"

#include <algorithm>
#include <array>

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/BattleDisplay.h"
#include "ui/UI.h"

namespace framework {

std::string_view EnumName(GameMode mode) {
  switch (mode) {
    case GameMode::None: return "None";
    case GameMode::StoryMode: return "StoryMode";
    case GameMode::VersusMode: return "VersusMode";
    case GameMode::TrainingRoom: return "TrainingRoom";
    case GameMode::NetworkGame: return "NetworkGame";
    case GameMode::ChallengeMode: return "ChallengeMode";
  }
  // Reached by a value that none of the cases names, such as one cast from a number.
  return "None";
}

std::string_view EnumName(VersusPlayers players) {
  switch (players) {
    case VersusPlayers::TwoPlayers: return "TwoPlayers";
    case VersusPlayers::AgainstComputer: return "AgainstComputer";
    case VersusPlayers::ComputerAgainstComputer: return "ComputerAgainstComputer";
  }
  return "TwoPlayers";
}

std::string_view EnumName(ScreenId id) {
  switch (id) {
    case ScreenId::None: return "None";
    case ScreenId::MainMenu: return "MainMenu";
    case ScreenId::CharacterSelection: return "CharacterSelection";
    case ScreenId::StageSelection: return "StageSelection";
    case ScreenId::StoryModeIntro: return "StoryModeIntro";
    case ScreenId::VersusMode: return "VersusMode";
    case ScreenId::NetworkGame: return "NetworkGame";
    case ScreenId::ConnectionLost: return "ConnectionLost";
    case ScreenId::Leaderboard: return "Leaderboard";
    case ScreenId::Shop: return "Shop";
    case ScreenId::Options: return "Options";
    case ScreenId::Credits: return "Credits";
    case ScreenId::SearchMatch: return "SearchMatch";
    case ScreenId::Loading: return "Loading";
    case ScreenId::Battle: return "Battle";
    case ScreenId::Replays: return "Replays";
    case ScreenId::Watch: return "Watch";
  }
  return "None";
}

namespace {
// Every key the framework's menus and fights may read.
constexpr std::array<std::string_view, 45> kKeys = {
    "left", "right", "up", "down", "space", "return", "escape", "a", "b", "c", "d", "e", "f", "g",   "h",
    "i",    "j",     "k",  "l",    "m",     "n",      "o",      "p", "q", "r", "s", "t", "u", "v",   "w",
    "x",    "y",     "z",  "0",    "1",     "2",      "3",      "4", "5", "6", "7", "8", "9", "tab", "backspace"};

// KeysDown shifts a 64-bit one by the key's index, and a shift by 64 or more would be undefined.
static_assert(kKeys.size() <= 64, "every key the framework reads has a bit of its own");

// The keys that went down in this frame, one bit per key of kKeys.
std::uint64_t KeysDown(const engine::InputMapping& input) {
  std::uint64_t keys = 0;
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (input.GetKeyDown(kKeys[i])) keys |= std::uint64_t{1} << i;
  return keys;
}
}  // namespace

FightFramework* FightFramework::Find(const engine::Scene& scene) { return scene.FindComponent<FightFramework>(); }

// The buttons the menu navigation walks, in its order.
ui::Button* FightFramework::menuCursorButton() const {
  auto* screen = currentScreen();
  if (!screen || !screen->usesMenuNavigation()) return nullptr;
  std::vector<ui::Button*> buttons;
  // The same filter and order as in DefaultNavigationSystem, so that the cursor means the same
  // button in both.
  for (auto* b : screen->gameObject().GetComponentsInChildren<ui::Button>())
    if (b->IsInteractable()) buttons.push_back(b);
  if (buttons.empty()) return nullptr;
  // Buttons may have gone since the cursor was last moved: with the cursor at 4 and three buttons
  // left, this gives index 2.
  const int at = std::clamp(screen->cursor(), 0, static_cast<int>(buttons.size()) - 1);
  return buttons[static_cast<std::size_t>(at)];
}

// Here and in the accessors below, any number other than 1 means the second player.
void FightFramework::SetPlayer(int player, FighterDefinitionPtr fighter) {
  (player == 1 ? config.player1 : config.player2) = std::move(fighter);
}
FighterDefinitionPtr FightFramework::GetPlayer(int player) const {
  return player == 1 ? config.player1 : config.player2;
}
void FightFramework::SetUseWeapon(int player, bool use) {
  (player == 1 ? config.p1UseWeapon : config.p2UseWeapon) = use;
}
bool FightFramework::GetUseWeapon(int player) const { return player == 1 ? config.p1UseWeapon : config.p2UseWeapon; }
void FightFramework::SetCostumeIndex(int player, int index) { (player == 1 ? p1CostumeIndex : p2CostumeIndex) = index; }
int FightFramework::GetCostumeIndex(int player) const { return player == 1 ? p1CostumeIndex : p2CostumeIndex; }
void FightFramework::SetCharacterIndex(int player, int index) {
  (player == 1 ? p1CharacterIndex : p2CharacterIndex) = index;
}
int FightFramework::GetCharacterIndex(int player) const { return player == 1 ? p1CharacterIndex : p2CharacterIndex; }

// An id without a template leaves the current screen as it is. Otherwise listeners hear of the
// change while the old screen is still the current one, and the new screen is already recorded as
// current when its OnShow runs.
bool FightFramework::ShowScreen(ScreenId id) {
  auto it = screens.find(id);
  if (it == screens.end() || !it->second) {
    log().Warning("FightFramework: no " + std::string(EnumName(id)) + " screen is configured");
    return false;
  }
  OnScreenChanging.Raise(id);
  if (FrameworkScreen* old = currentScreen_.get()) {
    old->OnHide();
    // Out of sight at once; gone at the end of the frame.
    old->gameObject().SetActive(false);
    scene().Destroy(old->gameObject());
  }
  engine::Transform* parent = canvas ? canvas.get() : &transform();
  FrameworkScreen& made = scene().Instantiate(it->second, parent);
  currentScreen_ = made;
  currentScreenId_ = id;
  made.OnShow();
  return true;
}

// Only raises an event; the listeners do the playing.
void FightFramework::PlaySound(const AudioClipPtr& clip) {
  if (!clip || !config.soundfx) return;
  OnSoundPlayed.Raise(*clip);
}

void FightFramework::PlayMusic(const AudioClipPtr& clip) {
  // With music off this returns before music_ is touched, so the clip remembered earlier stays.
  if (!clip || !config.music) return;
  music_ = clip;
  OnMusicPlayed.Raise(*clip);
}

// Forgets the clip without raising an event.
void FightFramework::StopMusic() { music_.reset(); }

void FightFramework::DelayLocalAction(std::function<void()> action, double seconds) {
  localActions_.push_back({engine().time().time() + seconds, std::move(action)});
}

void FightFramework::DelaySynchronizedAction(std::function<void()> action, Fix64 seconds) {
  // The delay becomes a frame count with the fps of this moment, and a negative one counts as
  // none. At 50 fps, 2 s asked for on frame 100 falls due on frame 200.
  const std::int64_t frames = std::max<std::int64_t>(0, seconds.ToFrames(config.fps));
  syncActions_.push_back({syncFrame_ + frames, std::move(action)});
}

void FightFramework::AdvanceSynchronizedClock() {
  ++syncFrame_;
  // Actions added by an action wait for a later frame, even with no delay.
  std::vector<std::function<void()>> due;
  // Due actions leave the list before the first one runs, because an action may add to
  // syncActions_ while it runs. They run in the order they were added, not by their due frame.
  std::erase_if(syncActions_, [&](SyncAction& a) {
    if (a.frame > syncFrame_) return false;
    due.push_back(std::move(a.action));
    return true;
  });
  for (auto& action : due) action();
}

void FightFramework::ScreenFixedUpdate() {
  if (!externalSynchronizedClock) {
    if (FrameworkScreen* s = currentScreen_.get(); s && s->isActiveAndEnabled()) s->DoFixedUpdate();
    return;
  }
  // A lockstep frame: the screen reads every press since the previous one,
  // and the next frame (even one made up in the same step) starts afresh.
  inLockstepScreenStep_ = true;
  if (FrameworkScreen* s = currentScreen_.get(); s && s->isActiveAndEnabled()) s->DoFixedUpdate();
  inLockstepScreenStep_ = false;
  // Cleared even if no screen was there to read them, so that old presses do not reach a later
  // screen.
  lockstepKeys_ = 0;
}

void FightFramework::RunDueActions() {
  if (localActions_.empty()) return;
  const double now = engine().time().time();
  std::vector<std::function<void()>> due;
  // Taken out first and run afterwards, as in AdvanceSynchronizedClock: an action added by an
  // action waits for the next call, even with no delay.
  std::erase_if(localActions_, [&](LocalAction& a) {
    if (a.due > now) return false;
    due.push_back(std::move(a.action));
    return true;
  });
  for (auto& action : due) action();
}

// In FixedUpdate the flag holds back the fight clock alone; synchronized actions and the screen's
// steps go on. The event is raised on each call, even if the state stays the same.
void FightFramework::PauseGame(bool pause) {
  paused_ = pause;
  OnGamePaused.Raise(pause);
}

engine::GameObject& FightFramework::fightRoot() {
  // Made on first use, and made anew if the earlier root has been destroyed.
  if (!fightRoot_) fightRoot_ = scene().CreateObject("FightRoot");
  return *fightRoot_;
}

void FightFramework::StartFight() {
  fightRunning = true;
  fightFrame_ = 0;
  // This only empties the slots; destroying the objects in them is EndFight's part, so end a
  // running fight before starting another. Serials are not reset and run on from fight to fight.
  for (auto& slot : slots_) slot = Slot{};
  // Allows one overflow warning per fight, while spawnOverflows_ keeps counting across fights.
  overflowLogged_ = false;
  fightRoot();
}

void FightFramework::EndFight() {
  fightRunning = false;
  for (auto& slot : slots_) {
    if (auto* o = slot.object.get()) scene().Destroy(*o);
    slot = Slot{};
  }
}

void FightFramework::Release(Slot& slot) {
  if (engine::GameObject* o = slot.object.get()) {
    // Out of sight at once; gone at the end of the frame.
    o->SetActive(false);
    scene().Destroy(*o);
  }
  // An empty slot has serial 0, which is how FreeSlot and the loops over the slots recognise it.
  slot = Slot{};
}

// An object that is alive, or ended too recently, is not given up for a new one. If the slots hold
// nothing else the result is null, and the caller has to do without the spawn.
FightFramework::Slot* FightFramework::FreeSlot() {
  for (auto& slot : slots_)
    if (slot.serial == 0) return &slot;
  // Objects ended longer ago than any saved frame reaches back: no rollback
  // can bring them back. Then spawns of frames taken back, which can only
  // come back as the same spawn.
  for (auto& slot : slots_)
    if (slot.destructionFrame && fightFrame_ - *slot.destructionFrame > kEndedObjectKeptFrames && !slot.orphan) {
      Release(slot);
      return &slot;
    }
  for (auto& slot : slots_)
    if (slot.orphan) {
      Release(slot);
      return &slot;
    }
  ++spawnOverflows_;
  if (!overflowLogged_) {
    overflowLogged_ = true;
    log().Warning("FightFramework: more than " + std::to_string(SpawnedState::kMaxObjects) +
                  " spawned fight objects at once; further spawns are left out");
  }
  return nullptr;
}

// The two flags in the result tell the cases apart: true, false for a spawn repeated after a
// rollback; false, true for an ended object used again; both false for a new one. Without a free
// slot the result is an empty Spawn. The repeated spawn is looked for first, so that a replayed
// frame gets the object it had before.
FightFramework::Spawn FightFramework::SpawnFightObject(const engine::ObjectTemplate& tmpl, const SpawnKey& key,
                                                       engine::Transform* parent) {
  const engine::Component* owner = key.owner.get();
  auto sameKey = [&](const Slot& s) {
    return s.serial != 0 && s.simulation && s.kind == key.kind && s.owner.get() == owner;
  };
  // The same spawn as in the frames a rollback took back: that object again.
  for (auto& s : slots_) {
    // For example, an object spawned on frame 120 is missing from the state saved on frame 115.
    // Restoring that state hides it with redoFrame 120, and when frame 120 is replayed, a spawn
    // with the same key gets it back here.
    if (!sameKey(s) || s.redoFrame != fightFrame_ || !s.object) continue;
    s.orphan = false;
    s.creationFrame = fightFrame_;
    // The end it had before the rollback comes back too, until SetDestructionFrame gives it
    // another.
    s.destructionFrame = s.redoDestruction;
    s.redoFrame.reset();
    s.redoDestruction.reset();
    s.object->SetActive(true);
    return {s.object.get(), true, false};
  }
  // An object of the same key whose time is over: active again.
  for (auto& s : slots_) {
    // An object is still alive on its destruction frame, so one that ends on frame 80 can be used
    // again from frame 81.
    if (!sameKey(s) || s.orphan || !s.object || !s.destructionFrame || fightFrame_ <= *s.destructionFrame) continue;
    // The serial stays the same, so a frame saved earlier still finds this slot; RestoreSpawned
    // notices the new use by the changed creationFrame.
    s.creationFrame = fightFrame_;
    s.destructionFrame.reset();
    s.redoFrame.reset();
    s.redoDestruction.reset();
    s.object->SetActive(true);
    return {s.object.get(), false, true};
  }
  Slot* slot = FreeSlot();
  if (!slot) return {};
  engine::GameObject& made = scene().Instantiate(tmpl, parent ? parent : &fightRoot().transform());
  *slot = Slot{};
  // A rollback finds a spawn again by its serial: no two slots share one.
  FG_ASSERT(SerialFree(nextSerial_), "a new spawn's serial is in no other slot");
  slot->serial = nextSerial_++;
  // When the counter wraps it skips 0, the mark of an empty slot.
  if (nextSerial_ == 0) nextSerial_ = 1;
  slot->object = made;
  slot->creationFrame = fightFrame_;
  slot->simulation = true;
  slot->owner = key.owner;
  slot->kind = key.kind;
  return {&made, false, false};
}

// Adding an object that already has a slot changes nothing and returns true; false means that no
// slot was free. Unlike SpawnFightObject, this leaves the slot's simulation, owner and kind at
// their defaults.
bool FightFramework::AddSpawnedObject(engine::GameObject& object) {
  for (const auto& s : slots_)
    if (s.serial != 0 && s.object.get() == &object) return true;
  Slot* slot = FreeSlot();
  if (!slot) return false;
  *slot = Slot{};
  FG_ASSERT(SerialFree(nextSerial_), "a new spawn's serial is in no other slot");
  slot->serial = nextSerial_++;
  if (nextSerial_ == 0) nextSerial_ = 1;
  slot->object = object;
  slot->creationFrame = fightFrame_;
  return true;
}

// Only notes the frame; UpdateSpawnedObjects switches the object off once the clock has passed it.
// An object without a slot is ignored.
void FightFramework::SetDestructionFrame(engine::GameObject& object, std::int64_t frame) {
  for (auto& s : slots_)
    if (s.serial != 0 && s.object.get() == &object) {
      s.destructionFrame = frame;
      return;
    }
}

std::vector<FightFramework::SpawnedObject> FightFramework::spawnedObjects() const {
  std::vector<const Slot*> live;
  for (const auto& s : slots_)
    if (s.serial != 0 && !s.orphan && s.object) live.push_back(&s);
  // Slots are refilled in any order, so their position says nothing about age. Serials follow the
  // order in which the objects were first made, until the counter wraps.
  std::sort(live.begin(), live.end(), [](const Slot* a, const Slot* b) { return a->serial < b->serial; });
  std::vector<SpawnedObject> out;
  for (const Slot* s : live) out.push_back({s->object, s->creationFrame, s->destructionFrame});
  return out;
}

bool FightFramework::SerialFree(std::uint32_t serial) const {
  return std::none_of(slots_.begin(), slots_.end(), [serial](const Slot& s) { return s.serial == serial; });
}

void FightFramework::SaveSpawned(SpawnedState& out) const {
  out.count = 0;
  for (const auto& s : slots_) {
    // Slots without the simulation mark stay out of the record, and RestoreSpawned passes over
    // them in the same way.
    if (s.serial == 0 || !s.simulation || s.orphan || !s.object) continue;
    FG_ASSERT(out.count < out.records.size(), "a saved frame has a record for every spawn slot");
    SpawnedRecord& r = out.records[out.count++];
    r.serial = s.serial;
    r.kind = s.kind;
    r.creationFrame = s.creationFrame;
    r.ends = s.destructionFrame.has_value();
    // An object without an end stores 0, because HashSpawned hashes this field whether or not ends
    // is set, and peers must agree on it.
    r.destructionFrame = s.destructionFrame.value_or(0);
  }
}

// Sets the slots but not the fight clock, which is RestoreFightClock's part. Both refresh the
// objects' active state with the frame that is current at that moment. The walk goes over the
// slots, so it brings back objects that are still held and makes no new ones.
void FightFramework::RestoreSpawned(const SpawnedState& in) {
  FG_ASSERT(in.count <= in.records.size(), "a saved frame holds no more spawned objects than there are slots");
  // Keeps the search inside the array whatever the count says.
  const std::size_t n = std::min<std::size_t>(in.count, in.records.size());
  for (auto& s : slots_) {
    if (s.serial == 0 || !s.simulation) continue;
    const SpawnedRecord* saved = nullptr;
    for (std::size_t i = 0; i < n && !saved; ++i)
      if (in.records[i].serial == s.serial) saved = &in.records[i];
    if (!saved) {
      // Spawned after the saved frame: it waits, out of sight, to be spawned again.
      if (!s.orphan) {
        // An object already waiting keeps the frames noted by the earlier rollback.
        s.redoFrame = s.creationFrame;
        s.redoDestruction = s.destructionFrame;
      }
      s.orphan = true;
      if (engine::GameObject* o = s.object.get()) o->SetActive(false);
      continue;
    }
    const std::optional<std::int64_t> savedEnd =
        saved->ends ? std::optional<std::int64_t>(saved->destructionFrame) : std::nullopt;
    // Spawned again after the saved frame (an ended object taken again): that
    // spawn may come again too.
    if (s.orphan || s.creationFrame != saved->creationFrame) {
      // For example, an object lives on frames 40 to 80 and is used again on frame 120. Restoring
      // frame 100 notes 120 as the frame to repeat, then puts 40 and 80 back below.
      s.redoFrame = s.creationFrame;
      s.redoDestruction = s.destructionFrame;
    } else {
      s.redoFrame.reset();
      s.redoDestruction.reset();
    }
    s.orphan = false;
    s.creationFrame = saved->creationFrame;
    s.destructionFrame = savedEnd;
  }
  UpdateSpawnedObjects();
}

// Call this when the frames taken back have all been replayed. An object still waiting then was
// not spawned this time and is removed; the others lose their redo marks, which only have meaning
// during a replay.
void FightFramework::EndSpawnedResimulation() {
  for (auto& s : slots_) {
    if (s.serial == 0) continue;
    if (s.orphan) {
      Release(s);
      continue;
    }
    s.redoFrame.reset();
    s.redoDestruction.reset();
  }
}

void FightFramework::HashSpawned(StateHash& hash, const SpawnedState& state, std::int64_t fightFrame) {
  // Summed, so that the order of the slots does not count; ended objects do
  // not count either, since one peer may have taken one again where the
  // other made it anew.
  std::uint32_t sum = 0, live = 0;
  const std::size_t n = std::min<std::size_t>(state.count, state.records.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SpawnedRecord& r = state.records[i];
    // An object still counts on its last frame: with an end on frame 200 it is left out from frame
    // 201.
    if (r.ends && r.destructionFrame < fightFrame) continue;
    // The serial stays out of the hash, since a peer that used an object again and one that made a
    // new one have different serials for it.
    StateHash one;
    one.Int(r.kind);
    one.Int(r.creationFrame);
    one.Bool(r.ends);
    one.Int(r.destructionFrame);
    sum += one.value;
    ++live;
  }
  hash.Int(live);
  hash.Int(sum);
}

void FightFramework::UpdateSpawnedObjects() {
  // By index: activating an object wakes its components, which may spawn
  // more (the slots fill) or end the fight (the slots empty).
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.serial == 0 || s.orphan) continue;
    engine::GameObject* o = s.object.get();
    if (!o) {
      s = Slot{};  // removed with the fight's objects
      continue;
    }
    // Both ends are included: created on 40 and ending on 80, the object is active on frames 40 to
    // 80. After a rollback to frame 39 it is inactive again.
    const bool alive = fightFrame_ >= s.creationFrame && (!s.destructionFrame || fightFrame_ <= *s.destructionFrame);
    o->SetActive(alive);  // s may be cleared from here on
  }
}

bool FightFramework::ButtonDown(std::string_view key) const {
  const std::uint64_t keys = inLockstepScreenStep_ ? lockstepKeys_ : stepKeys_;
  const auto it = std::find(kKeys.begin(), kKeys.end(), key);
  // A key missing from kKeys has no bit and reads as not pressed, so a new key must be added there
  // first.
  return it != kKeys.end() && ((keys >> (it - kKeys.begin())) & 1u) != 0;
}

void FightFramework::FixedUpdate() {
  const std::int64_t frame = engine().time().frameCount();
  const auto& input = engine().inputMapping();
  // One rendered frame may hold several fixed steps, and GetKeyDown says the same in each of them.
  // The first step takes the presses, along with those latched by Update, and the later ones get
  // none, so that one press does not move a cursor twice.
  if (lastStepFrame_ != frame) {
    stepKeys_ = latchedKeys_ | KeysDown(input);
    latchedKeys_ = 0;
    lastStepFrame_ = frame;
  } else {
    stepKeys_ = 0;
  }
  // While the session holds the clock, presses wait for the next lockstep
  // frame: steps in which the lockstep waits run no screen step.
  if (externalSynchronizedClock)
    lockstepKeys_ |= stepKeys_;
  else
    lockstepKeys_ = 0;
  if (!externalSynchronizedClock) {
    // Delayed actions run before the screen's step, so the screen already sees what they changed.
    AdvanceSynchronizedClock();
    ScreenFixedUpdate();
    // A paused local fight's clock stands still with it.
    if (!paused_) AdvanceFightClock();
  }
}

void FightFramework::RestoreFightClock(std::int64_t frame) {
  // If the clock already stands at this frame, the objects are not refreshed either.
  if (!fightRunning || frame == fightFrame_) return;
  fightFrame_ = frame;
  UpdateSpawnedObjects();
}

void FightFramework::AdvanceFightClock() {
  if (!fightRunning) return;
  ++fightFrame_;
  UpdateSpawnedObjects();
}

void FightFramework::Update() {
  // No fixed step has run in this rendered frame, so its presses are latched for the next one. For
  // example, a key that goes down in frame 10 without a step is read by the first step of frame
  // 11; otherwise it would be lost.
  if (lastStepFrame_ != engine().time().frameCount()) latchedKeys_ |= KeysDown(engine().inputMapping());
  RunDueActions();
}

void FightFramework::Inspect(engine::Inspector& in) const {
  in("gameMode", gameMode);
  in("versusPlayers", versusPlayers);
  in("currentScreen", currentScreenId_);
  in("p1CharacterIndex", p1CharacterIndex);
  in("p2CharacterIndex", p2CharacterIndex);
  in("p1CostumeIndex", p1CostumeIndex);
  in("p2CostumeIndex", p2CostumeIndex);
  in("player1", config.player1);
  in("player2", config.player2);
  in("p1UseWeapon", config.p1UseWeapon);
  in("p2UseWeapon", config.p2UseWeapon);
  in("synchronizedFrame", syncFrame_);
  in("fightFrame", fightFrame_);
  // Counts by the same test as spawnedObjects, so ended objects that still hold a slot are
  // included.
  in("spawnedObjects", static_cast<std::int64_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) {
       return s.serial != 0 && !s.orphan && s.object;
     })));
  in("spawnOverflows", spawnOverflows_);
  in("isPaused", paused_);
}

FightFramework& FrameworkScreen::fightFramework() const {
  auto* f = FightFramework::Find(scene());
  if (!f) std::terminate();  // a screen only exists under the framework
  return *f;
}

void FrameworkScreen::Inspect(engine::Inspector& in) const { in("visible", visibleScreen_); }

void FrameworkScreen::DefaultNavigationSystem(const AudioClipPtr& moveCursorSound, const AudioClipPtr& confirmSound,
                                              const AudioClipPtr& cancelSound,
                                              const std::function<void()>& cancelAction) {
  FightFramework& f = fightFramework();
  menuNavigation_ = true;
  std::vector<ui::Button*> buttons;
  for (auto* b : gameObject().GetComponentsInChildren<ui::Button>())
    if (b->IsInteractable()) buttons.push_back(b);
  const int count = static_cast<int>(buttons.size());
  if (count > 0) {
    // The set of usable buttons is gathered anew on each call and may have shrunk since the last
    // one.
    cursor_ = std::clamp(cursor_, 0, count - 1);
    if (f.ButtonDown("up") || f.ButtonDown("left")) {
      // Adding count - 1 steps back without a negative remainder: from button 0 of 4, (0 + 3) % 4
      // gives 3, the last one.
      cursor_ = (cursor_ + count - 1) % count;
      f.PlaySound(moveCursorSound);
    } else if (f.ButtonDown("down") || f.ButtonDown("right")) {
      cursor_ = (cursor_ + 1) % count;
      f.PlaySound(moveCursorSound);
    }
    if (f.ButtonDown("return") || f.ButtonDown("z")) {
      f.PlaySound(confirmSound);
      buttons[static_cast<std::size_t>(cursor_)]->Click();
      // Leaves at once, since the click may have changed the screen, and so that a cancel pressed
      // in the same step does not run as well.
      return;
    }
  }
  // Outside the check for buttons, so a screen with none can still be left.
  if (f.ButtonDown("escape") || f.ButtonDown("x")) {
    f.PlaySound(cancelSound);
    if (cancelAction) cancelAction();
  }
}

void BattleDisplay::ShowAlert(const std::string& leftValue, const std::string& rightValue, int player) {
  // Any number other than 1 or 2 goes to the main rows, unlike the accessors above, where it means
  // the second player.
  Row& left = player == 1 ? p1LeftRow : player == 2 ? p2LeftRow : mainLeftRow;
  Row& right = player == 1 ? p1RightRow : player == 2 ? p2RightRow : mainRightRow;
  SetSpriteValues(left, leftValue, right, rightValue, player);
}

void BattleDisplay::Inspect(engine::Inspector& in) const {
  auto rowText = [](const Row& row) {
    std::vector<std::string> out;
    // A missing image or picture gives a dash, so the other entries keep their place in the row.
    for (const auto& img : row) out.push_back(img && img->picture ? img->picture->name : std::string("-"));
    return out;
  };
  in("mainLeftRow", rowText(mainLeftRow));
  in("mainRightRow", rowText(mainRightRow));
  in("p1LeftRow", rowText(p1LeftRow));
  in("p1RightRow", rowText(p1RightRow));
  in("p2LeftRow", rowText(p2LeftRow));
  in("p2RightRow", rowText(p2RightRow));
}

}  // namespace framework
