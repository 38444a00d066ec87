// Painting (update regions, paints, output into each window's client surface) and the
// screen: the desktop picture, the taskbar, the composition of the windows with their
// frames, colour keys and alpha, and the screen's settings.
#include <algorithm>

#include "platform/window_model/model_internal.h"

namespace wintrel::model {
namespace {

using namespace ws;

constexpr uint32_t kTaskbarPixel = 0x00202020;
constexpr uint32_t kBorderPixel = 0x00646464;
constexpr uint32_t kActiveCaptionPixel = 0x000078D7;
constexpr uint32_t kInactiveCaptionPixel = 0x00DBDBDB;

void FillBlock(uint32_t* dst, int32_t dstW, const Rect& r, uint32_t px) {
  for (int32_t y = r.top; y < r.bottom; ++y)
    std::fill_n(dst + static_cast<size_t>(y) * dstW + r.left, r.Width(), px);
}

}  // namespace

// ---------------------------------------------------------------- update regions

void WindowModel::Impl::Invalidate(Window* w, const Rect& clientRect, bool erase, bool children) {
  // Hidden or minimized windows gather no update region; the request is dropped instead of being
  // kept for later.
  if (!Visible(w) || (w->style & WS_MINIMIZE)) return;
  // Coordinates are client-relative, so the request is clipped to the client area before being
  // stored.
  const Rect r = Intersect(clientRect, ClientRect(w));
  if (r.Empty()) return;
  // Region::Add stores only the parts not already covered, so repeated invalidations of one area
  // do not grow the list.
  w->update.Add(r);
  if (erase) w->erasePending = true;
  // With WS_CLIPCHILDREN the children are left alone; otherwise each visible child receives the
  // part of `r` that falls on it.
  if (!children || (w->style & WS_CLIPCHILDREN)) return;
  for (Hwnd k : w->children) {
    Window* c = Find(k);
    if (!(c->style & WS_VISIBLE)) continue;
    // Child rects are in the parent's client coordinates, the same space as `r`, so they can be
    // intersected directly.
    const Rect part = Intersect(r, c->rect);
    if (part.Empty()) continue;
    // This shifts the part into the child's client coordinates. For example, a child at (10,20)
    // with insets (2,25) turns the part (10,20,50,60) into (-2,-25,38,15). The recursive call then
    // clips that to the child's client area.
    const int32_t dx = c->rect.left + c->insets.left, dy = c->rect.top + c->insets.top;
    Invalidate(c, Offset(part, -dx, -dy), erase, true);
  }
}

// Invalidates the whole client area with erase. `children` is false because this function walks
// the visible children itself and invalidates each of them whole.
void WindowModel::Impl::InvalidateAll(Window* w) {
  if (!Visible(w)) return;
  Invalidate(w, ClientRect(w), true, false);
  for (Hwnd k : w->children)
    if (Window* c = Find(k); c && (c->style & WS_VISIBLE)) InvalidateAll(c);
}

bool WindowModel::InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase) {
  Impl& I = *impl_;
  // A zero handle means every top-level window and all of its visible descendants.
  if (hwnd == 0) {
    for (Hwnd h : I.topLevel) I.InvalidateAll(I.Find(h));
    return true;
  }
  Window* w = I.Find(hwnd);
  if (!w) return false;
  // A null rect means the whole client area; children are included unless the window clips them.
  I.Invalidate(w, rect ? *rect : I.ClientRect(w), erase, true);
  return true;
}

bool WindowModel::UpdateWindow(Hwnd hwnd) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return false;
  // Paints synchronously only when something is pending and the window is visible. It still
  // reports success when there was nothing to paint.
  if (!w->update.Empty() && I.Visible(w)) I.DispatchPaint(w);
  return true;
}

