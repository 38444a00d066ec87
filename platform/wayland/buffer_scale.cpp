#include "platform/wayland/buffer_scale.h"

#include <algorithm>

namespace wintrel::wayland {

Size BufferSize(Size logical, const SurfaceScale& scale) {
  if (scale.Fractional()) {
    const auto round = [&](int32_t v) {
      return static_cast<int32_t>((int64_t{v} * scale.fraction + 60) / 120);
    };
    return {round(logical.width), round(logical.height)};
  }
  const int32_t s = std::max(1, scale.integer);
  return {logical.width * s, logical.height * s};
}

// Buffer pixel b covers [b, b + 1) of the buffer's axis, its centre b + 1/2 lies at
// (b + 1/2) * logical / buffer on the logical axis.
int32_t AxisMap::Source(int32_t b) const {
  if (buffer_ <= 0) return 0;
  return static_cast<int32_t>(((2 * int64_t{b} + 1) * logical_) / (2 * buffer_));
}

// Source(b) >= l  <=>  (2b + 1) * logical >= 2 * l * buffer  <=>  b >= (2 l buffer - logical)
// / (2 logical), rounded up.
int32_t AxisMap::First(int32_t l) const {
  if (logical_ <= 0) return static_cast<int32_t>(buffer_);
  const int64_t num = 2 * int64_t{l} * buffer_ - logical_;
  const int64_t den = 2 * logical_;
  int64_t b = num >= 0 ? (num + den - 1) / den : -((-num) / den);
  return static_cast<int32_t>(std::clamp<int64_t>(b, 0, buffer_));
}

ws::Rect BufferRect(const ws::Rect& rect, Size logical, Size buffer) {
  const AxisMap x(logical.width, buffer.width), y(logical.height, buffer.height);
  const int32_t l = std::clamp(rect.left, 0, logical.width);
  const int32_t r = std::clamp(rect.right, 0, logical.width);
  const int32_t t = std::clamp(rect.top, 0, logical.height);
  const int32_t b = std::clamp(rect.bottom, 0, logical.height);
  if (l >= r || t >= b) return {};
  return {x.First(l), y.First(t), x.First(r), y.First(b)};
}

}  // namespace wintrel::wayland
