// The colour-keyed shape's own rule: only the key colour itself is see-through. How the runs
// follow rescans and become bands is tested for every back end in
// tests/rules/pixel_runs_test.cpp.
#include "platform/x11/key_shape.h"

#include <gtest/gtest.h>

namespace wintrel::x11 {
namespace {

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
