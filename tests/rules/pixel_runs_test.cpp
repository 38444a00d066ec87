// The runs of the pixels that count, for each back end's way of telling pixels apart (alpha
// on Wayland, a colour key on X11): incremental rescans agree with a scan of the whole
// window, runs crossing a rescanned rectangle keep their outside parts, and the rectangles
// handed out cover exactly the pixels that count, in bands of equal rows.
#include "platform/rules/pixel_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

namespace wintrel::rules {
namespace {

constexpr uint32_t kKey = 0x00F0F0F0;

// One way of telling pixels apart, written out again for the tests, and how the random
// blocks of the incremental test are painted in it.
struct Format {
  const char* name;
  PixelTest test;
  bool (*counts)(uint32_t pixel);
  uint32_t on, on2, off;  // two pixels that count and one that does not
  // The incremental test: its seed, window, steps, largest block, and the pixel each kind of
  // block has at (x, y).
  unsigned seed;
  int32_t width, height, steps, blockWidth, blockHeight;
  uint32_t kinds;
  uint32_t (*paint)(uint32_t kind, int32_t x, int32_t y);
};

const Format kFormats[] = {
    // Transparent, opaque black, colour bits with alpha 0 (not drawn), or a faint alpha
    // (drawn), in stripes.
    {"Alpha", PixelTest::AlphaNotZero(), [](uint32_t p) { return (p >> 24) != 0; }, 0xFFE8F0FFu,
     0x01000000u, 0, 11, 83, 37, 300, 25, 10, 4,
     [](uint32_t kind, int32_t x, int32_t y) -> uint32_t {
       switch (kind) {
         case 0: return 0;
         case 1: return 0xFF000000u;
         case 2: return 0x00FFFFFFu;
         default: return (x + y) % 3 ? 0x01000000u : 0;
       }
     }},
    // Key colour, opaque colour (top byte set, which must not count), or a striped mix.
    {"ColourKey", PixelTest::ColourNot(kKey), [](uint32_t p) { return (p & 0xFFFFFF) != kKey; },
     0x00000000u, 0x00FFFFFFu, kKey, 7, 97, 41, 400, 30, 12, 3,
     [](uint32_t kind, int32_t x, int32_t y) -> uint32_t {
       return kind == 0   ? kKey
              : kind == 1 ? 0xFF204060u
                          : ((x + y) % 3 ? kKey | 0xFF000000u : 0x00FFFFFFu);
     }},
};

// A failing case names its pixel test.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class PixelRunsTest : public testing::TestWithParam<Format> {
 protected:
  // The runs of row y, scanned pixel by pixel.
  std::vector<rules::Run> ScanRow(const std::vector<uint32_t>& px, int32_t width, int32_t y) const {
    std::vector<rules::Run> runs;
    for (int32_t x = 0; x < width; ++x) {
      if (!GetParam().counts(px[static_cast<size_t>(y) * width + x])) continue;
      if (!runs.empty() && runs.back().right == x)
        ++runs.back().right;
      else
        runs.push_back({x, x + 1});
    }
    return runs;
  }
  // Rows drawn as text: '#' counts, '.' does not.
  std::vector<uint32_t> Picture(std::initializer_list<const char*> rows) const {
    std::vector<uint32_t> px;
    for (const char* row : rows)
      for (const char c : std::string(row)) px.push_back(c == '#' ? GetParam().on : GetParam().off);
    return px;
  }
};

// Every pixel the rectangles cover, counted: each pixel that counts must be covered once.
std::vector<int> Coverage(const std::vector<RunRect>& rects, int32_t w, int32_t h) {
  std::vector<int> n(static_cast<size_t>(w) * h, 0);
  for (const RunRect& r : rects)
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) ++n[static_cast<size_t>(y) * w + x];
  return n;
}