// An unknown window yields a default PaintContext, which EndPaint and the drawing calls will not
// find among the open paints.
PaintContext WindowModel::BeginPaint(Hwnd hwnd) {
  Impl& I = *impl_;
  PaintContext pc;
  Window* w = I.Find(hwnd);
  if (!w) return pc;
  pc.hwnd = hwnd;
  // The region may hold rectangles recorded before the client area shrank, so they are clipped to
  // the current one first.
  w->update.ClipTo(I.ClientRect(w));
  // Rects come back sorted by top edge, then left edge. SetDIBitsToDevice relies on that top-edge
  // order for its binary search.
  pc.rects = w->update.Rects();
  pc.clip = w->update.Bounds();
  const bool erase = w->erasePending;
  // Clearing here validates the window. Invalidations made while the paint is open start a fresh
  // region for the next paint.
  w->update.Clear();
  w->erasePending = false;
  ++w->paintCount;
  // Each BeginPaint gets a new dc number and its own entry in `paints`, so overlapping paints of
  // different windows stay apart.
  pc.dc = I.nextDc++;
  ActivePaint& active = I.paints[pc.dc];
  active.hwnd = hwnd;
  active.rects = pc.rects;
  // The tallest rectangle bounds how far above an output block a meeting rectangle can start (see
  // SetDIBitsToDevice).
  for (const Rect& r : active.rects) active.tallest = std::max(active.tallest, r.Height());
  // The erase message is sent before BeginPaint returns, only when an erase was requested, and
  // carries the new dc as wParam.
  if (erase) I.Send(hwnd, WM_ERASEBKGND, pc.dc, 0);
  return pc;
}

// Reports each painted rectangle to the host in coordinates relative to the top-level window's
// outer rectangle, then closes the paint.
void WindowModel::EndPaint(const PaintContext& paint) {
  Impl& I = *impl_;
  auto it = I.paints.find(paint.dc);
  if (it == I.paints.end()) {
    I.Misused(Misuse::kEndPaintWithoutBegin, paint.hwnd, "EndPaint of no open paint");
    return;
  }
  // If the window has been destroyed meanwhile, nothing is reported, but the paint entry is still
  // removed.
  if (Window* w = I.Find(it->second.hwnd)) {
    const Window* top = I.TopLevelOf(w);
    const Rect client = I.ClientScreenRect(w), outer = I.ScreenRect(top);
    // This is the window's current client area in screen coordinates, so rectangles outside a
    // shrunken client are not reported.
    const Rect clip = Offset(I.ClientRect(w), client.left, client.top);
    for (const Rect& r : it->second.rects) {
      const Rect s = Intersect(Offset(r, client.left, client.top), clip);
      // Example: client at screen (108,131) and outer rect at (100,100); the rect (0,0,10,10)
      // becomes (108,131,118,141) on screen and is reported as (8,31,18,41).
      if (!s.Empty()) I.host.Painted(top->hwnd, Offset(s, -outer.left, -outer.top));
    }
  }
  // Once erased, a second EndPaint with the same dc is reported as misuse.
  I.paints.erase(it);
}

namespace {

// A row of pixels without their top bytes. In blocks of eight, which the compiler turns
// into a few vector instructions: every paint of the program comes through here.
void CopyColours(uint32_t* __restrict dst, const uint32_t* __restrict src, int32_t n) {
  // Main loop runs in blocks of eight, and the tail loop copies what is left. For n=19 that is two
  // blocks of eight, then three single pixels.
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int32_t k = 0; k < 8; ++k) dst[i + k] = src[i + k] & 0x00FFFFFF;
  for (; i < n; ++i) dst[i] = src[i] & 0x00FFFFFF;
}

}  // namespace

// (x,y) is where the block's top-left pixel lands in client coordinates. `stride` counts pixels
// per source row. Only the parts inside the open paint's rectangles and the surface are written.
void WindowModel::SetDIBitsToDevice(const PaintContext& paint, int32_t x, int32_t y, int32_t width,
                                    int32_t height, const uint32_t* pixels, int32_t stride) {
  Impl& I = *impl_;
  auto it = I.paints.find(paint.dc);
  // Unknown paints, null pixels, empty sizes and rows narrower than the width are ignored without
  // any report.
  if (it == I.paints.end() || !pixels || width <= 0 || height <= 0 || stride < width) return;
  // The system may read every row of the block whole; so does this desktop, the last pixel
  // of the last row, so that a block too short for its stride shows up under a sanitiser.
  [[maybe_unused]] const volatile uint32_t last =
      pixels[static_cast<size_t>(stride) * static_cast<size_t>(height) - 1];
  Window* w = I.Find(it->second.hwnd);
  if (!w) return;
  const Rect src{x, y, x + width, y + height};
  // The surface's own size bounds every write, whatever the client rectangle says.
  const Rect client{0, 0, w->surfaceW, w->surfaceH};
  // The rectangles that can meet the output start less than the tallest height above it.
  const std::vector<Rect>& rects = it->second.rects;
  // Example: with tallest 30 and src.top 100, `from` is 71. A rectangle starting at 70 or above
  // ends at 100 at most, so it cannot meet rows from 100 down.
  const int64_t from = int64_t{src.top} - it->second.tallest + 1;
  auto first = std::lower_bound(rects.begin(), rects.end(), from,
                                [](const Rect& r, int64_t top) { return r.top < top; });
  for (auto at = first; at != rects.end(); ++at) {
    const Rect& r = *at;
    // Rectangles are sorted by top edge, so once one starts at or below the block's bottom, none
    // after it can meet the block.
    if (r.top >= src.bottom) break;
    if (!Overlap(r, src)) continue;
    const Rect c = Intersect(Intersect(r, src), client);
    if (c.Empty()) continue;
    // Each destination row yy reads source row yy-y, starting at column c.left-x of that row.
    for (int32_t yy = c.top; yy < c.bottom; ++yy)
      CopyColours(w->surface.data() + static_cast<size_t>(yy) * w->surfaceW + c.left,
                  pixels + static_cast<size_t>(yy - y) * stride + (c.left - x), c.Width());
  }
}

