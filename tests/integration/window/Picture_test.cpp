/*
 * Checks the picture measures on small synthetic images of grey boxes, without any files. Filled
 * makes a plain background and Paint draws a box on it.
 */
#include "tests/integration/window/Picture.h"

#include <gtest/gtest.h>

namespace {

integration::testing::Picture Filled(int w, int h, std::uint8_t grey) {
  return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, grey)};
}

// The end coordinates are exclusive, and alpha keeps its value.
void Paint(integration::testing::Picture& p, int x0, int y0, int x1, int y1, std::uint8_t grey) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c)
        p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4 +
               static_cast<std::size_t>(c)] = grey;
}

TEST(Picture, BlankAndForeground) {
  integration::testing::Picture p = Filled(100, 50, 30);
  EXPECT_EQ(integration::testing::ForegroundShare(p), 0);
  // Paints 10 * 5 = 50 of 5000 pixels, hence 0.01.
  Paint(p, 0, 0, 10, 5, 200);
  EXPECT_DOUBLE_EQ(integration::testing::ForegroundShare(p), 0.01);
}

TEST(Picture, ShrunkPicturesCompareByLayout) {
  // A bright box on the left; the same box moved to the right is another layout.
  integration::testing::Picture left = Filled(960, 540, 20), nudged = left, right = left;
  Paint(left, 100, 100, 400, 400, 220);
  Paint(nudged, 104, 100, 404, 400, 220);  // a few pixels off: the same layout
  Paint(right, 560, 100, 860, 400, 220);
  auto small = [](const integration::testing::Picture& p) {
    return integration::testing::Shrink(p, integration::testing::kReferenceWidth,
                                        integration::testing::kReferenceHeight);
  };
  EXPECT_EQ(small(left).width, integration::testing::kReferenceWidth);
  // Only two edge columns of 30 cells change, by 80 each: 4800 / 5184 cells is about 0.93.
  EXPECT_LT(integration::testing::MeanDifference(small(left), small(nudged)), 2);
  // The boxes do not overlap, so 1800 cells differ by 200, about 69 on average.
  EXPECT_GT(integration::testing::MeanDifference(small(left), small(right)), 12);
  EXPECT_EQ(integration::testing::MeanDifference(small(left), left), 255);  // sizes differ: nothing alike
}

}  // namespace
