#pragma once
// The developer overlay (F1): the frame time, the panels the game hands it
// (a running netcode session, the realtime client), and the scene's objects
// with every field their components list for inspection, read live each frame.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Engine;
class GameObject;
class Inspector;
}  // namespace engine

namespace window {

// A panel above the scene tree: its fields are asked for each frame the
// overlay shows; one that lists none is left out that frame.
struct OverlayPanel {
  std::string title;
  std::function<void(engine::Engine&, engine::Inspector&)> describe;
};

// Where the overlay sits in a window of `width` x `height` pixels: docked in
// the lower left, below the life bars' band and left of where side 1's
// fighter stands, its text scaled with the window's height.
struct OverlayPlacement {
  float x = 0, y = 0, width = 0, height = 0;  // pixels from the top left
  float fontScale = 1;
};
OverlayPlacement PlaceOverlay(float width, float height);

class DevOverlay {
 public:
  bool visible = false;
  void AddPanel(OverlayPanel panel) { panels_.push_back(std::move(panel)); }
  // Adds the overlay's windows to the current Dear ImGui frame.
  void Draw(engine::Engine& engine, double frameSeconds);

 private:
  void DrawObject(engine::GameObject& object);
  std::vector<OverlayPanel> panels_;
  double smoothedFrame_ = 0;
  float placedFor_[2] = {0, 0};  // the window size it was last docked for
};

}  // namespace window