void WindowModel::FillRect(const PaintContext& paint, const Rect& rect, uint32_t color) {
  Impl& I = *impl_;
  auto it = I.paints.find(paint.dc);
  if (it == I.paints.end()) return;
  Window* w = I.Find(it->second.hwnd);
  if (!w) return;
  const Rect client{0, 0, w->surfaceW, w->surfaceH};
  // The colour arrives with red in the low byte and is swapped into the surface's byte order. Its
  // top byte is dropped.
  const uint32_t px = SwapRB(color & 0x00FFFFFF);
  for (const Rect& r : it->second.rects) {
    // `rect` is in client coordinates and is filled only where it lies inside the paint's
    // rectangles and the surface.
    const Rect c = Intersect(Intersect(r, rect), client);
    if (!c.Empty()) FillBlock(w->surface.data(), w->surfaceW, c, px);
  }
}

PixelBlock WindowModel::ClientPixels(Hwnd hwnd) const {
  Window* w = impl_->Find(hwnd);
  // An unknown window yields an empty block.
  if (!w) return {};
  return {w->surfaceW, w->surfaceH, w->surface};
}

std::vector<Rect> WindowModel::PendingUpdate(Hwnd hwnd) const {
  Window* w = impl_->Find(hwnd);
  // Unlike BeginPaint, this reads the region without clipping it to the current client area.
  return w ? w->update.Rects() : std::vector<Rect>{};
}

Rect WindowModel::PendingUpdateBounds(Hwnd hwnd) const {
  Window* w = impl_->Find(hwnd);
  return w ? w->update.Bounds() : Rect{};
}

int32_t WindowModel::PaintCount(Hwnd hwnd) const {
  Window* w = impl_->Find(hwnd);
  return w ? w->paintCount : 0;
}

int32_t WindowModel::UnvalidatedPaints() const { return impl_->unvalidatedPaints; }

// ---------------------------------------------------------------- the desktop

void WindowModel::Impl::BuildDefaultDesktop() const {
  // The stale flag is cleared first; this const member writes `desktop` and the flag, which are
  // therefore mutable.
  desktopStale = false;
  if (desktopPicture && desktopPicture->width > 0 && desktopPicture->height > 0) {
    // A picture with a positive size is stretched to the screen by nearest neighbour, and its top
    // bytes are cleared.
    desktop = ScaleNearest(*desktopPicture, screenW, screenH);
    for (uint32_t& p : desktop.pixels) p &= 0x00FFFFFF;
    return;
  }
  // A deterministic gradient with a faint checkerboard; no pixel is 0xF0F0F0.
  desktop.width = screenW;
  desktop.height = screenH;
  desktop.pixels.assign(static_cast<size_t>(screenW) * screenH, 0);
  for (int32_t y = 0; y < screenH; ++y)
    for (int32_t x = 0; x < screenW; ++x) {
      // Squares are 64 pixels wide. On odd squares all three channels gain 8.
      const int32_t check = ((x / 64 + y / 64) & 1) ? 8 : 0;
      // At (0,0) the pixel is red 20, green 70, blue 110. No channel can reach 0xF0: blue peaks at
      // 110+89+8=207.
      const uint32_t r = static_cast<uint32_t>(20 + 50 * y / screenH + check);
      const uint32_t g = static_cast<uint32_t>(70 + 60 * x / screenW + check);
      const uint32_t b = static_cast<uint32_t>(110 + 90 * y / screenH + check);
      desktop.pixels[static_cast<size_t>(y) * screenW + x] = (r << 16) | (g << 8) | b;
    }
}

