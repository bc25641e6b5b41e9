#pragma once
// The battle display's alert areas: a picture in the middle and a value on
// each side, each value shown as a row of small images.
#include <string>
#include <vector>

#include "engine/Component.h"
#include "ui/UI.h"

namespace framework {

class BattleDisplay : public engine::Component {
 public:
  using Row = std::vector<engine::Ref<ui::Image>>;
  // The main alert area and one per side.
  Row mainLeftRow, mainRightRow;
  Row p1LeftRow, p1RightRow;
  Row p2LeftRow, p2RightRow;

  // Turns the two values into pictures in the rows (the game provides it).
  virtual void SetSpriteValues(Row& leftRow, const std::string& leftValue, Row& rightRow, const std::string& rightValue,
                               int player) {}
  // Shows an alert: chooses the rows of the fighter concerned (0: none) and sets their values.
  void ShowAlert(const std::string& leftValue, const std::string& rightValue, int player = 0);
  void Inspect(engine::Inspector& in) const override;
};

}  // namespace framework
