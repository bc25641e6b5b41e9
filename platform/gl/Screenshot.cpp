/*
 * Reads the current framebuffer back as tightly packed RGBA bytes, top row first, and writes such
 * a buffer to a PNG file. Both functions use the same layout, width times 4 bytes per row without
 * padding, so the result of the first can go straight into the second.
 */
#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <cstring>

#include "gl/SceneRenderer.h"

namespace gl {

std::vector<std::uint8_t> ReadPixelsRGBA(glm::ivec2 size) {
  if (size.x <= 0 || size.y <= 0) return {};
  const auto w = static_cast<std::size_t>(size.x), h = static_cast<std::size_t>(size.y), row = w * 4;
  std::vector<std::uint8_t> pixels(row * h);
  // With an alignment of 8 left set, rows of odd width would be padded and run past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL reads the bottom row first; pictures start at the top.
  std::vector<std::uint8_t> swap(row);
  // An odd height leaves the middle row alone: 5 rows give 2 swaps, 0 with 4 and 1 with 3.
  for (std::size_t y = 0; y < h / 2; ++y) {
    std::uint8_t* a = pixels.data() + y * row;
    std::uint8_t* b = pixels.data() + (h - 1 - y) * row;
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
  return pixels;
}

bool WritePng(const std::filesystem::path& path, glm::ivec2 size, const std::vector<std::uint8_t>& rgba,
              std::string& error) {
  if (size.x <= 0 || size.y <= 0 ||
      rgba.size() != static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4) {
    error = "the screenshot's pixels do not match its size " + std::to_string(size.x) + "x" + std::to_string(size.y);
    return false;
  }
  if (!stbi_write_png(path.c_str(), size.x, size.y, 4, rgba.data(), size.x * 4)) {
    error = "cannot write the screenshot to " + path.string();
    return false;
  }
  return true;
}

}  // namespace gl