Rect WindowModel::Impl::TaskbarRect() const {
  // The taskbar is the strip of screen the work area leaves free. Bottom, top, right and left are
  // checked in that order and the first match wins. The result is empty when the work area fills
  // the screen.
  if (workArea.bottom < screenH) return {0, workArea.bottom, screenW, screenH};
  if (workArea.top > 0) return {0, 0, screenW, workArea.top};
  if (workArea.right < screenW) return {workArea.right, 0, screenW, screenH};
  if (workArea.left > 0) return {0, 0, workArea.left, screenH};
  return {};
}

Rect WindowModel::Impl::TrayIconRect(size_t index) const {
  const Rect bar = TaskbarRect();
  const int32_t n = static_cast<int32_t>(tray.size());
  const int32_t i = static_cast<int32_t>(index);
  // With a horizontal bar, or none, icons are 16x16, centred on the bar's middle and 24 pixels
  // apart, ending 80 pixels from the right edge.
  if (bar.Empty() || bar.Width() >= bar.Height()) {
    const int32_t cy = bar.Empty() ? screenH - 12 : (bar.top + bar.bottom) / 2;
    // Example: screenW 1024 with three icons puts index 0 at x=876 and index 2 at x=924, so the
    // highest index sits rightmost.
    const int32_t x = screenW - 80 - 24 * (n - i) + 4;
    return {x, cy - 8, x + 16, cy + 8};
  }
  const int32_t cx = (bar.left + bar.right) / 2;
  // On a vertical bar the same spacing runs downward, ending 80 pixels above the screen's bottom.
  const int32_t y = screenH - 80 - 24 * (n - i) + 4;
  return {cx - 8, y, cx + 8, y + 16};
}

// ---------------------------------------------------------------- composition

