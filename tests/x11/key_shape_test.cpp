// The colour-keyed shape kept as runs: incremental rescans agree with a scan of the whole
// window, runs crossing a rescanned rectangle survive in part, and the rectangles come in
// bands of equal rows.
#include "platform/x11/key_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace wintrel::x11 {
namespace {

constexpr uint32_t kKey = 0x00F0F0F0;

std::vector<Run> ScanRow(const std::vector<uint32_t>& px, int32_t width, int32_t y) {
  std::vector<Run> runs;
  for (int32_t x = 0; x < width; ++x) {
    if ((px[static_cast<size_t>(y) * width + x] & 0xFFFFFF) == kKey) continue;
    if (!runs.empty() && runs.back().right == x)
      ++runs.back().right;
    else
      runs.push_back({x, x + 1});
  }
  return runs;
}

TEST(KeyShape, IncrementalRescansAgreeWithAWholeScan) {
  constexpr int32_t W = 97, H = 41;
  std::mt19937 rng(7);
  std::vector<uint32_t> px(W * H, kKey);
  KeyShape shape;
  shape.Reset(W, H);
  for (int step = 0; step < 400; ++step) {
    // Paint a random block: key colour, opaque colour (top byte set, which must not
    // count), or a striped mix; rescan exactly that block (sometimes reaching outside).
    const int32_t l = static_cast<int32_t>(rng() % W) - 3, t = static_cast<int32_t>(rng() % H) - 3;
    const ws::Rect r{l, t, l + 1 + static_cast<int32_t>(rng() % 30),
                     t + 1 + static_cast<int32_t>(rng() % 12)};
    const uint32_t kind = rng() % 3;
    for (int32_t y = std::max(0, r.top); y < std::min(H, r.bottom); ++y)
      for (int32_t x = std::max(0, r.left); x < std::min(W, r.right); ++x)
        px[static_cast<size_t>(y) * W + x] = kind == 0 ? kKey
                                             : kind == 1
                                                 ? 0xFF204060
                                                 : ((x + y) % 3 ? kKey | 0xFF000000 : 0x00FFFFFF);
    shape.Update(px.data(), W, r, kKey);
    for (int32_t y = 0; y < H; ++y)
      ASSERT_EQ(shape.Row(y), ScanRow(px, W, y)) << "step " << step << " row " << y;
  }
}

TEST(KeyShape, ARunCrossingTheRectangleKeepsItsOutsideParts) {
  constexpr int32_t W = 20;
  std::vector<uint32_t> px(W, 0x00000000);  // one opaque row
  KeyShape shape;
  shape.Reset(W, 1);
  EXPECT_TRUE(shape.Update(px.data(), W, {0, 0, W, 1}, kKey));
  EXPECT_EQ(shape.Row(0), (std::vector<x11::Run>{{0, 20}}));
  for (int32_t x = 5; x < 9; ++x) px[x] = kKey;
  EXPECT_TRUE(shape.Update(px.data(), W, {4, 0, 10, 1}, kKey));
  EXPECT_EQ(shape.Row(0), (std::vector<x11::Run>{{0, 5}, {9, 20}}));
  // Rescanning unchanged pixels reports no change; neither does an empty rectangle.
  EXPECT_FALSE(shape.Update(px.data(), W, {0, 0, W, 1}, kKey));
  EXPECT_FALSE(shape.Update(px.data(), W, {30, 0, 40, 1}, kKey));
  for (int32_t x = 5; x < 9; ++x) px[x] = 1;
  EXPECT_TRUE(shape.Update(px.data(), W, {5, 0, 9, 1}, kKey));
  EXPECT_EQ(shape.Row(0), (std::vector<x11::Run>{{0, 20}}));
}

TEST(KeyShape, RectanglesComeInBandsOfEqualRows) {
  constexpr int32_t W = 8, H = 6;
  const char* rows[H] = {"........", "..##..#.", "..##..#.", "..##..#.", "........", "#######."};
  std::vector<uint32_t> px(W * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) px[y * W + x] = rows[y][x] == '#' ? 0x00FFFFFF : kKey;
  KeyShape shape;
  shape.Reset(W, H);
  shape.Update(px.data(), W, {0, 0, W, H}, kKey);
  std::vector<ShapeRect> out;
  shape.Rectangles(out);
  EXPECT_EQ(out, (std::vector<ShapeRect>{{2, 1, 2, 3}, {6, 1, 1, 3}, {0, 5, 7, 1}}));
  shape.Reset(W, H);
  shape.Rectangles(out);
  EXPECT_TRUE(out.empty());
}

TEST(KeyShape, TheFirstAndLastRowsAndColumnsBelongToTheShape) {
  constexpr int32_t W = 5, H = 4;
  const char* rows[H] = {"#...#", "#...#", ".###.", "#####"};
  std::vector<uint32_t> px(W * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) px[y * W + x] = rows[y][x] == '#' ? 0x00000000 : kKey;
  KeyShape shape;
  shape.Reset(W, H);
  EXPECT_TRUE(shape.Update(px.data(), W, {0, 0, W, H}, kKey));
  std::vector<ShapeRect> out;
  shape.Rectangles(out);
  EXPECT_EQ(out, (std::vector<ShapeRect>{{0, 0, 1, 2}, {4, 0, 1, 2}, {1, 2, 3, 1}, {0, 3, 5, 1}}));
}

TEST(KeyShape, AShapeWithoutWidthOrHeightTakesNothing) {
  // Pixels that are all visible, which a shape of no size must not read.
  const std::vector<uint32_t> px(16, 0x00000000);
  struct Case {
    int32_t width, height;
  };
  for (const Case c : {Case{0, 4}, Case{4, 0}, Case{-3, 4}, Case{4, -3}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    KeyShape shape;
    shape.Reset(c.width, c.height);
    EXPECT_EQ(shape.Width(), std::max(0, c.width));
    EXPECT_EQ(shape.Height(), std::max(0, c.height));
    EXPECT_FALSE(shape.Update(px.data(), 4, {0, 0, 4, 4}, kKey));
    std::vector<ShapeRect> out;
    shape.Rectangles(out);
    EXPECT_TRUE(out.empty());
  }
}

TEST(KeyShape, OnlyTheKeyColourItselfIsSeeThrough) {
  // An odd key, and pixels that differ from it in one bit of one channel each (visible),
  // or only in the top byte (see-through).
  constexpr uint32_t key = 0x00F0F0F1;
  const std::vector<uint32_t> px = {key, key ^ 0x1u,      key | 0xFF000000u, key ^ 0x100u,
                                    key, key ^ 0x800000u, key ^ 0x10000u,    key | 0x01000000u};
  KeyShape shape;
  shape.Reset(8, 1);
  shape.Update(px.data(), 8, {0, 0, 8, 1}, key | 0xAB000000u);
  EXPECT_EQ(shape.Row(0), (std::vector<x11::Run>{{1, 2}, {3, 4}, {5, 7}}));
}

}  // namespace
}  // namespace wintrel::x11