TEST_P(PixelRunsTest, IncrementalRescansAgreeWithAWholeScanAndTheBandsCoverExactly) {
  const Format& f = GetParam();
  const int32_t W = f.width, H = f.height;
  std::mt19937 rng(f.seed);
  std::vector<uint32_t> px(static_cast<size_t>(W) * H, f.off);
  PixelRuns runs;
  runs.Reset(W, H);
  std::vector<RunRect> rects;
  for (int step = 0; step < f.steps; ++step) {
    // Paint a random block and rescan exactly that block (sometimes reaching outside).
    const int32_t l = static_cast<int32_t>(rng() % W) - 3, t = static_cast<int32_t>(rng() % H) - 3;
    const ws::Rect r{l, t, l + 1 + static_cast<int32_t>(rng() % f.blockWidth),
                     t + 1 + static_cast<int32_t>(rng() % f.blockHeight)};
    const uint32_t kind = rng() % f.kinds;
    for (int32_t y = std::max(0, r.top); y < std::min(H, r.bottom); ++y)
      for (int32_t x = std::max(0, r.left); x < std::min(W, r.right); ++x)
        px[static_cast<size_t>(y) * W + x] = f.paint(kind, x, y);
    std::vector<std::vector<rules::Run>> before;
    for (int32_t y = 0; y < H; ++y) before.push_back(runs.Row(y));
    const bool changed = runs.Update(px.data(), W, r, f.test);
    bool differs = false;
    for (int32_t y = 0; y < H; ++y) {
      ASSERT_EQ(runs.Row(y), ScanRow(px, W, y)) << "step " << step << " row " << y;
      differs |= before[static_cast<size_t>(y)] != runs.Row(y);
    }
    ASSERT_EQ(changed, differs) << "step " << step;
    runs.Rectangles(rects);
    const std::vector<int> cover = Coverage(rects, W, H);
    for (size_t i = 0; i < px.size(); ++i)
      ASSERT_EQ(cover[i], f.counts(px[i]) ? 1 : 0) << "step " << step << " pixel " << i;
  }
}

TEST_P(PixelRunsTest, EqualRowsMergeIntoOneBandAndARunCrossingARescanKeepsItsOutsideParts) {
  const Format& f = GetParam();
  constexpr int32_t W = 20, H = 6;
  std::vector<uint32_t> px(W * H, f.off);
  for (int32_t y = 1; y < 4; ++y)
    for (int32_t x = 2; x < 18; ++x) px[static_cast<size_t>(y) * W + x] = f.on;
  PixelRuns runs;
  runs.Reset(W, H);
  EXPECT_TRUE(runs.Update(px.data(), W, {0, 0, W, H}, f.test));
  std::vector<RunRect> rects;
  runs.Rectangles(rects);
  EXPECT_EQ(rects, (std::vector<RunRect>{{2, 1, 16, 3}}));
  // A hole in the middle of row 2, rescanned through a rectangle inside the run.
  for (int32_t x = 8; x < 11; ++x) px[2 * W + x] = f.off;
  EXPECT_TRUE(runs.Update(px.data(), W, {6, 2, 12, 3}, f.test));
  EXPECT_FALSE(runs.Update(px.data(), W, {0, 0, W, H}, f.test));
  runs.Rectangles(rects);
  EXPECT_EQ(rects,
            (std::vector<RunRect>{{2, 1, 16, 1}, {2, 2, 6, 1}, {11, 2, 7, 1}, {2, 3, 16, 1}}));
}