void WindowModel::Impl::DrawFrame(const Window* w, uint32_t* dst, int32_t dstW, int32_t dstH,
                                  int32_t ox, int32_t oy, const Rect& clip) const {
  const Rect& in = w->insets;
  // A window without insets has no non-client area to draw.
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
  const int32_t W = w->rect.Width(), H = w->rect.Height();
  const Rect bounds = Intersect(Intersect({ox, oy, ox + W, oy + H}, clip), {0, 0, dstW, dstH});
  if (bounds.Empty()) return;
  // The face colour comes from the system colour table, which stores the swapped byte order.
  const uint32_t face = SwapRB(self.GetSysColor(COLOR_BTNFACE));
  const Rect clientR{ox + in.left, oy + in.top, ox + W - in.right, oy + H - in.bottom};
  // The frame's face, then its outline, caption, menu bar and edges.
  const Rect parts[] = {{ox, oy, ox + W, clientR.top},
                        {ox, clientR.bottom, ox + W, oy + H},
                        {ox, clientR.top, clientR.left, clientR.bottom},
                        {clientR.right, clientR.top, ox + W, clientR.bottom}};
  // These four strips surround the client area, which is left untouched here.
  for (const Rect& p : parts) {
    const Rect c = Intersect(p, bounds);
    if (!c.Empty()) FillBlock(dst, dstW, c, face);
  }
  auto line = [&](const Rect& r, uint32_t px) {
    const Rect c = Intersect(r, bounds);
    if (!c.Empty()) FillBlock(dst, dstW, c, px);
  };
  const uint32_t s = w->style, x = w->exStyle;
  // Any of these styles gives the window a one-pixel outline along all four sides.
  const bool outer = (s & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) || (x & WS_EX_DLGMODALFRAME);
  if (outer) {
    line({ox, oy, ox + W, oy + 1}, kBorderPixel);
    line({ox, oy + H - 1, ox + W, oy + H}, kBorderPixel);
    line({ox, oy, ox + 1, oy + H}, kBorderPixel);
    line({ox + W - 1, oy, ox + W, oy + H}, kBorderPixel);
  }
  int32_t frame = 0;
  // Frame thickness is 8 for a sizing frame, 3 for a dialog frame and 1 for a plain border. The
  // caption and menu bar start inside it.
  if (s & WS_THICKFRAME)
    frame = 8;
  else if ((s & WS_DLGFRAME) || (x & WS_EX_DLGMODALFRAME))
    frame = 3;
  else if (s & WS_BORDER)
    frame = 1;
  int32_t top = oy + frame;
  // WS_CAPTION spans two style bits, and both must be set.
  if ((s & WS_CAPTION) == WS_CAPTION) {
    const Window* t = w;
    while (t && t->parent) t = Find(t->parent);
    const bool isActive = t && t->hwnd == active;
    // The caption is 23 pixels tall, the same as SM_CYCAPTION below. The title starts 6 pixels in
    // and 5 pixels down.
    const Rect cap{ox + frame, top, ox + W - frame, top + 23};
    line(cap, isActive ? kActiveCaptionPixel : kInactiveCaptionPixel);
    DrawGbk(FontRec{}, w->title, cap.left + 6, cap.top + 5, isActive ? 0x00FFFFFF : 0x00000000, dst,
            dstW, dstH, Intersect(cap, bounds));
    top += 23;
  }
  // Only top-level windows draw a menu bar, and only when their menu exists and has items.
  if (w->parent == 0 && w->menu) {
    auto it = menus.find(w->menu);
    if (it != menus.end() && !it->second.items.empty()) {
      const Rect bar{ox + frame, top, ox + W - frame, top + 20};
      line(bar, 0x00FFFFFF);
      int32_t tx = bar.left + 8;
      for (const auto& item : it->second.items) {
        if (item.flags & MF_SEPARATOR) continue;
        // Text after the first tab is not drawn. With no tab, `find` returns npos and the whole
        // text is kept.
        const std::string text = item.text.substr(0, item.text.find('\t'));
        DrawGbk(FontRec{}, text, tx, bar.top + 4,
                (item.flags & (MF_GRAYED | MF_DISABLED)) ? 0x006D6D6D : 0, dst, dstW, dstH,
                Intersect(bar, bounds));
        // The next item starts 16 pixels after this one's measured text.
        tx += MeasureGbk(FontRec{}, text).width + 16;
      }
      top += 20;
    }
  }
  int32_t edge = 0;
  // A client edge adds 2 pixels and a static edge adds 1, so both together add 3. The edge sits
  // outside the client rect, dark on the top and left, white on the bottom and right.
  if (x & WS_EX_CLIENTEDGE) edge += 2;
  if (x & WS_EX_STATICEDGE) edge += 1;
  if (edge > 0) {
    const Rect e{clientR.left - edge, clientR.top - edge, clientR.right + edge,
                 clientR.bottom + edge};
    line({e.left, e.top, e.right, e.top + 1}, 0x00A0A0A0);
    line({e.left, e.top, e.left + 1, e.bottom}, 0x00A0A0A0);
    line({e.left, e.bottom - 1, e.right, e.bottom}, 0x00FFFFFF);
    line({e.right - 1, e.top, e.right, e.bottom}, 0x00FFFFFF);
  }
}

void WindowModel::Impl::ComposeWindow(const Window* w, uint32_t* dst, int32_t dstW, int32_t dstH,
                                      int32_t ox, int32_t oy, const Rect& clip) const {
  // Hidden windows and their children are skipped entirely.
  if (!(w->style & WS_VISIBLE)) return;
  if (w->system != SystemKind::None && !config.drawSystemUi) return;
  const Rect whole{ox, oy, ox + w->rect.Width(), oy + w->rect.Height()};
  const Rect bounds = Intersect(Intersect(whole, clip), {0, 0, dstW, dstH});
  if (bounds.Empty()) return;
  DrawFrame(w, dst, dstW, dstH, ox, oy, bounds);
  const int32_t cx = ox + w->insets.left, cy = oy + w->insets.top;
  // The client area is sized from the surface, not the client rect, so no read leaves the surface
  // buffer.
  const Rect clientArea = Intersect({cx, cy, cx + w->surfaceW, cy + w->surfaceH}, bounds);
  if (clientArea.Empty()) return;
  for (int32_t y = clientArea.top; y < clientArea.bottom; ++y) {
    const uint32_t* s =
        w->surface.data() + static_cast<size_t>(y - cy) * w->surfaceW + (clientArea.left - cx);
    // Client pixels are copied as they are; alpha and colour keys are handled only at top level by
    // ComposeArea.
    std::copy_n(s, clientArea.Width(), dst + static_cast<size_t>(y) * dstW + clientArea.left);
  }
  // Children are drawn in reverse list order, so the first child ends up on top. Each child is
  // clipped to its parent's client area.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    const Window* c = Find(*it);
    ComposeWindow(c, dst, dstW, dstH, cx + c->rect.left, cy + c->rect.top, clientArea);
  }
}

