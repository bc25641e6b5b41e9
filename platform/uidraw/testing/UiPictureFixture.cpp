/*
 * Draws the UI into a real GL window and hands back the pixels, so that tests can measure what was
 * drawn. Create brings up SDL video, the window, the GL context, the ImGui context, the drawer and
 * the two backends, in that order, because each later stage needs the earlier ones. Sdl records
 * how far this got and undoes it on failure or at the end. Frame runs one ImGui frame and returns
 * a Picture with the top row first, the same origin that RegionOf uses. The measuring methods cut
 * their region to the picture before they read it.
 */
#include "uidraw/testing/UiPictureFixture.h"
#include "gl/DriverPin.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>

#include "engine/Engine.h"

namespace uidraw::testing {

glm::u8vec4 Picture::At(int x, int y) const {
  // Four bytes per pixel, row after row: in a picture 960 wide, At(3, 2) starts at byte (2 * 960 +
  // 3) * 4 = 7692. The caller must keep x and y inside the picture.
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(size.x) + static_cast<std::size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

namespace {

// The upper bounds clamp to the size itself, not size - 1, because regions are half-open. A region
// wholly outside the picture becomes empty, so its pixel count is 0.
Picture::Region Clamped(Picture::Region r, glm::ivec2 size) {
  return {std::clamp(r.x0, 0, size.x), std::clamp(r.y0, 0, size.y), std::clamp(r.x1, 0, size.x),
          std::clamp(r.y1, 0, size.y)};
}

}  // namespace

int Picture::Count(const Region& region, glm::u8vec3 color, int tolerance) const {
  const Region r = Clamped(region, size);
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      // Widened to int before subtracting: in unsigned bytes 10 - 20 would wrap to 246. Alpha is
      // left out of the comparison.
      const glm::ivec3 d = glm::abs(glm::ivec3(glm::u8vec3(At(x, y))) - glm::ivec3(color));
      if (d.x <= tolerance && d.y <= tolerance && d.z <= tolerance) ++n;
    }
  return n;
}

int Picture::CountLit(const Region& region) const {
  const Region r = Clamped(region, size);
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const auto p = At(x, y);
      // One channel above 24 is enough, so pure blue counts as lit while near-black does not.
      if (p.r > 24 || p.g > 24 || p.b > 24) ++n;
    }
  return n;
}

int Picture::CountBright(const Region& region, int level) const {
  const Region r = Clamped(region, size);
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const auto p = At(x, y);
      // All three channels must pass, so white text counts but a saturated red or blue behind it
      // does not.
      if (p.r > level && p.g > level && p.b > level) ++n;
    }
  return n;
}

double Picture::BrightOverlap(const Picture& other, const Region& region, int level) const {
  const Region r = Clamped(region, size);
  int both = 0, either = 0;
  auto bright = [level](glm::u8vec4 p) { return p.r > level && p.g > level && p.b > level; };
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      // The region was clamped to this picture only, so the other one must have the same size for
      // its At to read the matching pixel.
      const bool a = bright(At(x, y)), b = bright(other.At(x, y));
      both += a && b;
      either += a || b;
    }
  // With no bright pixel in either picture they count as equal, which also avoids dividing by
  // zero. Otherwise 30 shared out of 40 gives 0.75.
  return either == 0 ? 1.0 : static_cast<double>(both) / either;
}

int Picture::Differences(const Picture& other, const Region& region, int tolerance) const {
  const Region r = Clamped(region, size);
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const glm::ivec4 d = glm::abs(glm::ivec4(At(x, y)) - glm::ivec4(other.At(x, y)));
      if (d.r > tolerance || d.g > tolerance || d.b > tolerance) ++n;
    }
  return n;
}

bool Picture::WritePng(const std::filesystem::path& file) const {
  return stbi_write_png(file.string().c_str(), size.x, size.y, 4, rgba.data(), size.x * 4) != 0;
}

