/*
 * Clears the framebuffer to one colour, reads it back and stores it as a PNG. ReadPixelsRGBA
 * returns the layout WritePng expects: top row first, four bytes a pixel, no padding between rows.
 * The GL calls act on the current context, so one must be current before Create asks for its
 * version.
 */
#include "window/stub/GlStub.h"

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstring>


namespace gl {

std::unique_ptr<SceneRenderer> SceneRenderer::Create(std::string& error) {
  if (epoxy_gl_version() < 33) {
    error = "the OpenGL context is older than 3.3";
    return nullptr;
  }
  return std::make_unique<SceneRenderer>();
}

void SceneRenderer::Draw(engine::Scene&, glm::ivec2 framebufferPixels) {
  glViewport(0, 0, framebufferPixels.x, framebufferPixels.y);
  glClearColor(0.12f, 0.14f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  stats_ = {1, 0};
}

std::vector<std::uint8_t> ReadPixelsRGBA(glm::ivec2 size) {
  // Negative sizes count as zero; the buffer is then empty and GL is not asked at all.
  const auto w = static_cast<std::size_t>(std::max(size.x, 0)), h = static_cast<std::size_t>(std::max(size.y, 0));
  std::vector<std::uint8_t> pixels(w * h * 4);
  if (pixels.empty()) return pixels;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL reads bottom row first.
  std::vector<std::uint8_t> row(w * 4);
  // Swaps rows from both ends inwards: with h = 5, rows 0 and 4, then 1 and 3, while row 2 stays.
  for (std::size_t y = 0; y < h / 2; ++y) {
    std::uint8_t* a = pixels.data() + y * w * 4;
    std::uint8_t* b = pixels.data() + (h - 1 - y) * w * 4;
    std::memcpy(row.data(), a, w * 4);
    std::memcpy(a, b, w * 4);
    std::memcpy(b, row.data(), w * 4);
  }
  return pixels;
}

bool WritePng(const std::filesystem::path& file, glm::ivec2 size, const std::vector<std::uint8_t>& rgba,
              std::string& error) {
  // The writer gets only a pointer, so the length must match here: 2 x 3 pixels need exactly 24
  // bytes.
  if (size.x <= 0 || size.y <= 0 || rgba.size() != static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4) {
    error = "there is no picture to write";
    return false;
  }
  if (!stbi_write_png(file.c_str(), size.x, size.y, 4, rgba.data(), size.x * 4)) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace gl
