#pragma once
// Properties of a screenshot that survive a change of GPU: how much of it
// differs from its background, and how far it is from a low-resolution
// reference once both are shrunk to the same small size.
#include <cstdint>
#include <string>
#include <vector>

namespace integration::testing {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

bool Load(const std::string& file, Picture& picture, std::string& error);
bool Save(const std::string& file, const Picture& picture, std::string& error);

// The share of pixels that differ from the most common colour.
double ForegroundShare(const Picture& picture);

// Box-filtered down to width x height (each output pixel the mean of the
// pixels it covers).
Picture Shrink(const Picture& picture, int width, int height);

// The mean absolute difference per channel (0 … 255) of two pictures of one size.
double MeanDifference(const Picture& a, const Picture& b);

// The size references are kept at.
inline constexpr int kReferenceWidth = 96, kReferenceHeight = 54;

}  // namespace integration::testing