TEST_P(PixelRunsTest, ARunCrossingTheRectangleKeepsItsOutsideParts) {
  const Format& f = GetParam();
  constexpr int32_t W = 20;
  std::vector<uint32_t> px(W, f.on);  // one row that counts
  PixelRuns runs;
  runs.Reset(W, 1);
  EXPECT_TRUE(runs.Update(px.data(), W, {0, 0, W, 1}, f.test));
  EXPECT_EQ(runs.Row(0), (std::vector<rules::Run>{{0, 20}}));
  for (int32_t x = 5; x < 9; ++x) px[x] = f.off;
  EXPECT_TRUE(runs.Update(px.data(), W, {4, 0, 10, 1}, f.test));
  EXPECT_EQ(runs.Row(0), (std::vector<rules::Run>{{0, 5}, {9, 20}}));
  // Rescanning unchanged pixels reports no change; neither does an empty rectangle.
  EXPECT_FALSE(runs.Update(px.data(), W, {0, 0, W, 1}, f.test));
  EXPECT_FALSE(runs.Update(px.data(), W, {30, 0, 40, 1}, f.test));
  for (int32_t x = 5; x < 9; ++x) px[x] = f.on2;
  EXPECT_TRUE(runs.Update(px.data(), W, {5, 0, 9, 1}, f.test));
  EXPECT_EQ(runs.Row(0), (std::vector<rules::Run>{{0, 20}}));
}

TEST_P(PixelRunsTest, RectanglesComeInBandsOfEqualRows) {
  constexpr int32_t W = 8, H = 6;
  const std::vector<uint32_t> px =
      Picture({"........", "..##..#.", "..##..#.", "..##..#.", "........", "#######."});
  PixelRuns runs;
  runs.Reset(W, H);
  runs.Update(px.data(), W, {0, 0, W, H}, GetParam().test);
  std::vector<RunRect> out;
  runs.Rectangles(out);
  EXPECT_EQ(out, (std::vector<RunRect>{{2, 1, 2, 3}, {6, 1, 1, 3}, {0, 5, 7, 1}}));
  runs.Reset(W, H);
  runs.Rectangles(out);
  EXPECT_TRUE(out.empty());
}

TEST_P(PixelRunsTest, TheFirstAndLastRowsAndColumnsBelongToTheRuns) {
  constexpr int32_t W = 5, H = 4;
  const std::vector<uint32_t> px = Picture({"#...#", "#...#", ".###.", "#####"});
  PixelRuns runs;
  runs.Reset(W, H);
  EXPECT_TRUE(runs.Update(px.data(), W, {0, 0, W, H}, GetParam().test));
  std::vector<RunRect> out;
  runs.Rectangles(out);
  EXPECT_EQ(out, (std::vector<RunRect>{{0, 0, 1, 2}, {4, 0, 1, 2}, {1, 2, 3, 1}, {0, 3, 5, 1}}));
}

TEST_P(PixelRunsTest, AWindowWithoutWidthOrHeightTakesNothing) {
  // Pixels that all count, which runs of no size must not read.
  const std::vector<uint32_t> px(16, GetParam().on);
  struct Case {
    int32_t width, height;
  };
  for (const Case c : {Case{0, 4}, Case{4, 0}, Case{-3, 4}, Case{4, -3}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    PixelRuns runs;
    runs.Reset(c.width, c.height);
    EXPECT_EQ(runs.Width(), std::max(0, c.width));
    EXPECT_EQ(runs.Height(), std::max(0, c.height));
    EXPECT_FALSE(runs.Update(px.data(), 4, {0, 0, 4, 4}, GetParam().test));
    std::vector<RunRect> out;
    runs.Rectangles(out);
    EXPECT_TRUE(out.empty());
  }
}

TEST_P(PixelRunsTest, ARectangleOutsideTheWindowChangesNothing) {
  const std::vector<uint32_t> px(16, GetParam().on);
  PixelRuns runs;
  runs.Reset(4, 4);
  EXPECT_FALSE(runs.Update(px.data(), 4, {4, 0, 9, 4}, GetParam().test));
  EXPECT_FALSE(runs.Update(px.data(), 4, {-5, -5, 0, 9}, GetParam().test));
  std::vector<RunRect> rects;
  runs.Rectangles(rects);
  EXPECT_TRUE(rects.empty());
}

INSTANTIATE_TEST_SUITE_P(EachBackEnd, PixelRunsTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wintrel::rules
