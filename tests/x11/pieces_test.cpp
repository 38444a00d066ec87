// Gathering a paint's pieces: a rectangle and the sliver a move added become one, pieces
// far apart stay apart, and no pixel of the input is ever left out.
#include "platform/x11/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace wintrel::x11 {
namespace {

using ws::Rect;

// Rectangles are half-open: a pixel at x == right or y == bottom lies outside, so an empty
// rectangle covers nothing.
bool Covers(const std::vector<Rect>& rects, int32_t x, int32_t y) {
  return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  });
}

TEST(MergePieces, GathersWhatWastesLittleAndKeepsApartWhatWouldWasteMuch) {
  struct Case {
    const char* what;
    std::vector<Rect> in, out;
  };
  // The quarter rule, traced: two 10x10 pieces hold 200 pixels, and a 10x25 box holds 250, adding
  // 50, a quarter of 200, so they merge. With a gap one row taller the box holds 260 and adds 60,
  // so they stay apart. The chain cases need merging to go on after a piece grows: {4,0,20,10}
  // fills the first link out to {0,0,20,10}, which then touches {20,0,24,10} and joins it.
  const Case cases[] = {
      {"a flake's rectangle and the two rows it moved down",
       {{10, 10, 40, 40}, {10, 40, 40, 42}},
       {{10, 10, 40, 42}}},
      {"side by side, touching", {{0, 0, 8, 8}, {8, 0, 16, 8}}, {{0, 0, 16, 8}}},
      {"the box would add a third of the two areas",
       {{0, 0, 10, 10}, {10, 5, 20, 15}},
       {{0, 0, 10, 10}, {10, 5, 20, 15}}},
      {"the box adds exactly a quarter", {{0, 0, 10, 10}, {0, 15, 10, 25}}, {{0, 0, 10, 25}}},
      {"the box adds a row more than a quarter",
       {{0, 0, 10, 10}, {0, 16, 10, 26}},
       {{0, 0, 10, 10}, {0, 16, 10, 26}}},
      {"two flakes far apart",
       {{0, 0, 20, 20}, {500, 300, 520, 320}},
       {{0, 0, 20, 20}, {500, 300, 520, 320}}},
      {"one inside the other", {{0, 0, 30, 30}, {5, 5, 10, 10}}, {{0, 0, 30, 30}}},
      {"a chain that only merges once its first link has grown",
       {{0, 0, 4, 10}, {20, 0, 24, 10}, {4, 0, 20, 10}},
       {{0, 0, 24, 10}}},
      {"a piece that joins the second one gathered, and so grown reaches the first",
       {{0, 0, 4, 10}, {20, 0, 40, 10}, {10, 0, 20, 10}},
       {{0, 0, 40, 10}}},
      {"empty rectangles are dropped", {{5, 5, 5, 9}, {0, 0, 3, 3}, {7, 7, 6, 9}}, {{0, 0, 3, 3}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    // MergePieces rewrites the vector in place, so each case works on a copy of its input.
    std::vector<Rect> pieces = c.in;
    MergePieces(pieces);
    EXPECT_EQ(pieces, c.out) << c.what;
  }
}

TEST(MergePieces, EveryPixelOfThePiecesStaysCovered) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<Rect> in;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      // Widths and heights of 0 to 13 make some pieces empty, and those must vanish from the
      // output without leaving any pixel uncovered.
      const int32_t l = static_cast<int32_t>(rng() % 60), t = static_cast<int32_t>(rng() % 60);
      in.push_back(
          {l, t, l + static_cast<int32_t>(rng() % 14), t + static_cast<int32_t>(rng() % 14)});
    }
    std::vector<Rect> out = in;
    MergePieces(out);
    ASSERT_LE(out.size(), in.size());
    for (const Rect& r : in)
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
          ASSERT_TRUE(Covers(out, x, y)) << "round " << round << " pixel " << x << "," << y;
    // Empty inputs cover no pixel, so only this check catches an empty piece surviving in the
    // output.
    for (const Rect& r : out) ASSERT_FALSE(r.Empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace wintrel::x11
