// Internal to the image library: the arithmetic of turning and scaling that RotateImage and
// ScaleImage (the literal steps) and RotateScaleImage (both in one go) must do bit for bit
// alike. Each piece is written once here and called by both.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace wintrel::image::detail {

// An angle in degrees brought into 0..359.
inline int32_t NormalAngle(int32_t angle) {
  int32_t a = angle % 360;
  if (a < 0) a += 360;
  return a;
}

// The turned picture of a w x h picture at a free angle (not a multiple of 90): its size
// and the source pixel of each of its pixels.
struct FreeTurn {
  int32_t w = 0, h = 0;  // the source picture
  double s = 0, c = 0, minX = 0, minY = 0;
  int32_t width = 0, height = 0;  // the turned picture
  // The source index of the turned picture's pixel at column k, row j; -1 for its empty
  // corners.
  int64_t SourceIndex(int32_t k, int32_t j) const {
    const double y = minY + j;
    const double x = minX + k;
    const double fx = std::trunc(x * c + y * s);
    const double fy = std::trunc(y * c - x * s);
    const bool inside = fx >= 0 && fx < w && fy >= 0 && fy < h;
    return inside ? static_cast<int64_t>(fy) * w + static_cast<int64_t>(fx) : -1;
  }
};
// None when the turned picture would be empty or larger than kMaxTransformPixels.
std::optional<FreeTurn> FreeTurnOf(int32_t w, int32_t h, int32_t angle);

// One nearest-neighbour scaling pass of a w x h picture: the new size and, for each output
// column and row, the one it samples.
struct ScaleStep {
  int32_t w = 0, h = 0;          // before
  int32_t nw = 0, nh = 0;        // after
  int64_t stepX = 0, stepY = 0;  // 8-bit fixed point
  int32_t Column(int32_t j) const {
    return static_cast<int32_t>(std::min<int64_t>((j * stepX) >> 8, w - 1));
  }
  // The float step may round a hair upwards; never let it leave the picture.
  int32_t Row(int32_t i) const {
    return static_cast<int32_t>(std::min<int64_t>((i * stepY) >> 8, h - 1));
  }
};
// None where the pass empties the picture (a side of 0 or less, or more than
// kMaxTransformPixels in all).
std::optional<ScaleStep> ScaleStepOf(int32_t w, int32_t h, int32_t zoomX, int32_t zoomY);

// The passes ScaleImage makes for a zoom: none when nothing changes or a zoom is not above
// 0; the width and then the height when one side grows and the other shrinks; else one.
// Gives the number of passes written to `passes`.
int32_t ScalePasses(int32_t zoomX, int32_t zoomY,
                    std::array<std::pair<int32_t, int32_t>, 2>& passes);

}  // namespace wintrel::image::detail
