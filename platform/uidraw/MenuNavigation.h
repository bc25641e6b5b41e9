#pragma once
// What a screen flow above the UI tells the drawer about the keyboard: a
// component of the scene that implements this reads the menu keys itself, and
// the drawer highlights its cursor instead of walking the controls on its own.
namespace ui {
class Button;
}

namespace uidraw {

class MenuNavigation {
 public:
  // True while a screen of the flow reads the keys itself (its menu
  // navigation, a selection cursor): the drawer then leaves up, down and
  // return alone, so that the same key does not act twice.
  virtual bool readsMenuKeys() const = 0;
  // The button the flow's menu cursor is on, or null when no menu cursor shows.
  virtual ui::Button* menuCursorButton() const = 0;

 protected:
  ~MenuNavigation() = default;
};

}  // namespace uidraw
