// The drawn pixels kept as runs: incremental rescans agree with a scan of the whole surface,
// only alpha decides what is drawn, and the rectangles handed out cover exactly the drawn
// pixels, in bands of equal rows.
#include "platform/wayland/drawn_region.h"

#include <gtest/gtest.h>

#include <random>

namespace wintrel::wayland {
namespace {

std::vector<Run> ScanRow(const std::vector<uint32_t>& px, int32_t width, int32_t y) {
  std::vector<Run> runs;
  for (int32_t x = 0; x < width; ++x) {
    if ((px[static_cast<size_t>(y) * width + x] >> 24) == 0) continue;
    if (!runs.empty() && runs.back().right == x)
      ++runs.back().right;
    else
      runs.push_back({x, x + 1});
  }
  return runs;
}

// Every pixel the rectangles cover, counted: each drawn pixel must be covered once.
std::vector<int> Coverage(const std::vector<RegionRect>& rects, int32_t w, int32_t h) {
  std::vector<int> n(static_cast<size_t>(w) * h, 0);
  for (const RegionRect& r : rects)
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) ++n[static_cast<size_t>(y) * w + x];
  return n;
}

TEST(DrawnRegion, IncrementalRescansAgreeWithAWholeScanAndTheBandsCoverExactly) {
  constexpr int32_t W = 83, H = 37;
  std::mt19937 rng(11);
  std::vector<uint32_t> px(W * H, 0);
  DrawnRegion region;
  region.Reset(W, H);
  std::vector<RegionRect> rects;
  for (int step = 0; step < 300; ++step) {
    // A random block (sometimes reaching outside): transparent, opaque black, colour bits
    // with alpha 0 (not drawn), or a faint alpha (drawn), in stripes.
    const int32_t l = static_cast<int32_t>(rng() % W) - 3, t = static_cast<int32_t>(rng() % H) - 3;
    const ws::Rect r{l, t, l + 1 + static_cast<int32_t>(rng() % 25),
                     t + 1 + static_cast<int32_t>(rng() % 10)};
    const uint32_t kind = rng() % 4;
    for (int32_t y = std::max(0, r.top); y < std::min(H, r.bottom); ++y)
      for (int32_t x = std::max(0, r.left); x < std::min(W, r.right); ++x) {
        uint32_t& p = px[static_cast<size_t>(y) * W + x];
        switch (kind) {
          case 0: p = 0; break;
          case 1: p = 0xFF000000u; break;
          case 2: p = 0x00FFFFFFu; break;
          default: p = (x + y) % 3 ? 0x01000000u : 0; break;
        }
      }
    const std::vector<std::vector<wayland::Run>> before = [&] {
      std::vector<std::vector<wayland::Run>> rows;
      for (int32_t y = 0; y < H; ++y) rows.push_back(region.Row(y));
      return rows;
    }();
    const bool changed = region.Update(px.data(), W, r);
    bool differs = false;
    for (int32_t y = 0; y < H; ++y) {
      ASSERT_EQ(region.Row(y), ScanRow(px, W, y)) << "step " << step << " row " << y;
      differs |= before[static_cast<size_t>(y)] != region.Row(y);
    }
    ASSERT_EQ(changed, differs) << "step " << step;
    region.Rectangles(rects);
    const std::vector<int> cover = Coverage(rects, W, H);
    for (size_t i = 0; i < px.size(); ++i)
      ASSERT_EQ(cover[i], (px[i] >> 24) ? 1 : 0) << "step " << step << " pixel " << i;
  }
}

TEST(DrawnRegion, EqualRowsMergeIntoOneBandAndARunCrossingARescanKeepsItsOutsideParts) {
  constexpr int32_t W = 20, H = 6;
  std::vector<uint32_t> px(W * H, 0);
  for (int32_t y = 1; y < 4; ++y)
    for (int32_t x = 2; x < 18; ++x) px[static_cast<size_t>(y) * W + x] = 0xFFE8F0FFu;
  DrawnRegion region;
  region.Reset(W, H);
  EXPECT_TRUE(region.Update(px.data(), W, {0, 0, W, H}));
  std::vector<RegionRect> rects;
  region.Rectangles(rects);
  EXPECT_EQ(rects, (std::vector<RegionRect>{{2, 1, 16, 3}}));
  // A hole in the middle of row 2, rescanned through a rectangle inside the run.
  for (int32_t x = 8; x < 11; ++x) px[2 * W + x] = 0;
  EXPECT_TRUE(region.Update(px.data(), W, {6, 2, 12, 3}));
  EXPECT_FALSE(region.Update(px.data(), W, {0, 0, W, H}));
  region.Rectangles(rects);
  EXPECT_EQ(rects,
            (std::vector<RegionRect>{{2, 1, 16, 1}, {2, 2, 6, 1}, {11, 2, 7, 1}, {2, 3, 16, 1}}));
}

TEST(DrawnRegion, ARectangleOutsideTheSurfaceChangesNothing) {
  std::vector<uint32_t> px(16, 0xFF000000u);
  DrawnRegion region;
  region.Reset(4, 4);
  EXPECT_FALSE(region.Update(px.data(), 4, {4, 0, 9, 4}));
  EXPECT_FALSE(region.Update(px.data(), 4, {-5, -5, 0, 9}));
  std::vector<RegionRect> rects;
  region.Rectangles(rects);
  EXPECT_TRUE(rects.empty());
}

}  // namespace
}  // namespace wintrel::wayland
