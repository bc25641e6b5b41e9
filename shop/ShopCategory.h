#pragma once
#include <cstdint>
#include <string_view>

namespace shop {

enum class ShopCategory : std::int32_t {
  Costumes = 0,
  SpecialMoves = 1,
  Characters = 2,
  ETC = 3,  // no panel of its own: the panel shown before stays shown
};

std::string_view EnumName(ShopCategory category);

}  // namespace shop
