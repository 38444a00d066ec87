// The pixels of a window that count (drawn, or not the colour key), kept as runs per row and
// rescanned only where a paint changed pixels. They are handed out as rectangles in bands
// (rows with equal runs merged into one rectangle per run), top to bottom and left to right:
// the order window systems take fastest for a window's shape or input region. The same runs
// for every back end; each says which pixels count. Plain C++: no window-system header.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::rules {

struct Run {
  int32_t left = 0, right = 0;  // [left, right)
  friend bool operator==(const Run&, const Run&) = default;
};

struct RunRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const RunRect&, const RunRect&) = default;
};

// Which pixels count: those whose bits under `mask` differ from the key's.
struct PixelTest {
  uint32_t mask = 0, key = 0;

  // Premultiplied ARGB words: a pixel counts when its alpha is not 0.
  static constexpr PixelTest AlphaNotZero() { return {0xFF000000u, 0}; }
  // 0x00RRGGBB words (the top byte is ignored, of the pixels and of the key): a pixel counts
  // when its colour is not the key's.
  static constexpr PixelTest ColourNot(uint32_t keyPixel) {
    return {0x00FFFFFFu, keyPixel & 0x00FFFFFFu};
  }
};

class PixelRuns {
 public:
  // A width x height window with no pixel that counts.
  void Reset(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Rescans `rect` of `pixels` (the whole window, rows `stride` words apart) for the pixels
  // that count by `test`, keeping the runs outside the rectangle. Returns whether the runs
  // changed.
  bool Update(const uint32_t* pixels, int32_t stride, const ws::Rect& rect, PixelTest test);

  const std::vector<Run>& Row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  // The runs as rectangles: each band of equal rows gives one rectangle per run.
  void Rectangles(std::vector<RunRect>& out) const;

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<std::vector<Run>> rows_;
  std::vector<Run> scratch_;
};

}  // namespace wintrel::rules
