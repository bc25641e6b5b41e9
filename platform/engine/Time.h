#pragma once
// Frame and fixed-step time. The engine keeps whole nanoseconds internally so
// that a virtual clock gives exactly the fixed steps a test expects
// (48 frames at 60 fps are 0.8 s and 40 fixed steps, never 39).
#include <cstdint>

namespace engine {

class Time {
 public:
  // Seconds of the current step: the fixed step inside FixedUpdate, the frame's otherwise.
  float deltaTime() const { return inFixedStep_ ? fixedDeltaTime() : static_cast<float>(frameDeltaSeconds_); }
  float unscaledDeltaTime() const { return static_cast<float>(unscaledDeltaSeconds_); }
  float fixedDeltaTime() const { return static_cast<float>(fixedStepNs_) * 1e-9f; }
  double time() const { return inFixedStep_ ? FixedTime() : static_cast<double>(scaledNs_) * 1e-9; }
  double FixedTime() const { return static_cast<double>(fixedNs_) * 1e-9; }
  double unscaledTime() const { return static_cast<double>(unscaledNs_) * 1e-9; }
  double timeSinceLevelLoad() const { return static_cast<double>(scaledNs_ - levelLoadNs_) * 1e-9; }
  std::int64_t frameCount() const { return frameCount_; }
  std::int64_t fixedStepCount() const { return fixedStepCount_; }
  float timeScale() const { return timeScale_; }
  void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
  bool inFixedStep() const { return inFixedStep_; }

  std::int64_t scaledNs() const { return scaledNs_; }
  std::int64_t fixedStepNs() const { return fixedStepNs_; }
  void SetFixedDeltaTime(double seconds) { fixedStepNs_ = static_cast<std::int64_t>(seconds * 1e9 + 0.5); }

 private:
  friend class Engine;
  std::int64_t fixedStepNs_ = 20'000'000;
  std::int64_t unscaledNs_ = 0;
  std::int64_t scaledNs_ = 0;
  std::int64_t fixedNs_ = 0;
  std::int64_t levelLoadNs_ = 0;
  double frameDeltaSeconds_ = 0;
  double unscaledDeltaSeconds_ = 0;
  std::int64_t frameCount_ = 0;
  std::int64_t fixedStepCount_ = 0;
  float timeScale_ = 1;
  bool inFixedStep_ = false;
};

// Where frame times come from: real in a window, virtual in tests and headless runs.
class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since the clock started, read once at the start of every frame.
  virtual std::int64_t NextFrameNs() = 0;
};

// Frame k starts at exactly k / fps seconds.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int framesPerSecond = 60) : fps_(framesPerSecond > 0 ? framesPerSecond : 60) {}
  std::int64_t NextFrameNs() override {
    ++frame_;
    return frame_ * 1'000'000'000LL / fps_;
  }
  int fps() const { return fps_; }

 private:
  std::int64_t fps_;
  std::int64_t frame_ = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  std::int64_t NextFrameNs() override;

 private:
  std::int64_t start_;
};

}  // namespace engine
