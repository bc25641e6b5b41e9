// screenshot_check FILE [--reference REF] [--tolerance T] [--refresh]
// Passes when the picture is not blank (at least 0.01% of its pixels differ
// from its most common colour) and, given a reference that exists, when the
// picture shrunk to the reference's small size differs from it by at most T
// (mean per channel, 0 to 255; 12 by default). --refresh writes the
// reference from the picture instead of comparing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/integration/window/Picture.h"

int main(int argc, char** argv) {
  std::string file, reference;
  double tolerance = 12;
  bool refresh = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reference" && i + 1 < argc) {
      reference = argv[++i];
    } else if (a == "--tolerance" && i + 1 < argc) {
      tolerance = std::stod(argv[++i]);
    } else if (a == "--refresh") {
      refresh = true;
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else {
      std::fprintf(stderr, "usage: screenshot_check FILE [--reference REF] [--tolerance T] [--refresh]\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: screenshot_check FILE [--reference REF] [--tolerance T] [--refresh]\n");
    return 2;
  }
  integration::testing::Picture picture;
  std::string error;
  if (!integration::testing::Load(file, picture, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const double share = integration::testing::ForegroundShare(picture);
  std::printf("%s: %d x %d, %.3f%% of the pixels differ from the background\n", file.c_str(), picture.width,
              picture.height, share * 100);
  if (share < 0.0001) {
    std::fprintf(stderr, "%s is blank\n", file.c_str());
    return 1;
  }
  if (reference.empty()) return 0;
  const integration::testing::Picture small = integration::testing::Shrink(
      picture, integration::testing::kReferenceWidth, integration::testing::kReferenceHeight);
  if (refresh) {
    if (!integration::testing::Save(reference, small, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("wrote the reference %s\n", reference.c_str());
    return 0;
  }
  if (!std::filesystem::exists(reference)) {
    std::printf("no reference %s yet (FG_REFRESH_REFERENCES=1 ctest -R window_screenshot makes it)\n",
                reference.c_str());
    return 0;
  }
  integration::testing::Picture expected;
  if (!integration::testing::Load(reference, expected, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const double difference = integration::testing::MeanDifference(small, expected);
  std::printf("%s: %.2f from the reference (at most %.2f)\n", file.c_str(), difference, tolerance);
  if (difference > tolerance) {
    std::fprintf(stderr, "%s no longer looks like %s\n", file.c_str(), reference.c_str());
    return 1;
  }
  return 0;
}
