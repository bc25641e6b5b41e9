#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The 32 named physics layers. The project names layer 8 "Interactibles".
class Layers {
 public:
  Layers();
  // The layer's index, or -1 when no layer has that name.
  int NameToLayer(std::string_view name) const;
  std::string_view LayerToName(int layer) const;
  void SetName(int layer, std::string name);
  static std::uint32_t Mask(int layer) { return 1u << (static_cast<unsigned>(layer) % 32u); }
  static constexpr std::uint32_t kIgnoreRaycast = 1u << 2;
  static constexpr std::uint32_t kDefaultRaycastLayers = ~kIgnoreRaycast;

 private:
  std::array<std::string, 32> names_;
};

}  // namespace engine
