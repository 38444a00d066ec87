// How the overlay's logical pixels (the window model's, which keep the size they have at the
// same scale on Windows) become its buffer's pixels at the output's scale: an integer scale
// (wl_surface.set_buffer_scale) multiplies them, a fractional one (wp_fractional_scale_v1,
// in 120ths, shown through a viewport of the logical size) takes the buffer's size rounded,
// and every buffer pixel shows the logical pixel nearest to its centre. Plain C++: no
// window-system header.
#pragma once
#include <cstdint>

#include "platform/seam/types.h"

namespace wintrel::wayland {

struct Size {
  int32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct SurfaceScale {
  int32_t integer = 1;    // the output's integer scale (1 or more)
  uint32_t fraction = 0;  // the preferred fractional scale in 120ths; 0: none offered
  bool Fractional() const { return fraction != 0; }
  friend bool operator==(const SurfaceScale&, const SurfaceScale&) = default;
};

// The buffer's size for a surface of `logical` size: multiplied by the integer scale, or by
// the fraction rounded half away from zero (as the fractional-scale protocol asks).
Size BufferSize(Size logical, const SurfaceScale& scale);

// One axis of the nearest-neighbour mapping between `logical` pixels and `buffer` pixels.
class AxisMap {
 public:
  AxisMap(int32_t logical, int32_t buffer) : logical_(logical), buffer_(buffer) {}
  // The logical pixel buffer pixel `b` shows: the one under its centre.
  int32_t Source(int32_t b) const;
  // The first buffer pixel whose source is `l` or later (buffer when there is none).
  int32_t First(int32_t l) const;

 private:
  int64_t logical_, buffer_;
};

// The buffer pixels that show logical pixels of `rect` (clipped to the surface).
ws::Rect BufferRect(const ws::Rect& rect, Size logical, Size buffer);

}  // namespace wintrel::wayland
