/*
 * Holds the default controls of both sides and loads the player's changes to them from the
 * preferences. The tables run parallel to kActions, so one index means the same action in each of
 * them and in SideBindings. LoadBindings lays the stored settings over the defaults and accepts
 * the result as a whole or not at all: the first bad setting adds a warning and brings all the
 * defaults back. Sides are numbered 1 and 2 in setting names and arguments, but 0 and 1 in the
 * sides array.
 */
#include "window/Bindings.h"

#include <SDL.h>

#include <map>
#include <sstream>

#include "services/Preferences.h"

namespace window {

namespace {

// A new action needs an entry at the same place in all five tables; a table left short still
// compiles, with an empty name at its end.
constexpr std::array<std::string_view, kActions.size()> kSide1Engine = {"left", "right", "z",  "x",    "c",
                                                                        "v",    "down",  "up", "space"};
constexpr std::array<std::string_view, kActions.size()> kSide2Engine = {"j", "l", "a", "s", "d", "f", "k", "i", "h"};
constexpr std::array<std::string_view, kActions.size()> kSide1Keys = {"Left", "Right", "Z",  "X",    "C",
                                                                      "V",    "Down",  "Up", "Space"};
constexpr std::array<std::string_view, kActions.size()> kSide2Keys = {"J", "L", "A", "S", "D", "F", "K", "I", "H"};
constexpr std::array<std::string_view, kActions.size()> kPadButtons = {
    "dpleft", "dpright", "a", "b", "x", "y", "dpdown", "dpup", "rightshoulder"};
// Keys the window and the menus keep for themselves: a fight action on one of them would do both.
constexpr std::array<std::string_view, 7> kKeptKeys = {"Escape", "Return", "F1", "F8", "F9", "F10", "F11"};

// SDL ignores case in key names, so "z" and "Z" are both accepted and give the same key code.
bool IsKey(const std::string& name) { return !name.empty() && SDL_GetKeyFromName(name.c_str()) != SDLK_UNKNOWN; }
bool IsButton(const std::string& name) {
  return !name.empty() && SDL_GameControllerGetButtonFromString(name.c_str()) != SDL_CONTROLLER_BUTTON_INVALID;
}

}  // namespace

// Any side other than 2 is taken as side 1. An action index out of range throws, through at().
std::string_view EngineKey(int side, std::size_t action) {
  return side == 2 ? kSide2Engine.at(action) : kSide1Engine.at(action);
}

std::string KeySetting(int side, std::size_t action) {
  return "keys.side" + std::to_string(side) + "." + std::string(kActions.at(action));
}
std::string ButtonSetting(int side, std::size_t action) {
  return "pad.side" + std::to_string(side) + "." + std::string(kActions.at(action));
}

Bindings Bindings::Defaults() {
  Bindings b;
  for (std::size_t a = 0; a < kActions.size(); ++a) {
    b.sides[0].keys[a] = kSide1Keys[a];
    b.sides[1].keys[a] = kSide2Keys[a];
    // Both sides get the same buttons because each has a controller of its own, while the keys
    // must differ on a shared keyboard.
    b.sides[0].buttons[a] = b.sides[1].buttons[a] = kPadButtons[a];
  }
  return b;
}

Bindings LoadBindings(const services::Preferences& preferences, std::vector<std::string>& warnings) {
  Bindings b = Bindings::Defaults();
  // Keyed by key code, not by name, so two spellings of one key still collide. It spans both
  // sides; controller buttons are not checked for double use.
  std::map<SDL_Keycode, std::string> owners;  // key -> the setting that took it
  for (int side = 1; side <= 2; ++side) {
    SideBindings& s = b.sides[static_cast<std::size_t>(side - 1)];
    for (std::size_t a = 0; a < kActions.size(); ++a) {
      const std::string keySetting = KeySetting(side, a), buttonSetting = ButtonSetting(side, a);
      if (preferences.HasKey(keySetting)) {
        auto value = preferences.GetString(keySetting);
        // A setting that exists but yields no string is treated like an unknown key name.
        if (!value || !IsKey(*value)) {
          warnings.push_back("the key binding " + keySetting + " is not a key name; using the default controls");
          return Bindings::Defaults();
        }
        s.keys[a] = *value;
      }
      if (preferences.HasKey(buttonSetting)) {
        auto value = preferences.GetString(buttonSetting);
        if (!value || !IsButton(*value)) {
          warnings.push_back("the controller binding " + buttonSetting +
                             " is not a controller button name; using the default controls");
          return Bindings::Defaults();
        }
        s.buttons[a] = *value;
      }
      // Checks the key in effect, stored or default. If side 1 takes "J" and side 2 keeps its
      // default "J", the load fails; two actions that trade keys pass, because only the final keys
      // are compared.
      const SDL_Keycode code = SDL_GetKeyFromName(s.keys[a].c_str());
      for (std::string_view kept : kKeptKeys)
        if (SDL_GetKeyFromName(std::string(kept).c_str()) == code) {
          warnings.push_back("the key '" + s.keys[a] + "' of " + keySetting +
                             " is the window's or the menus' own; using the default controls");
          return Bindings::Defaults();
        }
      // emplace leaves an existing entry alone, so on a clash it->second still names the setting
      // that took the key first.
      auto [it, fresh] = owners.emplace(code, keySetting);
      if (!fresh) {
        warnings.push_back("the key '" + s.keys[a] + "' is bound twice (" + it->second + " and " + keySetting +
                           "); using the default controls");
        return Bindings::Defaults();
      }
    }
  }
  return b;
}

std::string DescribeDefaults() {
  const Bindings d = Bindings::Defaults();
  std::ostringstream out;
  out << "Default controls (keys.sideN.ACTION and pad.sideN.ACTION in the preferences change them):\n";
  out << "  action    side 1 key  side 2 key  controller button\n";
  for (std::size_t a = 0; a < kActions.size(); ++a) {
    std::string action(kActions[a]);
    // Pads the action to 10 columns, with at least one space after a longer name, and each key to
    // 12, matching the heading. Default key names must not exceed 12 characters, or the unsigned
    // subtraction wraps; "Right" gets 7 spaces. One button column is enough since both sides share
    // the defaults.
    out << "  " << action << std::string(action.size() < 10 ? 10 - action.size() : 1, ' ') << d.sides[0].keys[a]
        << std::string(12 - d.sides[0].keys[a].size(), ' ') << d.sides[1].keys[a]
        << std::string(12 - d.sides[1].keys[a].size(), ' ') << d.sides[0].buttons[a] << "\n";
  }
  out << "  The left stick works as the d-pad. Menus: arrows or d-pad move, Return or start confirms,\n";
  out << "  Escape or back goes back.\n";
  out << "  First controller plays side 1, second side 2. F1 developer overlay, F11 or Alt+Enter fullscreen,\n";
  out << "  F8 mutes, F9 and F10 turn the sound down and up (kept in the preferences as mute and volume).\n";
  return out.str();
}

}  // namespace window