bool WindowModel::Impl::IsTransparentAt(const Window* top, uint32_t pixel) const {
  // The key is stored in the swapped byte order, so it is swapped before comparing with a surface
  // pixel.
  return (top->exStyle & WS_EX_LAYERED) && (top->layeredFlags & LWA_COLORKEY) &&
         (pixel & 0x00FFFFFF) == SwapRB(top->layeredKey);
}

std::optional<uint32_t> WindowModel::Impl::WindowPixelAt(const Window* w, int32_t sx,
                                                         int32_t sy) const {
  const Rect r = ScreenRect(w);
  if (!Contains(r, sx, sy)) return std::nullopt;
  uint32_t px = 0;
  // The window is composed into a 1x1 target, offset so that screen point (sx,sy) lands on its
  // only pixel. A pixel nothing draws stays 0.
  ComposeWindow(w, &px, 1, 1, r.left - sx, r.top - sy, {0, 0, 1, 1});
  return px;
}

// `dst` holds area.Width() x area.Height() pixels with no padding, in screen coordinates. It is
// drawn in order: desktop, taskbar, tray icons, then windows.
void WindowModel::Impl::ComposeArea(const Rect& area, uint32_t* dst) const {
  const int32_t W = area.Width(), H = area.Height();
  if (W <= 0 || H <= 0) return;
  // The desktop picture.
  if (desktopStale) BuildDefaultDesktop();
  // Screen points outside the desktop picture are black.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t sx = area.left + x, sy = area.top + y;
      dst[static_cast<size_t>(y) * W + x] =
          (sx >= 0 && sy >= 0 && sx < desktop.width && sy < desktop.height)
              ? desktop.pixels[static_cast<size_t>(sy) * desktop.width + sx]
              : 0;
    }
  // The taskbar with the notification area's icons.
  if (config.drawSystemUi) {
    const Rect bar = Intersect(TaskbarRect(), area);
    if (!bar.Empty()) FillBlock(dst, W, Offset(bar, -area.left, -area.top), kTaskbarPixel);
    for (size_t i = 0; i < tray.size(); ++i) {
      const Rect r = TrayIconRect(i);
      const Rect c = Intersect(r, area);
      if (c.Empty()) continue;
      // An icon without a picture is drawn as a grey square.
      if (!tray[i].picture) {
        FillBlock(dst, W, Offset(c, -area.left, -area.top), 0x00808080);
        continue;
      }
      // The picture is rescaled to the icon's size on every call.
      const PixelBlock pic = ScaleNearest(*tray[i].picture, r.Width(), r.Height());
      for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) {
          const uint32_t s = pic.pixels[static_cast<size_t>(y - r.top) * pic.width + (x - r.left)];
          uint32_t& d = dst[static_cast<size_t>(y - area.top) * W + (x - area.left)];
          const uint32_t a = s >> 24;
          uint32_t out = 0;
          for (int sh = 0; sh < 24; sh += 8) {
            const uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
            // This is a per-channel blend by the source's top byte, with rounding. For a=128,
            // source 255 and destination 0: (32640+127)/255 = 128.
            out |= ((sc * a + dc * (255 - a) + 127) / 255) << sh;
          }
          d = out;
        }
    }
  }
  // The windows, bottom to top.
  std::vector<uint32_t> layer;
  // topLevel lists windows front to back, so walking it in reverse paints the backmost first.
  for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it) {
    const Window* w = Find(*it);
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
    if (w->system != SystemKind::None && !config.drawSystemUi) continue;
    const Rect wr = ScreenRect(w);
    const Rect part = Intersect(wr, area);
    if (part.Empty()) continue;
    const bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
    // A layered window stays invisible until its attributes have been set.
    if (layered && !w->layeredConfigured) continue;  // not shown until its attributes are set
    const Rect local = Offset(part, -area.left, -area.top);
    // Windows without a colour key or alpha are drawn straight into `dst`.
    if (!layered || !(w->layeredFlags & (LWA_COLORKEY | LWA_ALPHA))) {
      ComposeWindow(w, dst, W, H, wr.left - area.left, wr.top - area.top, local);
      continue;
    }
    // Keyed or translucent windows are composed into a zeroed scratch layer, then merged over
    // `dst` only inside `local`.
    layer.assign(static_cast<size_t>(W) * H, 0);
    ComposeWindow(w, layer.data(), W, H, wr.left - area.left, wr.top - area.top, local);
    // Without LWA_ALPHA, opacity is 255 and only the colour key applies.
    const uint32_t a = (w->layeredFlags & LWA_ALPHA) ? w->layeredAlpha : 255;
    for (int32_t y = local.top; y < local.bottom; ++y)
      for (int32_t x = local.left; x < local.right; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        const uint32_t s = layer[i];
        // Keyed pixels leave whatever lies below untouched.
        if (IsTransparentAt(w, s)) continue;
        if (a == 255) {
          dst[i] = s;
          continue;
        }
        uint32_t out = 0;
        for (int sh = 0; sh < 24; sh += 8) {
          const uint32_t sc = (s >> sh) & 0xFF, dc = (dst[i] >> sh) & 0xFF;
          out |= ((sc * a + dc * (255 - a) + 127) / 255) << sh;
        }
        dst[i] = out;
      }
  }
}

