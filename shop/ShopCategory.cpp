/*
 * Turns a shop category into its name as text, and a value outside the enum into "unknown".
 */
#include "shop/ShopCategory.h"

namespace shop {

std::string_view EnumName(ShopCategory category) {
  switch (category) {
    case ShopCategory::Costumes: return "Costumes";
    case ShopCategory::SpecialMoves: return "SpecialMoves";
    case ShopCategory::Characters: return "Characters";
    case ShopCategory::ETC: return "ETC";
  }
  return "unknown";
}

}  // namespace shop
