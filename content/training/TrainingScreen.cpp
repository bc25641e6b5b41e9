/*
 * Builds the training display over a running fight and keeps it current. StartTraining creates the
 * Training component, gives it the stored settings and recordings, then builds the screen, meter,
 * menu and overlay and links them through Refs. From then on FixedUpdate reads the keys and saves
 * a recording that has just ended, while Update copies the training's state into cells, texts and
 * panels. NextChoice and SetBoxes serve the menu's callbacks and also write the choice to the
 * preferences, where the next StartTraining finds it. HitBoxOverlay runs its own Update and
 * reaches the fight through the TrainingScreen on the same object.
 */
#include "content/training/TrainingScreen.h"

#include <algorithm>
#include <map>
#include <set>

#include "content/UiElements.h"
#include "content/battle/BattleScreen.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/fight/FighterHitBoxes.h"
#include "services/Preferences.h"

namespace content {

using framework::FramePhase;
using framework::Training;
using framework::TrainingSetting;

namespace {

// Keys the window keeps for itself or the menus use, and the fighters' keys.
const std::set<std::string, std::less<>> kTakenKeys = {
    "f1", "f8", "f9", "f10", "f11", "escape", "return", "tab", "left", "right", "up", "down",  "z",
    "x",  "c",  "v",  "j",   "l",   "a",      "s",      "d",   "f",    "k",     "i",  "space", "h"};
// The keys a training key may be: the engine's keys the framework reads.
const std::set<std::string, std::less<>> kEngineKeys = {"space", "backspace", "b", "e", "g", "h", "m", "n", "o",
                                                        "p",     "q",         "r", "t", "u", "w", "y", "0", "1",
                                                        "2",     "3",         "4", "5", "6", "7", "8", "9"};

// The switch has no default, so a phase added to FramePhase without a case here falls through to
// the white at the end.
glm::vec4 PhaseColor(FramePhase phase) {
  switch (phase) {
    case FramePhase::Free: return {0.22f, 0.22f, 0.24f, 0.85f};
    case FramePhase::StartUp: return {0.25f, 0.80f, 0.35f, 1};
    case FramePhase::Active: return {0.92f, 0.22f, 0.22f, 1};
    case FramePhase::Recovery: return {0.25f, 0.45f, 0.95f, 1};
    case FramePhase::HitStun: return {0.98f, 0.85f, 0.20f, 1};
    case FramePhase::BlockStun: return {0.75f, 0.40f, 0.95f, 1};
    case FramePhase::Held: return {0.95f, 0.55f, 0.15f, 1};
  }
  // Refresh casts stored meter numbers to FramePhase, so a value outside the enumerators can get
  // here; white sets it apart from the phase colours.
  return {1, 1, 1, 1};
}

// NextChoice writes under this key and StartTraining reads it back, so a changed setting name
// loses the stored value. SetBoxes uses "training.boxes" under the same prefix, which a setting
// named "boxes" would share.
std::string PreferenceKey(TrainingSetting s) { return "training." + std::string(framework::SettingName(s)); }

// Null when the engine has no preferences service; callers check, and then run on defaults and
// store nothing.
services::Preferences* PreferencesOf(const engine::Engine& engine) { return engine.Service<services::Preferences>(); }

// One line of the input history: the frames held, then what was held and pressed.
void AppendLine(std::string& out, const framework::InputLine& line) {
  const auto frames = std::to_string(line.frames);
  // Right-aligns the count in three columns: 7 gets two spaces, 120 none. The min keeps the
  // unsigned subtraction from wrapping round when the count has four digits or more.
  out.append(3 - std::min<std::size_t>(frames.size(), 3), ' ');
  out += frames;
  out += ' ';
  // Bits 0 to 3 are the held directions and guard, bits 4 to 6 an attack number, bit 7 the throw.
  // For 12 frames of 0x21, bit 0 gives F and 0x21 >> 4 gives 2, so the line reads " 12 F A2".
  const std::uint16_t b = line.bits;
  // N stands for nothing held and nothing pressed. The shift keeps bit 7, so a throw alone (0x80)
  // is not marked N.
  if ((b & 0xFu) == 0 && (b >> 4) == 0) out += 'N';
  if (b & 1u) out += 'F';
  if (b & 2u) out += 'B';
  if (b & 4u) out += 'G';
  if (b & 8u) out += '^';
  // The number 5 is not a button but the sidestep, so it is tested before the general case, which
  // would print A5.
  if (const unsigned attack = (b >> 4) & 7u; attack == 5) {
    if (b & 0xFu) out += ' ';
    out += "SS";  // a sidestep
  } else if (attack) {
    if (b & 0xFu) out += ' ';
    out += 'A';
    out += static_cast<char>('0' + attack);
  }
  // The throw: the first two attack buttons together.
  if (b & 0x80u) {
    if (b & 0xFu) out += ' ';
    out += "A1+A2";
  }
  out += '\n';
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The fighters' keys as the window binds them: the preferences'
// keys.sideN.ACTION, SDL key names, which read as the engine's key names in
// lower case. A physical key bound to an action presses that action's own
// key name instead of its own, so a training key bound so would never come.
// The window drops every binding when one key is bound twice (it plays on the
// defaults then, which kTakenKeys holds already): then none of these holds either.
std::map<std::string, std::string, std::less<>> BoundFighterKeys(const services::Preferences& prefs) {
  static constexpr std::array<std::string_view, 8> kActions = {"left",    "right",   "button1", "button2",
                                                               "button3", "button4", "block",   "stance"};
  // Keyed by the lower-case key name, with the setting as value so that a warning can name the
  // binding in the way.
  std::map<std::string, std::string, std::less<>> bound;  // key -> the binding that has it
  for (int side = 1; side <= 2; ++side)
    for (const std::string_view action : kActions) {
      const std::string setting = "keys.side" + std::to_string(side) + "." + std::string(action);
      const auto value = prefs.GetString(setting);
      // An action without a preference keeps its default key, which kTakenKeys already covers.
      if (!value) continue;
      // emplace fails when the key is in the map already, whichever side or action put it there.
      // With keys.side1.left = "T" and keys.side2.block = "t" both become "t", and the result is
      // empty.
      if (!bound.emplace(Lower(*value), setting).second) return {};
    }
  return bound;
}

}  // namespace

// Starts from the defaults in TrainingKeys and replaces them one at a time, so a refused or absent
// preference leaves a usable key. Fields are handled in table order, which decides who gets a key
// that two of them want.
TrainingKeys ReadTrainingKeys(const engine::Engine& engine) {
  TrainingKeys keys;
  const auto* prefs = PreferencesOf(engine);
  if (!prefs) return keys;
  const auto bound = BoundFighterKeys(*prefs);
  std::set<std::string, std::less<>> used;
  const std::pair<const char*, std::string*> fields[] = {{"reset", &keys.reset}, {"record", &keys.record},
                                                         {"play", &keys.play},   {"pause", &keys.pause},
                                                         {"step", &keys.step},   {"boxes", &keys.boxes}};
  // Seeding with the defaults stops a key from taking one that a later field still holds. Setting
  // reset to "q" is refused even if record is given another key, because record has not moved yet
  // when reset is handled.
  for (auto& [name, value] : fields) used.insert(*value);
  for (auto& [name, value] : fields) {
    const std::string setting = std::string("keys.training.") + name;
    const auto given = prefs->GetString(setting);
    if (!given) continue;
    const std::string key = Lower(*given);
    std::string why;
    // Naming the key the field already has is no change. Without this test it would be found in
    // used and refused as belonging to another training key.
    if (key == *value) continue;
    // The first reason that fits is the one reported. A fighter's default key counts as taken here
    // even when the preferences bind that action elsewhere.
    if (kTakenKeys.count(key))
      why = "it is a window, menu or fighter key";
    else if (const auto b = bound.find(key); b != bound.end())
      why = "it is bound to a fighter's control (" + b->second + ")";
    else if (!kEngineKeys.count(key))
      why = "it is not a key the game reads";
    else if (used.count(key))
      why = "another training key has it";
    // An empty reason means the key passed every test.
    if (!why.empty()) {
      engine.log().Warning(setting + " = \"" + *given + "\" is refused: " + why + "; \"" + *value + "\" is kept");
      continue;
    }
    // Frees the old key for the fields still to come: once reset has moved from "r" to "t", record
    // may be given "r".
    used.erase(*value);
    used.insert(key);
    *value = key;
  }
  // A fighter's control bound to a training key's default takes that key from it.
  for (auto& [name, value] : fields)
    if (const auto b = bound.find(*value); b != bound.end())
      engine.log().Warning(std::string("the training key \"") + *value + "\" (" + name +
                           ") is bound to a fighter's control (" + b->second + "), which has it; keys.training." +
                           name + " gives " + name + " another key");
  // The loop above changes nothing, so a default that a fighter's binding has taken is still
  // returned.
  return keys;
}

// With no training attached, just the element's own values are reported.
void FrameMeterView::Inspect(engine::Inspector& in) const {
  Element::Inspect(in);
  const Training* t = training.get();
  if (!t) return;
  const auto& s = t->state();
  in("startUp", s.startUp);
  in("active", s.active);
  in("recovery", s.recovery);
  in("advantage", t->AdvantageText());
  in("cells1", std::string(t->meterCells(1)));
  in("cells2", std::string(t->meterCells(2)));
}

// Turning the overlay on activates the hurt boxes alone; the strike spheres stay off until Update
// finds a move in its active frames. Turning it off hides both kinds, which lets Update return at
// once while hidden.
void HitBoxOverlay::Show(bool on) {
  shown = on;
  for (auto& s : spheres)
    if (s.object) s.object->SetActive(on && s.follows);
}

// Creates the spheres inactive and leaves it to the final Show to turn on the right ones. Called
// from Update until it has made at least one sphere.
void HitBoxOverlay::Build(const framework::FightRound& round) {
  engine::Scene& s = scene();
  // One sphere and one material for each colour, shared by all the spheres of it.
  const auto mesh =
      std::make_shared<render::Mesh>("box", std::vector<render::MeshPart>{{render::Shape::Sphere, glm::vec3(1)}});
  auto colored = [](const std::string& name, glm::vec4 color) {
    auto material = render::MakeMaterial(name);
    material->SetColor("_Color", color);
    material->SetFloat("_Overlay", 1);  // drawn over the bodies they sit in
    return material;
  };
  // The mesh is shared at one size, so the diameter is given as the object's scale; callers that
  // hold a radius pass it doubled.
  auto sphere = [&](const std::string& name, const render::MaterialPtr& material,
                    float diameter) -> engine::GameObject& {
    auto& o = s.CreateObject(name);
    auto& r = o.AddComponent<render::MeshRenderer>();
    r.mesh = mesh;
    r.SetMaterial(material);
    o.transform().SetLocalScale(glm::vec3(diameter));
    o.SetActive(false);
    return o;
  };
  const auto strikeMaterial = colored("hitBox", {1.0f, 0.15f, 0.15f, 0.55f});
  for (int side = 1; side <= 2; ++side) {
    const framework::FighterController* f = (side == 1 ? round.fighter1 : round.fighter2).get();
    const framework::FighterHitBoxes* hb = f ? f->hitBoxes() : nullptr;
    if (!hb) continue;
    // Each side's hurt boxes in a colour of its own; the strikes red.
    const auto hurt = colored("hurtBox" + std::to_string(side),
                              side == 1 ? glm::vec4{0.2f, 0.9f, 0.3f, 0.4f} : glm::vec4{0.2f, 0.6f, 1.0f, 0.4f});
    for (const auto& box : hb->hitBoxes)
      spheres.push_back({sphere("hurtBox" + std::to_string(side), hurt, box.radius * 2), box.position, 0});
    // A null follows marks the sphere as a strike, and side tells Update whose move to look up.
    // The 0.5 is a placeholder size: Update sets the real one before the sphere is seen.
    spheres.push_back({sphere("hitBox" + std::to_string(side), strikeMaterial, 0.5f), nullptr, side});
  }
  // Stays false when neither fighter had hit boxes, so Update tries again on the next frame.
  built_ = !spheres.empty();
  // Applies the current state to the new spheres, because an earlier Show(true) found none to
  // activate.
  Show(shown);
}

void HitBoxOverlay::Update() {
  if (!shown) return;
  const auto* screen = gameObject().GetComponent<TrainingScreen>();
  const framework::FightRound* r = screen ? screen->round.get() : nullptr;
  // Built once the fighters have their boxes, the first time they are shown.
  if (!built_ && r) Build(*r);
  for (auto& s : spheres) {
    if (!s.object) continue;
    // A hurt box needs its position alone; its size was fixed by Build from the box's radius.
    if (s.follows) {
      s.object->transform().SetPosition(s.follows->position());
      continue;
    }
    // A strike: where the move in its active frames tests for a hit.
    const framework::FighterController* f = r ? (s.fighter == 1 ? r->fighter1 : r->fighter2).get() : nullptr;
    const framework::MoveDefinition* m = f ? f->currentMove() : nullptr;
    // The null test comes first because a fighter may be in no move. Without a round, f and m are
    // null too, and the strike is hidden.
    const bool active = m && f->InActiveFrames();
    s.object->SetActive(active);
    if (!active) continue;
    // Facing mirrors the offset along x and leaves y and z alone: with hitOffset.x of 0.8 and
    // facing -1, the strike lies 0.8 towards negative x from the fighter.
    const glm::vec3 at = f->transform().position() +
                         glm::vec3(static_cast<float>(f->facing) * m->hitOffset.x, m->hitOffset.y, m->hitOffset.z);
    s.object->transform().SetPosition(at);
    // Set on each active frame, since one sphere serves all of the fighter's moves and their radii
    // can differ.
    s.object->transform().SetLocalScale(glm::vec3(m->hitRadius * 2));
  }
}

// Counts active spheres, not existing ones, so both counts are 0 while the overlay is hidden, and
// a strike counts just during its active frames.
void HitBoxOverlay::Inspect(engine::Inspector& in) const {
  in("shown", shown);
  int hurt = 0, strikes = 0;
  for (const auto& s : spheres) {
    if (!s.object || !s.object->activeSelf()) continue;
    (s.follows ? hurt : strikes) += 1;
  }
  in("hurtBoxes", hurt);
  in("hitBoxes", strikes);
}

void TrainingScreen::NextChoice(TrainingSetting setting) {
  Training* t = training.get();
  if (!t) return;
  // Steps to the next choice and wraps round: with three choices, 2 becomes (2 + 1) % 3 = 0. The
  // modulo needs at least one choice for the setting.
  const int value = (t->setting(setting) + 1) % framework::SettingChoices(setting);
  t->Set(setting, value);
  shownSettings_[static_cast<std::size_t>(setting)] = value;
  if (auto* prefs = PreferencesOf(engine())) prefs->SetInt(PreferenceKey(setting), value);
  // The label is found by its child name "label" and rewritten in the format StartTraining gave
  // it; the two must be changed together. If the button, the child or its text is absent, the
  // setting still changes.
  if (auto* b = settingButtons[static_cast<std::size_t>(setting)].get())
    if (auto* label = b->gameObject().transform().Find("label"))
      if (auto* text = label->gameObject().GetComponent<ui::Text>())
        text->text = std::string(framework::SettingName(setting)) + ": " + framework::ChoiceName(setting, value);
}

// The key and the menu's toggle both come through here, so overlay, toggle and preference agree.
// The toggle is left alone if it already shows the wanted state. StartTraining turns the boxes on
// for a stored 1 and nothing else.
void TrainingScreen::SetBoxes(bool on) {
  if (auto* b = boxes.get()) b->Show(on);
  if (auto* toggle = boxesToggle.get(); toggle && toggle->isOn != on) toggle->SetIsOn(on);
  if (auto* prefs = PreferencesOf(engine())) prefs->SetInt("training.boxes", on ? 1 : 0);
}

// The flag is flipped before the pause is passed on, so both always change together. Without a
// framework neither does.
void TrainingScreen::ToggleFrameByFrame() {
  framework::FightFramework* fw = framework.get();
  if (!fw) return;
  frameByFrame = !frameByFrame;
  fw->PauseGame(frameByFrame);
}

void TrainingScreen::ReadKeys() {
  framework::FightFramework* fw = framework.get();
  Training* t = training.get();
  if (!fw || !t) return;
  // While the pause menu is up, the training keys wait.
  if (const ui::Panel* p = pauseMenu.get(); p && p->visible()) return;
  using namespace framework::training_action;
  // Left wins when left and right are both held. Down matters just together with one of them: left
  // and down ask for kResetLeftSwitched, down alone still for kResetCentre.
  if (fw->ButtonDown(keys.reset)) {
    const auto& input = engine().inputMapping();
    const bool left = input.GetKey("left"), right = input.GetKey("right"), down = input.GetKey("down");
    t->Request(left    ? (down ? kResetLeftSwitched : kResetLeft)
               : right ? (down ? kResetRightSwitched : kResetRight)
                       : kResetCentre);
  }
  if (fw->ButtonDown(keys.record)) t->Request(kRecord);
  if (fw->ButtonDown(keys.play)) t->Request(kPlay);
  // Without an overlay this asks for on, which then just sets the toggle and the preference.
  if (fw->ButtonDown(keys.boxes)) SetBoxes(!(boxes && boxes->shown));
  if (fw->ButtonDown(keys.pause)) ToggleFrameByFrame();
  // Tested after the pause key, so pressing both in the same call stops the fight and then
  // advances it one step.
  if (frameByFrame && fw->ButtonDown(keys.step))
    if (auto* r = round.get()) r->StepPaused();
}

void TrainingScreen::FixedUpdate() {
  // Resuming from the pause menu does not end frame by frame: the fight stays stopped.
  if (framework::FightFramework* fw = framework.get();
      fw && frameByFrame && !fw->isPaused() && !(pauseMenu && pauseMenu->visible()))
    fw->PauseGame(true);
  // This must go on running while the fight is stopped, or the step key and the pause key that
  // ends the stop would not be read.
  ReadKeys();
  SaveSlotIfRecorded();
}

// Detects the end of a recording by comparing the training's recording state with the one from the
// previous call. Whatever ended it, a key or a full slot, the slot is written the same way.
void TrainingScreen::SaveSlotIfRecorded() {
  const Training* t = training.get();
  if (!t) return;
  const int now = t->state().recording;
  // True on the one call where recording went from nonzero to zero. An empty folder means there
  // were no preferences to take a location from.
  if (recordingBefore_ && !now && !recordingsFolder.empty()) {
    const int slot = t->state().recordSlot;
    std::string error;
    // Slots count from 0 and files from 1, so slot 0 is "slot1.rec". StartTraining builds the same
    // names when it loads.
    const auto path = recordingsFolder / ("slot" + std::to_string(slot + 1) + ".rec");
    if (framework::SaveRecordingFile(path, t->Recording(slot), error))
      log().Info("Training: slot " + std::to_string(slot + 1) + " recorded (" +
                 std::to_string(t->state().lengths[static_cast<std::size_t>(slot)]) + " frames)");
    else
      log().Warning("Training: slot " + std::to_string(slot + 1) + " was not kept: " + error);
  }
  // Updated even when nothing is saved; otherwise the same ending would be seen again on each
  // later call.
  recordingBefore_ = now;
}

void TrainingScreen::Update() { Refresh(); }

// Redraws from the training's state and keeps nothing of its own between frames. Each text is
// built in scratch_, whose memory is reused, and assigned when it differs from what is shown.
void TrainingScreen::Refresh() {
  const Training* t = training.get();
  if (!t) return;
  const auto& s = t->state();
  // The meter's cells, coloured by phase; the rest of the strip stays dark.
  if (FrameMeterView* m = meter.get()) {
    // Guards the cell index against a count larger than the strip. With 12 cells filled, indices 0
    // to 11 take phase colours and the rest the dark one.
    const int n = std::min(s.cells, framework::kMeterCells);
    for (std::size_t side = 0; side < 2; ++side)
      for (int i = 0; i < framework::kMeterCells; ++i) {
        ui::Image* cell = m->cells[side][static_cast<std::size_t>(i)].get();
        if (!cell) continue;
        const auto phase = static_cast<FramePhase>(s.meter[side][static_cast<std::size_t>(i)]);
        cell->color = i < n ? PhaseColor(phase) : glm::vec4{0.1f, 0.1f, 0.1f, 0.5f};
      }
    if (ui::Text* numbers = m->numbers.get()) {
      scratch_.clear();
      scratch_ += "Start-up ";
      scratch_ += std::to_string(s.startUp);
      scratch_ += "  Active ";
      scratch_ += std::to_string(s.active);
      scratch_ += "  Recovery ";
      scratch_ += std::to_string(s.recovery);
      if (s.hasAdvantage) {
        scratch_ += "   ";
        // to_string writes a minus sign but no plus, so it is added here: 3 reads "+3 on hit", -5
        // reads "-5 on hit", and 0 has no sign.
        if (s.advantage > 0) scratch_ += '+';
        scratch_ += std::to_string(s.advantage);
        scratch_ += s.blocked ? " on block" : " on hit";
      }
      if (numbers->text != scratch_) numbers->text.assign(scratch_);
    }
  }
  for (std::size_t side = 0; side < 2; ++side) {
    ui::Text* text = (side == 0 ? inputHistory1 : inputHistory2).get();
    if (!text) continue;
    scratch_.clear();
    for (int i = 0; i < s.historyCount[side]; ++i) AppendLine(scratch_, s.history[side][static_cast<std::size_t>(i)]);
    // AppendLine ends each line with a newline; the last is dropped to avoid an empty line at the
    // end. The test matters because pop_back on an empty string is undefined.
    if (!scratch_.empty()) scratch_.pop_back();
    if (text->text != scratch_) text->text.assign(scratch_);
  }
  if (ui::Text* d = damageText.get()) {
    scratch_.clear();
    scratch_ += "Last hit ";
    scratch_ += std::to_string(s.lastHitDamage[0]);
    scratch_ += "   Combo ";
    scratch_ += std::to_string(s.comboDamage[0]);
    scratch_ += " (";
    scratch_ += std::to_string(s.comboHits[0]);
    scratch_ += s.comboHits[0] == 1 ? " hit)" : " hits)";
    if (d->text != scratch_) d->text.assign(scratch_);
  }
  if (ui::Text* msg = messageText.get()) {
    scratch_.clear();
    // The full-slot message comes before the recording and playing ones, so neither hides it. When
    // none applies, scratch_ stays empty and the text is cleared.
    if (s.message == 1) {
      scratch_ += "Slot ";
      scratch_ += std::to_string(s.recordSlot + 1);
      scratch_ += " is full: recording stopped at 10 s";
    } else if (s.recording) {
      scratch_ += "Recording slot ";
      scratch_ += std::to_string(s.recordSlot + 1);
    } else if (s.playing) {
      scratch_ += "Playing slot ";
      scratch_ += std::to_string(s.playSlot + 1);
    }
    if (msg->text != scratch_) msg->text.assign(scratch_);
  }
  if (ui::Text* stopped = stoppedText.get()) {
    const bool show = frameByFrame;
    if (stopped->gameObject().activeSelf() != show) stopped->gameObject().SetActive(show);
  }
  // The training menu has no opening key of its own; it copies the pause menu's visibility each
  // frame.
  if (ui::Panel* m = menu.get()) {
    const bool show = pauseMenu && pauseMenu->visible();
    if (m->visible() != show) m->SetVisible(show);
  }
}

void TrainingScreen::Inspect(engine::Inspector& in) const {
  in("frameByFrame", frameByFrame);
  in("boxes", boxes && boxes->shown);
  in("keys", keys.reset + " " + keys.record + " " + keys.play + " " + keys.pause + " " + keys.step + " " + keys.boxes);
}

// Settings and recordings go in before the screen is built, because the button labels read the
// settings back from the training. The returned pointer refers to a component on the scene's
// "Training" object.
TrainingScreen* StartTraining(framework::FightFramework& fw, framework::FightRound& round) {
  engine::Scene& s = fw.scene();
  engine::Engine& engine = s.engine();
  auto& training = s.CreateObject("Dummy").AddComponent<Training>();
  training.Attach(round);

  // Settings and recordings from the preferences' folder.
  auto* prefs = PreferencesOf(engine);
  for (int i = 0; i < framework::kTrainingSettings; ++i) {
    const auto setting = static_cast<TrainingSetting>(i);
    const auto value = prefs ? prefs->GetInt(PreferenceKey(setting)) : std::nullopt;
    if (!value) continue;
    // The highest valid index: with 3 choices it is 2, so a stored 5 draws a warning that names
    // the range 0 to 2.
    const int top = framework::SettingChoices(setting) - 1;
    if (*value < 0 || *value > top)
      engine.log().Warning(PreferenceKey(setting) + " = " + std::to_string(*value) + " is out of range (0 to " +
                           std::to_string(top) + "); " + std::to_string(std::clamp(*value, 0, top)) + " is used");
    training.SetInitial(setting, *value);
  }
  // Stays empty without preferences, which skips the loading loop and later keeps
  // SaveSlotIfRecorded from writing.
  std::filesystem::path folder;
  if (prefs) folder = prefs->File().parent_path() / "recordings";
  for (int slot = 0; slot < framework::kRecordingSlots && !folder.empty(); ++slot) {
    const auto path = folder / ("slot" + std::to_string(slot + 1) + ".rec");
    // With an error code, exists returns false on failure instead of throwing, so a path that
    // cannot be examined counts as an absent slot.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    std::string error;
    if (auto frames = framework::LoadRecordingFile(path, error))
      training.SetRecording(slot, *frames);
    else
      engine.log().Warning("Training: the recording " + path.string() + " " + error + "; slot " +
                           std::to_string(slot + 1) + " is left empty");
  }

  engine::GameObject& root = s.CreateObject("Training");
  auto& screen = root.AddComponent<TrainingScreen>();
  screen.training = training;
  screen.round = round;
  screen.framework = fw;
  screen.keys = ReadTrainingKeys(engine);
  screen.recordingsFolder = folder;
  // Without a BattleScreen, pauseMenu stays empty: the keys are then never held back, and Refresh
  // keeps the training menu hidden.
  if (auto* battle = s.FindComponent<BattleScreen>()) screen.pauseMenu = battle->pauseMenu;

  // The meter under the life bars: side 1's row above side 2's.
  engine::GameObject& meterObject = s.CreateObject("frameMeter", &root.transform());
  auto& meter = meterObject.AddComponent<FrameMeterView>();
  meter.training = training;
  meter.position = {360, 880};
  meter.size = {1200, 44};
  constexpr float kCell = 10;
  for (std::size_t side = 0; side < 2; ++side)
    for (int i = 0; i < framework::kMeterCells; ++i) {
      auto& cell = s.CreateObject("cell", &meterObject.transform()).AddComponent<ui::Image>();
      // Cells are spaced 10 apart and drawn 9 wide, which leaves a gap of 1: cell 5 starts at x =
      // 50. Side 2's row spans 4 to 20 in height, side 1's 22 to 38.
      cell.position = {static_cast<float>(i) * kCell, side == 0 ? 22.f : 4.f};
      cell.size = {kCell - 1, 16};
      cell.color = {0.1f, 0.1f, 0.1f, 0.5f};
      meter.cells[side][static_cast<std::size_t>(i)] = cell;
    }
  meter.numbers = AddText(s, "numbers", meterObject.transform(), "", {0, -30}, {1200, 36}, 26);
  screen.meter = meter;

  // Each side's inputs beside its life bar, newest on top.
  screen.inputHistory1 =
      AddText(s, "inputHistory1", root.transform(), "", {20, 420}, {200, 460}, 24, ui::TextAlign::Left);
  screen.inputHistory2 =
      AddText(s, "inputHistory2", root.transform(), "", {1700, 420}, {200, 460}, 24, ui::TextAlign::Right);
  screen.damageText = AddText(s, "damageText", root.transform(), "", {560, 820}, {800, 36}, 26);
  screen.messageText = AddText(s, "messageText", root.transform(), "", {460, 120}, {1000, 44}, 30);
  screen.stoppedText = AddText(s, "stoppedText", root.transform(), "Frame by frame", {760, 780}, {400, 36}, 26);
  screen.stoppedText->gameObject().SetActive(false);
  // Room set aside up front, so the texts Refresh assigns every frame need no new memory until
  // they outgrow it.
  for (auto* t : {screen.inputHistory1.get(), screen.inputHistory2.get()}) t->text.reserve(512);
  for (auto* t : {screen.damageText.get(), screen.messageText.get(), meter.numbers.get()}) t->text.reserve(128);

  // The training menu, beside the pause menu.
  engine::GameObject& menuObject = s.CreateObject("TrainingMenu", &root.transform());
  auto& menu = menuObject.AddComponent<ui::Panel>();
  menu.position = {1260, 200};
  menu.size = {560, 640};
  menu.backdrop = {0.05f, 0.05f, 0.08f, 0.85f};
  // The callbacks hold a Ref and test it before use, because the buttons and the toggle keep them
  // after this function has returned.
  const engine::Ref<TrainingScreen> self(screen);
  for (int i = 0; i < framework::kTrainingSettings; ++i) {
    const auto setting = static_cast<TrainingSetting>(i);
    const std::string name(framework::SettingName(setting));
    // Buttons run downwards by 66 with a height of 56, leaving 10 between them: the first is at
    // 572, the second at 506.
    auto& button = AddButton(s, name + "Button", menuObject.transform(),
                             name + ": " + framework::ChoiceName(setting, training.setting(setting)),
                             {20, 572 - 66.f * static_cast<float>(i)},
                             [self, setting] {
                               if (self) self->NextChoice(setting);
                             },
                             {520, 56});
    // Stored at the setting's own number, which NextChoice uses as the index to find the button
    // again.
    screen.settingButtons[static_cast<std::size_t>(i)] = button;
  }
  auto& toggle = s.CreateObject("boxesToggle", &menuObject.transform()).AddComponent<ui::Toggle>();
  toggle.position = {20, 20};
  toggle.size = {520, 50};
  AddText(s, "label", toggle.transform(), "boxes", {0, 0}, toggle.size, 30);
  toggle.onValueChanged.Subscribe([self](bool on) {
    if (self) self->SetBoxes(on);
  });
  screen.boxesToggle = toggle;
  screen.menu = menu;
  // Starts hidden; Refresh shows it once the pause menu is up.
  menu.Hide();

  auto& overlay = root.AddComponent<HitBoxOverlay>();
  screen.boxes = overlay;
  const bool boxesOn = prefs && prefs->GetInt("training.boxes").value_or(0) == 1;
  // Overlay and toggle are set directly, not through SetBoxes, which would write back the
  // preference just read.
  overlay.Show(boxesOn);
  toggle.isOn = boxesOn;

  fw.log().Info("Training: dummy " + std::string(framework::EnumName(
                                         static_cast<framework::DummyMode>(training.setting(TrainingSetting::Dummy)))));
  return &screen;
}

}  // namespace content