// `area` is in the window's own coordinates, with (0,0) at its outer top-left. This returns false
// for child, hidden or unknown windows and for an empty area.
bool WindowModel::ComposeTopLevel(Hwnd hwnd, const Rect& area, uint32_t* dst,
                                  int32_t stride) const {
  const Impl& I = *impl_;
  const Window* w = I.Find(hwnd);
  if (!w || w->parent != 0 || !I.Visible(w) || area.Empty()) return false;
  // A stride narrower than the area is raised to the area's width.
  if (stride < area.Width()) stride = area.Width();
  const Rect local = Intersect(area, {0, 0, w->rect.Width(), w->rect.Height()});
  // What the window's own pixels do not cover is black; a window without a frame, whose
  // client pixels cover `area`, leaves nothing to clear.
  const bool covered = w->system == SystemKind::None && w->insets.left == 0 && w->insets.top == 0 &&
                       local == area && area.right <= w->surfaceW && area.bottom <= w->surfaceH;
  for (int32_t y = 0; y < area.Height() && !covered; ++y)
    std::fill_n(dst + static_cast<size_t>(y) * stride, area.Width(), 0u);
  // The offset places the window's own (0,0) at area's top-left in `dst`.
  if (!local.Empty())
    I.ComposeWindow(w, dst, stride, area.Height(), -area.left, -area.top,
                    Offset(local, -area.left, -area.top));
  return true;
}

void WindowModel::ComposeScreen(const Rect& area, uint32_t* dst) const {
  impl_->ComposeArea(area, dst);
}

// ---------------------------------------------------------------- the screen's settings

void WindowModel::SetDesktopPicture(PixelBlock picture) {
  // The desktop is rebuilt lazily on the next ComposeArea.
  impl_->desktopPicture = std::move(picture);
  impl_->desktopStale = true;
}

void WindowModel::Impl::BroadcastToTopLevel(uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
  // Sent by the system from outside the thread: delivered when the thread next looks
  // at its queue, to the top-level windows that exist then.
  sentFromOutside.push_back([this, message, wParam, lParam] {
    // Handlers may create or destroy windows, so the loop walks a copy of the list.
    const std::vector<Hwnd> targets = topLevel;
    for (Hwnd h : targets)
      if (Window* w = Find(h); w && w->system == SystemKind::None) Send(h, message, wParam, lParam);
  });
}

void WindowModel::Impl::RefitMaximized() {
  // The work area is read when the closure runs, not when it is queued.
  sentFromOutside.push_back([this] {
    const std::vector<Hwnd> targets = topLevel;
    for (Hwnd h : targets) {
      Window* w = Find(h);
      if (!w || !(w->style & WS_MAXIMIZE)) continue;
      SetPos(w, 0, workArea.left, workArea.top, workArea.Width(), workArea.Height(),
             SWP_NOZORDER | SWP_NOACTIVATE);
    }
  });
}

