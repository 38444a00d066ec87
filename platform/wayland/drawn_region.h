// The drawn pixels of the overlay's surface, the part that takes pointer input: the runs of
// pixels with alpha (premultiplied ARGB words), handed out as the bands of rectangles the
// surface's input region is made of. Plain C++: no window-system header.
#pragma once
#include "platform/rules/pixel_runs.h"

namespace wintrel::wayland {

using rules::Run;
using RegionRect = rules::RunRect;

class DrawnRegion : public rules::PixelRuns {
 public:
  // Rescans `rect` of `pixels` (the whole surface, rows `stride` words apart): a pixel is
  // drawn when its alpha is not 0. Returns whether the drawn pixels changed.
  bool Update(const uint32_t* pixels, int32_t stride, const ws::Rect& rect) {
    return PixelRuns::Update(pixels, stride, rect, rules::PixelTest::AlphaNotZero());
  }
};

}  // namespace wintrel::wayland
