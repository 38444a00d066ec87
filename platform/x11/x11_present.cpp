// The pixels of the model's windows on the X screen: what paints changed, composed and
// sent (gathered into a few rectangles, one upload each), the bounding shape of a 24-bit
// window, the alpha of a 32-bit one, and its input shape near the pointer.
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/pieces.h"
#include "platform/x11/x11_present.h"

namespace wintrel::x11 {
namespace {

// Shaped windows are sent on every this many ticks of the timers (see Present): 21 frames
// a second. Held pixels with no paint after them go out kHeldSlackUs after the tick they
// waited for.
constexpr uint64_t kShapedFrameTicks = 3;
constexpr uint64_t kHeldSlackUs = 4000;
// Under XWayland a 32-bit window is sent on every second tick (32 frames a second, as the
// Wayland back end's): each frame costs the Wayland compositor a repaint. On GNOME Shell,
// side by side in one run, every tick 167 % of a core in all, every second tick 124 %
// (95.6 % and 78.1 % in another run; every third tick was no lower).
constexpr uint64_t kXWaylandFrameTicks = 2;
// The input shapes of 32-bit windows: looked at every kInputPeriodUs at most, made of the
// drawn pixels within kInputReach of the pointer.
constexpr uint64_t kInputPeriodUs = 50000;
constexpr int32_t kInputReach = 48;

}  // namespace

void Presenter::Painted(Hwnd topLevel, const Rect& rect) {
  auto it = overlays_.find(topLevel);
  if (it != overlays_.end()) it->second->dirty.push_back(rect);
}

void Presenter::Put(Overlay& o, const Rect& r) {
  GC gc = o.argb ? argbGc_ : gc_;
  ++stats_.uploads;
  if (o.usesShm)
    XShmPutImage(x_.dpy, o.window, gc, o.image, r.left, r.top, r.left, r.top,
                 static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), False);
  else
    XPutImage(x_.dpy, o.window, gc, o.image, r.left, r.top, r.left, r.top,
              static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()));
}

