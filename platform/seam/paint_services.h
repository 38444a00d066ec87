// Role of the window-system seam: painting a window (its pending region, the paint
// cycle, pixel output) and the off-screen 32-bit surfaces that bitmaps are drawn onto.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::ws {

// What BeginPaint hands out. `clip` is the bounding box of the update region in
// client coordinates (GetClipBox); `rects` are the region's own rectangles.
struct PaintContext {
  Hwnd hwnd = 0;
  std::uintptr_t dc = 0;
  Rect clip;
  std::vector<Rect> rects;
};

class PaintServices {
 public:
  virtual ~PaintServices() = default;

  // --- painting
  virtual bool InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase) = 0;  // null = whole client
  virtual bool UpdateWindow(Hwnd hwnd) = 0;        // paints the pending region synchronously
  virtual PaintContext BeginPaint(Hwnd hwnd) = 0;  // clears the pending region
  virtual void EndPaint(const PaintContext& paint) = 0;
  // One output call: `pixels` (width x height, top-down, B G R X, the starts of two rows
  // `stride` pixels apart, stride >= width) to client (x, y). The block must hold
  // stride x height pixels from `pixels` on: the system may read every row whole.
  virtual void SetDIBitsToDevice(const PaintContext& paint, int32_t x, int32_t y, int32_t width,
                                 int32_t height, const uint32_t* pixels, int32_t stride) = 0;
  // Fills a client rectangle of a paint with a colour 0x00BBGGRR.
  virtual void FillRect(const PaintContext& paint, const Rect& rect, uint32_t color) = 0;

  // --- off-screen surfaces (the stage's background buffer)
  // A 32-bit top-down surface of width x height; `*pixels` receives its memory.
  virtual Hsurface CreateSurface(int32_t width, int32_t height, uint32_t** pixels) = 0;
  virtual void DestroySurface(Hsurface surface) = 0;
  virtual void FillSurface(Hsurface surface, const Rect& rect, uint32_t color) = 0;  // PatBlt
  virtual void DrawBitmap(Hsurface surface, Hbitmap bitmap, int32_t x,
                          int32_t y) = 0;  // BitBlt, clipped
  // StretchBlt of the whole bitmap to `dest`; halftone or colour-on-colour stretching.
  virtual void StretchBitmap(Hsurface surface, Hbitmap bitmap, const Rect& dest, bool halftone) = 0;
};

}  // namespace wintrel::ws
