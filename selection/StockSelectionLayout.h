#pragma once
// The stock selection screen's layout: the screen object and every control
// it refers to, each named after the field that holds it. The caller sets
// what the scene sets (sounds, default fighters, display mode) in `configure`,
// which runs before any component wakes.
#include <functional>

#include "engine/Template.h"
#include "framework/FrameworkScreen.h"
#include "selection/StockCharacterSelectionScreen.h"

namespace selection {

engine::Template<framework::FrameworkScreen> StockSelectionScreenTemplate(
    std::function<void(StockCharacterSelectionScreen&)> configure = {});

}  // namespace selection
