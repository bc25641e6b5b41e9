#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/BattleDisplay.h"
#include "framework/FightConfig.h"

namespace extras {

// The battle display as this game fills it: a number becomes a row of digit
// pictures and a roster fighter's name becomes that fighter's name plate, all
// taken from the language options selected in the FightFramework's config.
class BattleAlertDisplay : public framework::BattleDisplay {
 public:
  void SetSpriteValues(Row& leftRow, const std::string& leftValue, Row& rightRow, const std::string& rightValue,
                       int player) override;

  // Standard integer parsing: surrounding white space and one leading sign
  // are accepted, the rest must be decimal digits within 32 bits.
  static std::optional<std::int32_t> ParseInt32(std::string_view value);
  // Fills one cleared row from one value with the given pictures (may be null).
  static void FillRow(Row& row, const std::string& value, const framework::LanguageOptions* pictures);
  static void ClearRow(Row& row);
};

}  // namespace extras
