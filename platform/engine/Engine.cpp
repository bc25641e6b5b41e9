/*
 * Drives the game frame by frame and switches the active scene. Frame reads the clock, derives
 * scaled and unscaled time, runs fixed steps from an accumulator, then the update, the pollers,
 * the waiting tasks and the GUI pass. Inside a frame LoadScene only parks the index in
 * pendingLoad_, so a component that asks for a load is not destroyed under its own call; outside a
 * frame the switch happens at once. Asynchronous loads end in the same pending slot.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace engine {

void SceneCatalog::Add(std::string name, int buildIndex, Builder builder) {
  entries_.push_back({std::move(name), buildIndex, std::move(builder)});
}

const SceneCatalog::Entry* SceneCatalog::Find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

// Negative indexes match nothing, as -1 is CreateScene's default for scenes made by hand. Among
// equal indexes the first added wins.
const SceneCatalog::Entry* SceneCatalog::Find(int buildIndex) const {
  if (buildIndex < 0) return nullptr;
  for (const auto& e : entries_)
    if (e.buildIndex == buildIndex) return &e;
  return nullptr;
}

Engine::Engine(std::unique_ptr<Clock> clock)
    : clock_(std::move(clock)), inputMapping_(std::make_unique<StandardInputMapping>(inputState_)) {}

Engine::~Engine() {
  // The scene's components may still reach the engine while they are destroyed.
  scene_.reset();
}

void Engine::SetInputMapping(std::unique_ptr<InputMapping> mapping) {
  inputMapping_ = mapping ? std::move(mapping) : std::make_unique<StandardInputMapping>(inputState_);
}

// The old scene is destroyed before the new one is constructed, so references into it are dead on
// return. The time stamp makes the time since level load start again from zero.
Scene& Engine::CreateScene(std::string name, int buildIndex) {
  scene_.reset();
  scene_ = std::make_unique<Scene>(*this, std::move(name), buildIndex);
  time_.levelLoadNs_ = time_.scaledNs_;
  return *scene_;
}

void Engine::ActivateScene(const SceneCatalog::Entry& entry) {
  Scene& s = CreateScene(entry.name, entry.buildIndex);
  Scene::BuildScope scope(s);
  entry.builder(s);
}

bool Engine::LoadScene(std::string_view name) {
  const auto* entry = catalog_.Find(name);
  if (!entry) {
    log_.Error("Scene '" + std::string(name) + "' couldn't be loaded because it is not in the build");
    return false;
  }
  return LoadScene(entry->buildIndex);
}

bool Engine::LoadScene(int buildIndex) {
  const auto* entry = catalog_.Find(buildIndex);
  if (!entry) {
    log_.Error("Scene with build index " + std::to_string(buildIndex) +
               " couldn't be loaded because it is not in the build");
    return false;
  }
  if (inFrame_) {
    // A later request in the same frame replaces this one.
    pendingLoad_ = buildIndex;
  } else {
    ActivateScene(*entry);
  }
  return true;
}

std::shared_ptr<SceneLoad> Engine::LoadSceneAsync(int buildIndex) {
  auto load = std::make_shared<SceneLoad>();
  load->buildIndex_ = buildIndex;
  if (!catalog_.Find(buildIndex)) {
    log_.Error("Scene with build index " + std::to_string(buildIndex) +
               " couldn't be loaded because it is not in the build");
    // Marked done so that a caller waiting on isDone does not wait forever; progress stays 0.
    load->done_ = true;
    return load;
  }
  loads_.push_back(load);
  return load;
}

void Engine::AdvanceLoads() {
  for (auto& load : loads_) {
    if (load->done_) continue;
    ++load->framesLoading_;
    // The ceiling is reached in two frames: 0.45, then 0.9. While activation is held back, the
    // load stays in the list at 0.9.
    load->progress_ = std::min(0.9f, 0.45f * static_cast<float>(load->framesLoading_));
    if (load->progress_ >= 0.9f && load->allowSceneActivation) {
      pendingLoad_ = load->buildIndex_;
      load->progress_ = 1;
      load->done_ = true;
    }
  }
  std::erase_if(loads_, [](const auto& l) { return l->done_; });
}

int Engine::AddPoller(std::function<void()> poll) {
  pollers_.push_back({nextPollerId_, std::move(poll)});
  return nextPollerId_++;
}

void Engine::RemovePoller(int id) {
  std::erase_if(pollers_, [id](const Poller& p) { return p.id == id; });
}

void Engine::Frame() {
  inFrame_ = true;
  const std::int64_t now = clock_->NextFrameNs();
  // A long stall (a breakpoint, a slow disk) counts as at most a third of a second.
  const std::int64_t unscaled = std::clamp<std::int64_t>(now - lastFrameNs_, 0, 333'333'333);
  // Takes the full reading even when the delta was clamped, so the rest of a stall is dropped and
  // not caught up later.
  lastFrameNs_ = now;
  const auto scaled = static_cast<std::int64_t>(std::llround(static_cast<double>(unscaled) * time_.timeScale_));
  time_.unscaledNs_ += unscaled;
  time_.scaledNs_ += scaled;
  time_.unscaledDeltaSeconds_ = static_cast<double>(unscaled) * 1e-9;
  time_.frameDeltaSeconds_ = static_cast<double>(scaled) * 1e-9;
  ++time_.frameCount_;

  if (scene_) scene_->RunStarts();
  accumulatorNs_ += scaled;
  // Leftover time carries over: with 20 ms steps and 16.7 ms frames, the first frame runs no step,
  // and the second holds 33.3 ms, runs one and keeps 13.3. A step of zero would never drain the
  // accumulator, hence the second test.
  while (accumulatorNs_ >= time_.fixedStepNs_ && time_.fixedStepNs_ > 0) {
    accumulatorNs_ -= time_.fixedStepNs_;
    time_.fixedNs_ += time_.fixedStepNs_;
    ++time_.fixedStepCount_;
    time_.inFixedStep_ = true;
    if (scene_) scene_->FixedUpdatePass();
    time_.inFixedStep_ = false;
  }
  if (scene_) {
    // Fixed steps may have enabled new components, whose starts are due before this update.
    scene_->RunStarts();
    scene_->UpdatePass();
  }
  for (std::size_t i = 0; i < pollers_.size(); ++i) pollers_[i].poll();
  scheduler_.ResumeReady(*this);
  guiLabels_.clear();
  if (scene_) {
    scene_->GuiPass();
    scene_->EndOfFrame();
  }
  AdvanceLoads();
  inFrame_ = false;
  if (pendingLoad_) {
    int index = *pendingLoad_;
    pendingLoad_.reset();
    if (const auto* entry = catalog_.Find(index)) ActivateScene(*entry);
  }
  inputState_.EndFrame();
}

void Engine::RunFrames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

void Engine::RunSeconds(double seconds) {
  // Adding 0.5 rounds to the nearest nanosecond for positive durations.
  const std::int64_t target = time_.scaledNs_ + static_cast<std::int64_t>(seconds * 1e9 + 0.5);
  // Bounded so that a zero time scale cannot hang the caller.
  for (int guard = 0; time_.scaledNs_ < target && guard < 10'000'000; ++guard) Frame();
}

// Readings count from construction because lastFrameNs_ starts at 0; a raw steady_clock value
// could push the first delta into the clamp.
RealClock::RealClock()
    : start_(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) {}

std::int64_t RealClock::NextFrameNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() -
         start_;
}

}  // namespace engine
