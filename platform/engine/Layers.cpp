/*
 * Keeps the table of 32 layer names and translates between name and index.
 */
#include "engine/Layers.h"

namespace engine {

Layers::Layers() {
  names_[0] = "Default";
  names_[1] = "TransparentFX";
  names_[2] = "Ignore Raycast";
  names_[4] = "Water";
  names_[5] = "UI";
  names_[8] = "Interactibles";
}

int Layers::NameToLayer(std::string_view name) const {
  // Unnamed slots hold empty strings, so without this test an empty name would match layer 3 in
  // the initial table.
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (names_[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}

std::string_view Layers::LayerToName(int layer) const {
  if (layer < 0 || layer >= 32) return {};
  return names_[static_cast<std::size_t>(layer)];
}

void Layers::SetName(int layer, std::string name) {
  if (layer >= 0 && layer < 32) names_[static_cast<std::size_t>(layer)] = std::move(name);
}

}  // namespace engine