// Composes what paints changed and sends it, gathered into a few rectangles (the model's
// pieces are many and small), one upload each. A 32-bit window gets the key as alpha 0;
// a 24-bit one gets its bounding shape first, set once per paint and only when the key's
// runs changed, so that no piece is cut away.
// Re-shaping a window is what costs the X server most: every shape change re-clips the
// screen and repaints what lay beneath, piece by piece against every piece of the shape.
// So a shaped window is sent on every kShapedFrameTicks-th tick of the timers only,
// counted on the model's clock so that every frame moves the snow by the same number of
// ticks. What is held back is sent with the next such tick's paint, or on its own a
// little after that tick if nothing painted. A 32-bit window is sent after every paint: a
// compositor draws at its own pace, and sending it less often saved nothing measurable.
uint64_t Presenter::Present(uint64_t now) {
  bool sent = false;
  uint64_t held = 0;
  const uint64_t tick = now / tickUs_;
  for (auto& [h, op] : overlays_) {
    Overlay& o = *op;
    if (o.dirty.empty() && o.exposed.empty() && !o.shapeDirty) continue;
    const uint64_t every = o.keyed && !o.argb ? kShapedFrameTicks
                           : drawnInput_      ? kXWaylandFrameTicks
                                              : 1;
    if (o.presented && tick < o.presentedTick + every) {
      const uint64_t wait = (o.presentedTick + every) * tickUs_ + kHeldSlackUs - now;
      held = held ? std::min(held, wait) : wait;
      continue;
    }
    o.presented = true;
    o.presentedTick = tick;
    // The model's pixels are composed at its size, and on a scaled desktop blown up to the
    // screen's by whole pixels (nearest neighbour, as a system scales a program that knows
    // nothing of it); from there on everything is in the screen's pixels.
    const Rect whole{0, 0, o.rect.Width(), o.rect.Height()};
    const Rect model{0, 0, o.modelSize.x, o.modelSize.y};
    const size_t stride = static_cast<size_t>(whole.right);
    for (Rect& r : o.dirty)
      r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, model.right),
           std::min(r.bottom, model.bottom)};
    MergePieces(o.dirty);
    for (Rect& r : o.dirty) {
      if (r.Empty()) continue;
      if (scale_ == 1) {
        const size_t corner = static_cast<size_t>(r.top) * stride + r.left;
        if (!model_.ComposeTopLevel(h, r, o.pixels + corner, whole.right)) continue;
        if (probe_) probe_->Composed(h, o.rect, r, o.pixels + corner, whole.right);
      } else {
        const size_t corner = static_cast<size_t>(r.top) * model.right + r.left;
        if (!model_.ComposeTopLevel(h, r, o.composed.data() + corner, model.right)) continue;
        if (probe_) probe_->Composed(h, o.rect, r, o.composed.data() + corner, model.right);
        ScaleUp(o, r);
        r = {r.left * scale_, r.top * scale_, std::min(whole.right, r.right * scale_),
             std::min(whole.bottom, r.bottom * scale_)};
      }
      if (o.argb) {
        if (drawnInput_ && o.keyed && o.shape.Update(o.pixels, whole.right, r, o.keyPixel))
          o.shapeDirty = true;
        ToArgb(o, r);
        if (o.keyed) inputDue_ = true;
      } else {
        if (o.keyed && o.shape.Update(o.pixels, whole.right, r, o.keyPixel)) o.shapeDirty = true;
        if (x_.shapedOpaque) ToArgb(o, r);  // a 32-bit visual's pixels: opaque within the shape
      }
    }
    if (o.shapeDirty) {
      if (o.keyed && !o.argb) {
        o.shape.Rectangles(rects_);
        xrects_.resize(rects_.size());
        for (size_t i = 0; i < rects_.size(); ++i)
          xrects_[i] = {static_cast<short>(rects_[i].x), static_cast<short>(rects_[i].y),
                        static_cast<unsigned short>(rects_[i].width),
                        static_cast<unsigned short>(rects_[i].height)};
        XShapeCombineRectangles(x_.dpy, o.window, ShapeBounding, 0, 0, xrects_.data(),
                                static_cast<int>(xrects_.size()), ShapeSet, YXBanded);
        ++stats_.shapes;
      } else if (o.keyed && drawnInput_) {
        // A 32-bit window under XWayland: its input shape is every drawn pixel.
        o.shape.Rectangles(rects_);
        o.input.resize(rects_.size());
        for (size_t i = 0; i < rects_.size(); ++i)
          o.input[i] = {static_cast<short>(rects_[i].x), static_cast<short>(rects_[i].y),
                        static_cast<unsigned short>(rects_[i].width),
                        static_cast<unsigned short>(rects_[i].height)};
        SetInputShape(o, o.input.data(), static_cast<int>(o.input.size()));
        o.inputSet = true;
        ++stats_.inputShapes;
      }
      o.shapeDirty = false;
    }
    for (const Rect& r : o.dirty)
      if (!r.Empty()) Put(o, r), sent = true;
    for (const Rect& r : o.exposed) {
      const Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
                   std::min(r.bottom, whole.bottom)};
      if (!c.Empty()) Put(o, c), sent = true, ++stats_.exposedUploads;
    }
    o.dirty.clear();
    o.exposed.clear();
  }
  // The server reads shared pixels when it gets to a request: wait for it before the
  // buffers change again.
  if (sent) {
    ++stats_.presents;
    XSync(x_.dpy, False);
  }
  return held;
}

// The model's pixels of `r` (its coordinates) into the screen's, each a square of
// scale_ x scale_.
void Presenter::ScaleUp(Overlay& o, const Rect& r) {
  const int32_t s = scale_, mw = o.modelSize.x, sw = o.rect.Width(), sh = o.rect.Height();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint32_t* from = o.composed.data() + static_cast<size_t>(y) * mw;
    uint32_t* first = o.pixels + static_cast<size_t>(y) * s * sw;
    const int32_t right = std::min(sw, r.right * s);
    for (int32_t x = r.left; x < r.right; ++x)
      for (int32_t k = 0, at = x * s; k < s && at < right; ++k, ++at) first[at] = from[x];
    for (int32_t k = 1; k < s && y * s + k < sh; ++k)
      std::memcpy(first + static_cast<size_t>(k) * sw + r.left * s, first + r.left * s,
                  static_cast<size_t>(right - r.left * s) * 4);
  }
}

// Premultiplied ARGB: the key becomes 0x00000000, every other pixel opaque. Rows go in
// blocks of eight, which the compiler turns into vector instructions.
void Presenter::ToArgb(Overlay& o, const Rect& r) {
  const size_t stride = static_cast<size_t>(o.rect.Width());
  const uint32_t key = o.keyed ? o.keyPixel : 0xFFFFFFFFu;  // no pixel's colour is that
  const auto convert = [key](uint32_t& p) {
    const uint32_t c = p & 0x00FFFFFF;
    p = c == key ? 0u : c | 0xFF000000u;
  };
  const int32_t n = r.Width();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint32_t* p = o.pixels + y * stride + r.left;
    int32_t x = 0;
    for (; x + 8 <= n; x += 8)
      for (int32_t k = 0; k < 8; ++k) convert(p[x + k]);
    for (; x < n; ++x) convert(p[x]);
  }
}

