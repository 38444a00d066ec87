// The visible part of a colour-keyed window: the runs of pixels other than the key
// (0x00RRGGBB words; the top byte is ignored), handed out as the bands of rectangles the
// window's shape is made of (the order the X server takes fastest). Plain C++: no
// window-system header.
#pragma once
#include "platform/rules/pixel_runs.h"

namespace wintrel::x11 {

using rules::Run;
using ShapeRect = rules::RunRect;

class KeyShape : public rules::PixelRuns {
 public:
  // Rescans `rect` of `pixels` (the whole window, rows `stride` words apart) for pixels other
  // than `keyPixel`. Returns whether the shape changed.
  bool Update(const uint32_t* pixels, int32_t stride, const ws::Rect& rect, uint32_t keyPixel) {
    return PixelRuns::Update(pixels, stride, rect, rules::PixelTest::ColourNot(keyPixel));
  }
};

}  // namespace wintrel::x11
