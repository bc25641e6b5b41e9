// screenshot_check FILE [MIN_SHARE]: passes when the picture is not blank,
// that is when at least MIN_SHARE of its pixels (default 0.0001) differ from
// its most common colour. Prints what it found either way.
#include <stb/stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: screenshot_check FILE [MIN_SHARE]\n");
    return 2;
  }
  const double minShare = argc == 3 ? std::atof(argv[2]) : 0.0001;
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(argv[1], &w, &h, &channels, 4), stbi_image_free);
  if (!pixels || w <= 0 || h <= 0) {
    std::fprintf(stderr, "%s: not a picture: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  std::map<std::uint32_t, long> counts;
  const long total = static_cast<long>(w) * h;
  for (long i = 0; i < total; ++i) {
    const unsigned char* p = pixels.get() + i * 4;
    ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
  }
  long background = 0;
  for (const auto& [colour, n] : counts)
    if (n > background) background = n;
  const double share = static_cast<double>(total - background) / static_cast<double>(total);
  std::printf("%s: %d x %d, %zu colours, %.3f%% of the pixels differ from the background\n", argv[1], w, h, counts.size(),
              share * 100);
  if (share < minShare) {
    std::fprintf(stderr, "%s is blank: under %.3f%% of its pixels differ from the background\n", argv[1], minShare * 100);
    return 1;
  }
  return 0;
}
