// The drawn region's own rule: only alpha decides what is drawn. How the runs follow
// rescans and become bands is tested for every back end in tests/rules/pixel_runs_test.cpp.
#include "platform/wayland/drawn_region.h"

#include <gtest/gtest.h>

namespace wintrel::wayland {
namespace {

TEST(DrawnRegion, OnlyAlphaDecidesWhatIsDrawn) {
  // Colour bits without alpha are not drawn; the faintest alpha is, whatever its colour.
  const std::vector<uint32_t> px = {0,           0x00FFFFFFu, 0x01000000u, 0xFF000000u,
                                    0x00000001u, 0x80FFFFFFu, 0x00800000u, 0x01000001u};
  DrawnRegion region;
  region.Reset(8, 1);
  EXPECT_TRUE(region.Update(px.data(), 8, {0, 0, 8, 1}));
  EXPECT_EQ(region.Row(0), (std::vector<wayland::Run>{{2, 4}, {5, 6}, {7, 8}}));
  std::vector<RegionRect> rects;
  region.Rectangles(rects);
  EXPECT_EQ(rects, (std::vector<RegionRect>{{2, 0, 2, 1}, {5, 0, 1, 1}, {7, 0, 1, 1}}));
}

}  // namespace
}  // namespace wintrel::wayland
