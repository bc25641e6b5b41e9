/*
 * Reads and writes RGBA pictures and reduces them to numbers that can be held against a limit.
 * Loaded pixels go to ForegroundShare to detect a blank picture, or through Shrink to a small size
 * at which MeanDifference compares layouts. No state is shared: loading and saving report failure
 * by returning false with a message in error, while the two measures give a fixed value for an
 * empty picture.
 */
#include "tests/integration/window/Picture.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace integration::testing {

bool Load(const std::string& file, Picture& picture, std::string& error) {
  int w = 0, h = 0, channels = 0;
  // The final 4 forces four channels whatever the file holds, so the buffer is always w * h * 4
  // bytes. On failure picture is left untouched.
  unsigned char* data = stbi_load(file.c_str(), &w, &h, &channels, 4);
  if (!data) {
    error = file + ": not a picture: " + stbi_failure_reason();
    return false;
  }
  picture.width = w;
  picture.height = h;
  picture.rgba.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return true;
}

bool Save(const std::string& file, const Picture& picture, std::string& error) {
  if (!stbi_write_png(file.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4)) {
    error = "cannot write " + file;
    return false;
  }
  return true;
}

// Counts each colour without its alpha and takes the largest count as background. With three black
// pixels and one white, background is 3 and the share 0.25.
double ForegroundShare(const Picture& picture) {
  const std::size_t total = picture.rgba.size() / 4;
  if (total == 0) return 0;
  std::map<std::uint32_t, std::size_t> counts;
  for (std::size_t i = 0; i < total; ++i) {
    const std::uint8_t* p = &picture.rgba[i * 4];
    ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
  }
  std::size_t background = 0;
  for (const auto& [colour, n] : counts) background = std::max(background, n);
  return static_cast<double>(total - background) / static_cast<double>(total);
}

Picture Shrink(const Picture& picture, int width, int height) {
  Picture out{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Shrinking 960 to 96 columns, x = 5 averages source columns 50 to 59. When enlarging, the
      // max keeps at least one source pixel in the range.
      const int x0 = x * picture.width / width, x1 = std::max(x0 + 1, (x + 1) * picture.width / width);
      const int y0 = y * picture.height / height, y1 = std::max(y0 + 1, (y + 1) * picture.height / height);
      double sum[4] = {0, 0, 0, 0};
      int n = 0;
      for (int sy = y0; sy < y1 && sy < picture.height; ++sy)
        for (int sx = x0; sx < x1 && sx < picture.width; ++sx, ++n)
          for (int c = 0; c < 4; ++c)
            sum[c] += picture.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(picture.width) +
                                    static_cast<std::size_t>(sx)) *
                                       4 +
                                   static_cast<std::size_t>(c)];
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 +
                 static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(n ? std::lround(sum[c] / n) : 0);
    }
  return out;
}

double MeanDifference(const Picture& a, const Picture& b) {
  // 255 is the largest difference possible, so mismatched sizes fail any lower limit; the empty
  // check also avoids dividing by zero.
  if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 255;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha says nothing a player sees
    sum += std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i]));
    ++n;
  }
  return sum / static_cast<double>(n);
}

}  // namespace integration::testing
