#pragma once
// The engine: one clock, one active scene, the frame loop and the services
// components reach through it (time, input, log, tasks, layers, screen).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/Input.h"
#include "engine/Layers.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Task.h"
#include "engine/Time.h"

namespace engine {

struct Screen {
  int width = 1920;
  int height = 1080;
};

// A label drawn by the immediate-mode GUI pass.
struct GuiLabel {
  float x = 0, y = 0, width = 0, height = 0;
  std::string text;
  int fontSize = 0;
  glm::vec4 color{1, 1, 1, 1};
  std::string anchor = "UpperLeft";
};

// The scenes of the build: by name (for the runner) and by build index.
class SceneCatalog {
 public:
  using Builder = std::function<void(Scene&)>;
  void Add(std::string name, int buildIndex, Builder builder);
  struct Entry {
    std::string name;
    int buildIndex;
    Builder builder;
  };
  const Entry* Find(std::string_view name) const;
  const Entry* Find(int buildIndex) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// An asynchronous scene load: progress climbs to 0.9 while loading and stays
// there until activation is allowed; the scene then replaces the active one at
// the end of that frame.
class SceneLoad {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool allowSceneActivation = true;

 private:
  friend class Engine;
  int buildIndex_ = -1;
  int framesLoading_ = 0;
  float progress_ = 0;
  bool done_ = false;
};

class Engine {
 public:
  explicit Engine(std::unique_ptr<Clock> clock = std::make_unique<VirtualClock>(60));
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  Log& log() { return log_; }
  const Log& log() const { return log_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  InputState& input() { return inputState_; }
  const InputMapping& inputMapping() const { return *inputMapping_; }
  void SetInputMapping(std::unique_ptr<InputMapping> mapping);
  Layers& layers() { return layers_; }
  const Layers& layers() const { return layers_; }
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  TaskScheduler& scheduler() { return scheduler_; }
  SceneCatalog& catalog() { return catalog_; }
  std::vector<GuiLabel>& guiLabels() { return guiLabels_; }
  const std::vector<GuiLabel>& guiLabels() const { return guiLabels_; }

  Scene* activeScene() const { return scene_.get(); }
  // Makes an empty scene the active one at once (tests build scenes by hand).
  Scene& CreateScene(std::string name, int buildIndex = -1);
  // Loads a catalogued scene: at once outside a frame, at the end of the frame inside one.
  bool LoadScene(std::string_view name);
  bool LoadScene(int buildIndex);
  std::shared_ptr<SceneLoad> LoadSceneAsync(int buildIndex);

  void Frame();
  void RunFrames(int count);
  // Runs frames until at least this much more scaled time has passed.
  void RunSeconds(double seconds);
  bool inFrame() const { return inFrame_; }

  // Called every frame before tasks resume: transports poll here.
  int AddPoller(std::function<void()> poll);
  void RemovePoller(int id);

  // Platform services (HTTP, preferences, application, realtime client), handed
  // in by whoever runs the engine, one per type.
  template <class S>
  void SetService(std::shared_ptr<S> service) {
    services_[std::type_index(typeid(S))] = std::move(service);
  }
  template <class S>
  S* Service() const {
    auto it = services_.find(std::type_index(typeid(S)));
    return it == services_.end() ? nullptr : static_cast<S*>(it->second.get());
  }

 private:
  void ActivateScene(const SceneCatalog::Entry& entry);
  void AdvanceLoads();

  std::unique_ptr<Clock> clock_;
  Log log_;
  Time time_;
  InputState inputState_;
  std::unique_ptr<InputMapping> inputMapping_;
  Layers layers_;
  Screen screen_;
  TaskScheduler scheduler_;
  SceneCatalog catalog_;
  std::vector<GuiLabel> guiLabels_;
  std::unique_ptr<Scene> scene_;
  std::optional<int> pendingLoad_;
  std::vector<std::shared_ptr<SceneLoad>> loads_;
  struct Poller {
    int id;
    std::function<void()> poll;
  };
  std::vector<Poller> pollers_;
  int nextPollerId_ = 1;
  std::map<std::type_index, std::shared_ptr<void>> services_;
  std::int64_t lastFrameNs_ = 0;
  std::int64_t accumulatorNs_ = 0;
  bool inFrame_ = false;
};

}  // namespace engine