// The input shape of a 32-bit window: its drawn pixels near the pointer, so that a click
// on a flake reaches the overlay and every other click passes. Setting an input shape
// costs the server and the compositor much more than a pointer query, so it is looked at
// a few times a second at most, and set only when it differs.
void Presenter::UpdateInputShapes() {
  if (!composited_ || drawnInput_ || overlays_.empty()) return;
  const uint64_t now = MonotonicUs();
  if (now - lastInputUs_ < kInputPeriodUs) return;
  Window rootReturn = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(x_.dpy, x_.root, &rootReturn, &child, &x, &y, &wx, &wy, &mask)) return;
  lastInputUs_ = now;
  if (x == pointerX_ && y == pointerY_ && !inputDue_) return;
  pointerX_ = x;
  pointerY_ = y;
  inputDue_ = false;
  for (auto& [h, op] : overlays_) {
    Overlay& o = *op;
    if (!o.argb || !o.keyed || !o.window) continue;
    // The runs within reach of the pointer, rows with equal runs merged into bands.
    xrects_.clear();
    const int32_t px = x - o.rect.left, py = y - o.rect.top;
    const int32_t l = std::max(0, px - kInputReach), r = std::min(o.rect.Width(), px + kInputReach);
    const int32_t t = std::max(0, py - kInputReach),
                  b = std::min(o.rect.Height(), py + kInputReach);
    band_.clear();
    int32_t bandTop = t;
    const auto flush = [&](int32_t end) {
      for (const Run& run : band_)
        xrects_.push_back({static_cast<short>(run.left), static_cast<short>(bandTop),
                           static_cast<unsigned short>(run.right - run.left),
                           static_cast<unsigned short>(end - bandTop)});
    };
    const size_t stride = static_cast<size_t>(o.rect.Width());
    for (int32_t row = t; row < b && l < r; ++row) {
      // The drawn pixels: those sent opaque (the key went out as 0).
      clipped_.clear();
      const uint32_t* p = o.pixels + row * stride;
      for (int32_t at = l; at < r;) {
        while (at < r && !p[at]) ++at;
        if (at == r) break;
        const int32_t start = at;
        while (at < r && p[at]) ++at;
        clipped_.push_back({start, at});
      }
      if (clipped_ == band_) continue;
      flush(row);
      band_.swap(clipped_);
      bandTop = row;
    }
    if (l < r && t < b) flush(b);
    const bool same =
        o.inputSet && o.input.size() == xrects_.size() &&
        std::equal(xrects_.begin(), xrects_.end(), o.input.begin(),
                   [](const XRectangle& a, const XRectangle& c) {
                     return a.x == c.x && a.y == c.y && a.width == c.width && a.height == c.height;
                   });
    if (same) continue;
    SetInputShape(o, xrects_.data(), static_cast<int>(xrects_.size()));
    ++stats_.inputShapes;
    o.input = xrects_;
    o.inputSet = true;
  }
}

// Sets the input shape of a 32-bit window (n < 0: the whole window takes input) and of
// the frame a window manager put it in. A frame takes the pointer over its whole area
// unless it has an input shape of its own, and the managers measured do not pass the
// client's on: without this no click would pass through a managed overlay.
void Presenter::SetInputShape(Overlay& o, const XRectangle* rects, int n) {
  auto* r = const_cast<XRectangle*>(rects);
  const auto set = [&](Window w, int x, int y) {
    if (n < 0)
      XShapeCombineMask(x_.dpy, w, ShapeInput, 0, 0, None, ShapeSet);
    else
      XShapeCombineRectangles(x_.dpy, w, ShapeInput, x, y, r, n, ShapeSet, YXBanded);
  };
  set(o.window, 0, 0);
  if (o.frames.empty()) return;
  Trap trap(x_.dpy);  // the manager may have destroyed its frame meanwhile
  for (const auto& [w, at] : o.frames) set(w, at.x, at.y);
  if (trap.Failed()) o.frames.clear();
}

}  // namespace wintrel::x11
