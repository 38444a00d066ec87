// The buffer's size at an integer or fractional scale, and the nearest-neighbour mapping
// between logical and buffer pixels: every buffer pixel shows the logical pixel under its
// centre, and the buffer rectangle of a logical one is exactly the pixels showing it.
#include "platform/wayland/buffer_scale.h"

#include <gtest/gtest.h>

namespace wintrel::wayland {
namespace {

TEST(BufferScale, BufferSizes) {
  struct Case {
    Size logical;
    SurfaceScale scale;
    Size buffer;
  };
  const Case cases[] = {
      {{1920, 1080}, {1, 0}, {1920, 1080}},
      {{960, 540}, {2, 0}, {1920, 1080}},
      {{640, 360}, {3, 0}, {1920, 1080}},
      {{1920, 1080}, {0, 0}, {1920, 1080}},    // a scale below 1 counts as 1
      {{1280, 720}, {2, 180}, {1920, 1080}},   // the fraction wins over the integer scale
      {{1366, 768}, {1, 150}, {1708, 960}},    // 1707.5 rounds away from zero
      {{1097, 617}, {2, 210}, {1920, 1080}},   // 1919.75, 1079.75
      {{1920, 1080}, {1, 120}, {1920, 1080}},  // a fraction of one: the same size
      {{1000, 1}, {1, 125}, {1042, 1}},        // 1041.67, 1.04
  };
  for (const Case& c : cases)
    EXPECT_EQ(BufferSize(c.logical, c.scale), c.buffer)
        << c.logical.width << "x" << c.logical.height << " at " << c.scale.integer << "/"
        << c.scale.fraction;
}

TEST(BufferScale, EveryBufferPixelShowsTheLogicalPixelUnderItsCentre) {
  for (const auto& [logical, buffer] :
       {std::pair{10, 10}, std::pair{10, 20}, std::pair{10, 15}, std::pair{1366, 1708},
        std::pair{7, 12}, std::pair{12, 7}}) {
    const AxisMap map(logical, buffer);
    for (int32_t b = 0; b < buffer; ++b) {
      const double centre = (b + 0.5) * logical / buffer;
      ASSERT_EQ(map.Source(b), static_cast<int32_t>(centre))
          << logical << "->" << buffer << " b " << b;
      ASSERT_LT(map.Source(b), logical);
    }
    // First(l) is the first buffer pixel showing l or a later pixel.
    for (int32_t l = 0; l <= logical; ++l) {
      int32_t first = buffer;
      for (int32_t b = 0; b < buffer; ++b)
        if (map.Source(b) >= l) {
          first = b;
          break;
        }
      ASSERT_EQ(map.First(l), first) << logical << "->" << buffer << " l " << l;
    }
  }
  // At scale 2 each logical pixel is two buffer pixels.
  const AxisMap twice(5, 10);
  for (int32_t b = 0; b < 10; ++b) EXPECT_EQ(twice.Source(b), b / 2);
}

TEST(BufferScale, ABufferRectangleIsExactlyThePixelsShowingTheLogicalOne) {
  const Size logical{13, 9};
  for (const Size buffer : {Size{13, 9}, Size{26, 18}, Size{16, 11}, Size{20, 14}}) {
    const AxisMap mx(logical.width, buffer.width), my(logical.height, buffer.height);
    for (const ws::Rect r : {ws::Rect{0, 0, 13, 9}, ws::Rect{3, 2, 7, 5}, ws::Rect{12, 8, 13, 9},
                             ws::Rect{-4, -4, 2, 1}, ws::Rect{5, 5, 40, 40}}) {
      const ws::Rect got = BufferRect(r, logical, buffer);
      for (int32_t by = 0; by < buffer.height; ++by)
        for (int32_t bx = 0; bx < buffer.width; ++bx) {
          const int32_t sx = mx.Source(bx), sy = my.Source(by);
          const bool shows = sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
          const bool inside = bx >= got.left && bx < got.right && by >= got.top && by < got.bottom;
          ASSERT_EQ(inside, shows) << buffer.width << "x" << buffer.height << " rect " << r.left
                                   << "," << r.top << " pixel " << bx << "," << by;
        }
    }
  }
  EXPECT_TRUE(BufferRect({20, 0, 30, 5}, logical, {26, 18}).Empty());
}

}  // namespace
}  // namespace wintrel::wayland
