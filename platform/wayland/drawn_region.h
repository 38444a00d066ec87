// The drawn pixels of the overlay's surface, the part that takes pointer input: kept as runs
// of pixels with alpha per row, rescanned only where a frame changed pixels, and handed out
// as rectangles in bands (rows with equal runs merged into one rectangle per run), top to
// bottom and left to right: the input region the surface is given. Plain C++: no
// window-system header.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::wayland {

struct Run {
  int32_t left = 0, right = 0;  // [left, right)
  friend bool operator==(const Run&, const Run&) = default;
};

struct RegionRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const RegionRect&, const RegionRect&) = default;
};

class DrawnRegion {
 public:
  // A width x height surface with nothing drawn.
  void Reset(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Rescans `rect` of `pixels` (the whole surface, rows `stride` words apart, premultiplied
  // ARGB words: a pixel is drawn when its alpha is not 0), keeping the runs outside the
  // rectangle. Returns whether the drawn pixels changed.
  bool Update(const uint32_t* pixels, int32_t stride, const ws::Rect& rect);

  const std::vector<Run>& Row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  // The drawn pixels as rectangles: each band of equal rows gives one rectangle per run.
  void Rectangles(std::vector<RegionRect>& out) const;

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<std::vector<Run>> rows_;
  std::vector<Run> scratch_;
};

}  // namespace wintrel::wayland
