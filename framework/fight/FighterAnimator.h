#pragma once
// A fighter's animation player: the current animation, the frames it has
// played, and whether it plays mirrored (a fighter facing -1 plays mirrored).
#include <string>
#include <string_view>

#include "engine/Component.h"

namespace framework {

class FighterAnimator : public engine::Component {
 public:
  // Starts an animation from its first frame; the same one again keeps playing.
  void Play(std::string_view animation);
  void Advance() { ++frame_; }
  void SetMirror(bool mirror) { mirror_ = mirror; }
  bool IsMirrored() const { return mirror_; }
  const std::string& currentAnimation() const { return current_; }
  // Back to a saved point: the animation, its frame and the mirror.
  void Restore(std::string_view animation, int frame, bool mirror) {
    if (current_ != animation) current_.assign(animation);
    frame_ = frame;
    mirror_ = mirror;
  }
  int animationFrame() const { return frame_; }
  void Inspect(engine::Inspector& in) const override;

 private:
  std::string current_ = "Idle";
  int frame_ = 0;
  bool mirror_ = false;
};

}  // namespace framework