// Owns the SDL and ImGui state. The destructor goes backwards through the setup, since the
// backends must shut down while their ImGui and GL contexts still exist; the null pointers and
// false flags make it skip stages that were never reached.
struct UiPictureFixture::Sdl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool imgui = false, sdlBackend = false, glBackend = false;
  ~Sdl() {
    gl::KeepDriversLoaded();
    if (glBackend) ImGui_ImplOpenGL3_Shutdown();
    if (sdlBackend) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

std::unique_ptr<UiPictureFixture> UiPictureFixture::Create(glm::ivec2 windowPixels, std::string& error) {
  std::unique_ptr<UiPictureFixture> f(new UiPictureFixture());
  // Made before anything can fail, so each early return below destroys f and with it whatever was
  // already started.
  f->sdl_ = std::make_unique<Sdl>();
  f->size_ = windowPixels;
  // No display: SDL's offscreen driver renders through EGL on Mesa.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no video: ") + SDL_GetError();
    return nullptr;
  }
  // SDL applies these attributes when it creates the window and context, so they have to be set
  // first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  f->sdl_->window = SDL_CreateWindow("ui test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowPixels.x,
                                     windowPixels.y, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!f->sdl_->window) {
    error = std::string("no window: ") + SDL_GetError();
    return nullptr;
  }
  f->sdl_->context = SDL_GL_CreateContext(f->sdl_->window);
  // epoxy reports 3.3 as 33 and needs a current context, so the null check must come first.
  if (!f->sdl_->context || epoxy_gl_version() < 33) {
    error = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
    return nullptr;
  }
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  f->sdl_->imgui = true;
  // Keeps ImGui from saving its settings to a file or loading them from one, which could carry
  // state between runs.
  ImGui::GetIO().IniFilename = nullptr;
  std::string warning;
  f->drawer_ = std::make_unique<UiDrawer>(warning);
  // The drawer could go on with ImGui's own font, but text would then have other pixels, so here
  // the warning is a failure.
  if (!warning.empty()) {
    error = warning;
    return nullptr;
  }
  f->drawer_->SetWindowSize(windowPixels);
  // Both results are stored before either is checked, so if just one backend started, it is still
  // shut down.
  f->sdl_->sdlBackend = ImGui_ImplSDL2_InitForOpenGL(f->sdl_->window, f->sdl_->context);
  f->sdl_->glBackend = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!f->sdl_->sdlBackend || !f->sdl_->glBackend) {
    error = "the ImGui backends did not start";
    return nullptr;
  }
  return f;
}

UiPictureFixture::~UiPictureFixture() {
  // The drawer's fonts belong to the context the Sdl part destroys.
  drawer_.reset();
}

Picture::Region UiPictureFixture::RegionOf(const Rect& reference) const {
  const auto& box = drawer_->letterbox();
  // Reference y runs up and window y runs down, so the window's top-left corner comes from min.x
  // and max.y. In a 960 x 540 window {120, 120} to {180, 180} becomes x 60 to 90, y 450 to 480.
  // Rounding goes outward so partly covered pixels are included.
  const glm::vec2 a = box.ScreenToWindow({reference.min.x, reference.max.y});
  const glm::vec2 b = box.ScreenToWindow({reference.max.x, reference.min.y});
  return {static_cast<int>(std::floor(a.x)), static_cast<int>(std::floor(a.y)), static_cast<int>(std::ceil(b.x)),
          static_cast<int>(std::ceil(b.y))};
}

Picture UiPictureFixture::Frame(engine::Engine& engine) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // The offscreen window may report another size; the picture is ours.
  ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(size_.x), static_cast<float>(size_.y));
  // Set after the SDL backend's new frame, which writes these fields, and before ImGui::NewFrame,
  // which reads them. At scale 1 one UI pixel is one framebuffer pixel.
  ImGui::GetIO().DisplayFramebufferScale = ImVec2(1, 1);
  ImGui::NewFrame();
  drawer_->Draw(engine);
  ImGui::Render();
  glViewport(0, 0, size_.x, size_.y);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glFinish();
  Picture p;
  p.size = size_;
  p.rgba.resize(static_cast<std::size_t>(size_.x) * static_cast<std::size_t>(size_.y) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Read before the swap below, after which the back buffer's contents are undefined.
  glReadPixels(0, 0, size_.x, size_.y, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  // GL's rows run bottom-up.
  const std::size_t row = static_cast<std::size_t>(size_.x) * 4;
  // Swaps row y with its mirror row, for half the height only, or the rows would be swapped back.
  // With 540 rows, 0 trades with 539 and 269 with 270; an odd middle row stays.
  for (int y = 0; y < size_.y / 2; ++y)
    std::swap_ranges(p.rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                     p.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                     p.rgba.begin() + static_cast<std::ptrdiff_t>((size_.y - 1 - y) * row));
  SDL_GL_SwapWindow(sdl_->window);
  return p;
}

}  // namespace uidraw::testing