void WindowModel::SetScreenSize(int32_t width, int32_t height) {
  Impl& I = *impl_;
  // Both sizes are at least 1, which keeps the cursor clamp ranges below valid.
  I.screenW = std::max(1, width);
  I.screenH = std::max(1, height);
  if (I.defaultWorkArea) {
    // The default work area leaves 40 pixels at the bottom for the taskbar. An 800x600 screen
    // gives (0,0,800,560); a screen 40 or fewer pixels high gives an empty work area.
    I.workArea = {0, 0, I.screenW, std::max(0, I.screenH - 40)};
  } else {
    // A work area set by the caller is kept, only clipped to the new screen.
    I.workArea = Intersect(I.workArea, {0, 0, I.screenW, I.screenH});
  }
  I.cursor.x = std::clamp(I.cursor.x, 0, I.screenW - 1);
  I.cursor.y = std::clamp(I.cursor.y, 0, I.screenH - 1);
  I.desktopStale = true;
  // The refit is queued before the broadcast, so maximized windows are resized ahead of
  // WM_DISPLAYCHANGE.
  I.RefitMaximized();
  // wParam is 32 bits per pixel; lParam packs the new width and height.
  I.BroadcastToTopLevel(WM_DISPLAYCHANGE, 32, PackLParam(I.screenW, I.screenH));
}

void WindowModel::SetWorkArea(const Rect& area) {
  Impl& I = *impl_;
  I.workArea = Intersect(area, {0, 0, I.screenW, I.screenH});
  // From here on, screen resizes keep this work area instead of the default.
  I.defaultWorkArea = false;
  I.RefitMaximized();
  I.BroadcastToTopLevel(WM_SETTINGCHANGE, 0x002F /* SPI_SETWORKAREA */, 0);
}

Rect WindowModel::WorkArea() const { return impl_->workArea; }

// There is a single work area, whatever window is asked about.
Rect WindowModel::WorkAreaNearest(Hwnd) { return impl_->workArea; }

// Fixed values for a one-monitor screen; any index not listed returns 0.
int32_t WindowModel::GetSystemMetrics(int32_t index) {
  Impl& I = *impl_;
  switch (index) {
    case SM_CXSCREEN: return I.screenW;
    case SM_CYSCREEN: return I.screenH;
    case 4: return 23;  // SM_CYCAPTION
    case 5:
    case 6: return 1;  // SM_CXBORDER, SM_CYBORDER
    case 7:
    case 8: return 3;  // SM_CXDLGFRAME, SM_CYDLGFRAME
    case 11:
    case 12: return 32;                        // SM_CXICON, SM_CYICON
    case 15: return 20;                        // SM_CYMENU
    case 16: return I.workArea.Width();        // SM_CXFULLSCREEN
    // Full-screen height is the work area's height minus one caption.
    case 17: return I.workArea.Height() - 23;  // SM_CYFULLSCREEN
    case 32:
    case 33: return 4;  // SM_CXFRAME, SM_CYFRAME
    case 45:
    case 46: return 2;  // SM_CXEDGE, SM_CYEDGE
    case 49:
    case 50: return 16;                   // SM_CXSMICON, SM_CYSMICON
    case 61: return I.workArea.Width();   // SM_CXMAXIMIZED
    case 62: return I.workArea.Height();  // SM_CYMAXIMIZED
    case 78: return I.screenW;            // SM_CXVIRTUALSCREEN
    case 79: return I.screenH;            // SM_CYVIRTUALSCREEN
    case 80: return 1;                    // SM_CMONITORS
    case 92: return 4;                    // SM_CXPADDEDBORDER
    default: return 0;
  }
}

uint32_t WindowModel::GetSysColor(int32_t index) {
  auto it = impl_->sysColors.find(index);
  // A colour never set reads as 0.
  return it == impl_->sysColors.end() ? 0 : it->second;
}

void WindowModel::SetSysColor(int32_t index, uint32_t color) {
  // Only the low three bytes are kept.
  impl_->sysColors[index] = color & 0x00FFFFFF;
}

// nullopt means no depth has been set.
std::optional<int32_t> WindowModel::DisplayBitsPerPixel() { return impl_->displayBits; }
void WindowModel::SetDisplayBitsPerPixel(std::optional<int32_t> bits) { impl_->displayBits = bits; }

}  // namespace wintrel::model
