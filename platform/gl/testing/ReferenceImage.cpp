/*
 * Averages a shot down to the reference size and then either stores it as the new reference or
 * compares it with the stored PNG. The comparison needs both the mean difference and the number of
 * clearly different values to stay under their limits, and puts its figures or the reason for
 * failing in the report.
 */
#include "gl/testing/ReferenceImage.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "gl/SceneRenderer.h"

namespace gl::testing {

namespace {

std::vector<std::uint8_t> ScaleDown(const std::vector<std::uint8_t>& rgba, glm::ivec2 size) {
  std::vector<std::uint8_t> small(static_cast<std::size_t>(kReferenceSize.x * kReferenceSize.y * 4));
  for (int y = 0; y < kReferenceSize.y; ++y)
    for (int x = 0; x < kReferenceSize.x; ++x) {
      // The block of source pixels behind one small pixel: at a width of 480, x = 1 covers columns
      // 3 to 5. Other widths give uneven blocks: at 200, x = 3 covers columns 3 and 4. The max
      // keeps a block from being empty, which would divide by zero below.
      const int x0 = x * size.x / kReferenceSize.x, x1 = std::max(x0 + 1, (x + 1) * size.x / kReferenceSize.x);
      const int y0 = y * size.y / kReferenceSize.y, y1 = std::max(y0 + 1, (y + 1) * size.y / kReferenceSize.y);
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) sum += rgba[static_cast<std::size_t>((sy * size.x + sx) * 4 + c)];
        small[static_cast<std::size_t>((y * kReferenceSize.x + x) * 4 + c)] =
            static_cast<std::uint8_t>(sum / ((x1 - x0) * (y1 - y0)));
      }
    }
  return small;
}

}  // namespace

ReferenceResult CompareWithReference(const std::vector<std::uint8_t>& rgba, glm::ivec2 size,
                                     const std::filesystem::path& reference, std::string& report) {
  // ScaleDown indexes the shot without checks of its own, so it relies on this one.
  if (size.x < kReferenceSize.x || size.y < kReferenceSize.y ||
      rgba.size() != static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4) {
    report = "the shot is smaller than the reference size or does not match its own size";
    return ReferenceResult::Differs;
  }
  const std::vector<std::uint8_t> small = ScaleDown(rgba, size);
  // Only the variable's presence counts, so a value of 0 also rewrites the image.
  if (std::getenv("FG_UPDATE_REFERENCE")) {
    if (!WritePng(reference, kReferenceSize, small, report)) return ReferenceResult::Missing;
    report = "wrote " + reference.string();
    return ReferenceResult::Written;
  }
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels makes stb convert any stored format to RGBA, so that the bytes line up
  // with the scaled shot.
  std::unique_ptr<stbi_uc, void (*)(void*)> stored(stbi_load(reference.c_str(), &w, &h, &channels, 4), stbi_image_free);
  if (!stored || w != kReferenceSize.x || h != kReferenceSize.y) {
    report = "no reference image of " + std::to_string(kReferenceSize.x) + "x" + std::to_string(kReferenceSize.y) +
             " at " + reference.string() + "; make it with FG_UPDATE_REFERENCE=1";
    return ReferenceResult::Missing;
  }
  // Tolerance: on average within 6 of 255 per channel, and under 2 % of the
  // values clearly different (a moved or missing element shows in both).
  double total = 0;
  int off = 0, values = 0;
  for (std::size_t i = 0; i < small.size(); ++i) {
    // Alpha is left out, which leaves 160 x 90 x 3 = 43200 values.
    if (i % 4 == 3) continue;
    const int d = std::abs(static_cast<int>(small[i]) - static_cast<int>(stored.get()[i]));
    total += d;
    off += d > 48 ? 1 : 0;
    ++values;
  }
  const double mean = total / values;
  report = "mean difference " + std::to_string(mean) + ", " + std::to_string(off) + " of " + std::to_string(values) +
           " values clearly different";
  // Of 43200 values at most 863 may be clearly different, as 864 is no longer under the limit.
  return mean < 6.0 && off < values / 50 ? ReferenceResult::Matches : ReferenceResult::Differs;
}

}  // namespace gl::testing
