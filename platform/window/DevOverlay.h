#pragma once
// The developer overlay (F1): the scene's objects and every field their
// components list for inspection, read live each frame, with the frame time
// and the figures of a running netcode session and realtime client.
#include <string>

namespace engine {
class Engine;
class GameObject;
}  // namespace engine

namespace window {

class DevOverlay {
 public:
  bool visible = false;
  // Adds the overlay's windows to the current Dear ImGui frame.
  void Draw(engine::Engine& engine, double frameSeconds);

 private:
  void DrawObject(engine::GameObject& object);
  double smoothedFrame_ = 0;
};

}  // namespace window
