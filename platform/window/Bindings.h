#pragma once
// Which keys and controller buttons play each side. The fight reads fixed
// engine key names per side (side 1: arrows, z x c v and space, side 2: j l
// i k, a s d f and h); a binding says which physical key or button presses that name.
// Bindings are kept in the preferences, one setting per side and action:
//   "keys.side1.button1" = "Z"     (an SDL key name)
//   "pad.side2.block"    = "dpdown" (an SDL game controller button name)
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace services {
class Preferences;
}

namespace window {

inline constexpr std::array<std::string_view, 9> kActions = {"left",    "right", "button1", "button2", "button3",
                                                             "button4", "block", "stance",  "sidestep"};

// The engine key name an action presses for a side (1 or 2).
std::string_view EngineKey(int side, std::size_t action);

struct SideBindings {
  std::array<std::string, kActions.size()> keys;     // SDL key names, by action
  std::array<std::string, kActions.size()> buttons;  // SDL controller button names, by action
};

struct Bindings {
  std::array<SideBindings, 2> sides;
  static Bindings Defaults();
};

// The bindings the preferences hold, on top of the defaults. A setting that
// does not name a known key or button, a key given to two actions, or one of
// the keys the window and the menus keep (Escape, Return, F1, F8 to F11),
// makes the whole set fall back to the defaults, with one warning saying which.
Bindings LoadBindings(const services::Preferences& preferences, std::vector<std::string>& warnings);

// The preference names of a side's action.
std::string KeySetting(int side, std::size_t action);
std::string ButtonSetting(int side, std::size_t action);

// A table of the default controls, for --help.
std::string DescribeDefaults();

}  // namespace window
