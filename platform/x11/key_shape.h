// The visible part of a colour-keyed window, kept as runs of non-key pixels per row and
// brought up to date only where a paint changed pixels. It hands the shape out as bands of
// rectangles (rows with equal runs merged), top to bottom and left to right, which is the
// order the X server takes fastest. Plain C++: no window-system header.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::x11 {

struct Run {
  int32_t left = 0, right = 0;  // [left, right)
  friend bool operator==(const Run&, const Run&) = default;
};

struct ShapeRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ShapeRect&, const ShapeRect&) = default;
};

class KeyShape {
 public:
  // A width x height window with nothing visible.
  void Reset(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Scans `rect` of `pixels` (the whole window, rows `stride` words apart, 0x00RRGGBB;
  // the top byte is ignored) for pixels other than `keyPixel`, keeping the runs outside
  // the rectangle. Returns whether the shape changed.
  bool Update(const uint32_t* pixels, int32_t stride, const ws::Rect& rect, uint32_t keyPixel);

  const std::vector<Run>& Row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  // The shape as rectangles: each band of equal rows gives one rectangle per run.
  void Rectangles(std::vector<ShapeRect>& out) const;

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<std::vector<Run>> rows_;
  std::vector<Run> scratch_;
};

}  // namespace wintrel::x11
