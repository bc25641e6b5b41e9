#pragma once
// A test fixture that draws the UI for real: an SDL window on whatever video
// driver is there (the offscreen one in CI), a GL 3.3 core context, Dear
// ImGui with its SDL2 and OpenGL3 backends and a UiDrawer. Each Frame() draws
// the active scene's UI on a black screen and reads the pixels back.
#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uidraw/UiDrawer.h"

namespace engine {
class Engine;
}

namespace uidraw::testing {

struct Picture {
  glm::ivec2 size{0, 0};
  std::vector<std::uint8_t> rgba;  // top row first

  glm::u8vec4 At(int x, int y) const;
  // Window pixels of a rectangle of the reference screen.
  struct Region {
    int x0, y0, x1, y1;  // half-open, top-left origin
  };
  // Pixels in the region within `tolerance` (per channel) of the colour.
  int Count(const Region& region, glm::u8vec3 color, int tolerance = 40) const;
  // Pixels in the region that differ from the black background.
  int CountLit(const Region& region) const;
  // Pixels in the region with every channel above the level: where light text is.
  int CountBright(const Region& region, int level = 160) const;
  // How far the bright pixels of two pictures' regions coincide: the pixels
  // bright in both over those bright in either (1 for the same text).
  double BrightOverlap(const Picture& other, const Region& region, int level = 160) const;
  // Pixels of two pictures' regions (same size) that differ by more than the tolerance.
  int Differences(const Picture& other, const Region& region, int tolerance = 24) const;
  bool WritePng(const std::filesystem::path& file) const;
};

class UiPictureFixture {
 public:
  // Null, with the reason, when no window or GL 3.3 context can be made.
  static std::unique_ptr<UiPictureFixture> Create(glm::ivec2 windowPixels, std::string& error);
  ~UiPictureFixture();
  UiPictureFixture(const UiPictureFixture&) = delete;
  UiPictureFixture& operator=(const UiPictureFixture&) = delete;

  UiDrawer& drawer() { return *drawer_; }
  Picture Frame(engine::Engine& engine);
  Picture::Region RegionOf(const Rect& reference) const;

 private:
  UiPictureFixture() = default;
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  std::unique_ptr<UiDrawer> drawer_;
  glm::ivec2 size_{0, 0};
};

}  // namespace uidraw::testing
