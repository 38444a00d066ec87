// The overlay's layer surface: made on its output, configured to the work area, its pixels
// composed from the model's windows after paints and sent when the compositor asks for a
// frame, its input region the drawn pixels.
#include "platform/wayland/wl_present.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/x11/pieces.h"

namespace wintrel::wayland {
namespace {

// A frame goes out on every this many ticks of the model's timers at most (21 frames a
// second, as the X11 back end's shaped window), counted on the model's clock so that every
// frame moves the snow by the same number of ticks; what is held back goes out with the
// next such tick's paint, or on its own kHeldSlackUs after that tick if nothing painted.
// Each frame costs the compositor more than the program (composing it in software and
// taking a new input region): on sway, a frame on every tick cost 36 % of a core in all,
// one on every third 21 %; on every second the program cost 0.57 of xsnow's CPU there.
constexpr uint64_t kFrameTicks = 3;
constexpr uint64_t kHeldSlackUs = 4000;

// The dirty pieces waiting for a frame (while the compositor shows none, say on an output
// that is off) and a buffer's stale pieces are gathered when there are more than this.
constexpr size_t kMostPieces = 64;

Rect Clip(const Rect& r, const Size& s) {
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, s.width),
          std::min(r.bottom, s.height)};
}

Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

const zwlr_layer_surface_v1_listener kLayerListener = {
    [](void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
      static_cast<Presenter*>(data)->OnConfigure(l, serial, w, h);
    },
    [](void* data, zwlr_layer_surface_v1*) { static_cast<Presenter*>(data)->OnClosed(); }};

}  // namespace

Presenter::~Presenter() { Drop(); }

void Presenter::Make(Output* output) {
  Drop();
  outputId_ = output ? std::optional<uint32_t>(output->id) : std::nullopt;
  scale_ = {output ? output->scale : 1, 0};
  surface_ = wl_compositor_create_surface(c_.compositor);
  if (c_.viewporter) viewport_ = wp_viewporter_get_viewport(c_.viewporter, surface_);
  if (c_.fractionalScale && viewport_) {
    fraction_ = wp_fractional_scale_manager_v1_get_fractional_scale(c_.fractionalScale, surface_);
    static const wp_fractional_scale_v1_listener listener = {
        [](void* data, wp_fractional_scale_v1*, uint32_t scale) {
          static_cast<Presenter*>(data)->OnPreferredScale(scale);
        }};
    wp_fractional_scale_v1_add_listener(fraction_, &listener, this);
  }
  layer_ = zwlr_layer_shell_v1_get_layer_surface(c_.layerShell, surface_,
                                                 output ? output->output : nullptr,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "wintrel");
  zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, this);
  zwlr_layer_surface_v1_set_anchor(
      layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(layer_, 0, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(layer_, 0);
  interactivity_ = Interactivity::kNone;
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0);
  // No input anywhere until something is drawn (a surface takes it everywhere by default).
  wl_region* none = wl_compositor_create_region(c_.compositor);
  wl_surface_set_input_region(surface_, none);
  wl_region_destroy(none);
  wl_surface_commit(surface_);
  acked_ = false;
  // Everything is set up again with the new surface's first configure.
  configured_.reset();
  bufferScale_ = {};
  bufferSize_ = {};
}

void Presenter::Drop() {
  DropBuffers();
  if (frameCallback_) wl_callback_destroy(frameCallback_);
  if (fraction_) wp_fractional_scale_v1_destroy(fraction_);
  if (viewport_) wp_viewport_destroy(viewport_);
  if (layer_) zwlr_layer_surface_v1_destroy(layer_);
  if (surface_) wl_surface_destroy(surface_);
  frameCallback_ = nullptr;
  frameAskedUs_.reset();
  fraction_ = nullptr;
  viewport_ = nullptr;
  layer_ = nullptr;
  surface_ = nullptr;
  outputId_.reset();
  acked_ = false;
}

void Presenter::OnConfigure(zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
  zwlr_layer_surface_v1_ack_configure(l, serial);
  acked_ = true;
  Size s{static_cast<int32_t>(w), static_cast<int32_t>(h)};
  if (s.width <= 0 || s.height <= 0) {
    // Anchored to every edge, the compositor chooses both sides; one that does not is
    // given the output's size.
    const Output* o = outputId_ ? c_.FindOutput(*outputId_) : nullptr;
    const Size out = o ? o->Logical() : Size{};
    if (s.width <= 0) s.width = out.width;
    if (s.height <= 0) s.height = out.height;
  }
  // The same size again (sway sends one at every arrangement): everything is kept.
  if (configured_ && *configured_ == s) return;
  configured_ = s;
  resized_ = true;
  Resize(s);
}

void Presenter::OnClosed() { closed_ = true; }

void Presenter::OnPreferredScale(uint32_t scale) {
  if (scale == scale_.fraction) return;
  scale_.fraction = scale;
  Rescale();
}

bool Presenter::TakeResized() { return std::exchange(resized_, false); }
bool Presenter::TakeClosed() { return std::exchange(closed_, false); }

void Presenter::SetOutputScale(int32_t scale) {
  scale = std::max(1, scale);
  if (scale == scale_.integer) return;
  scale_.integer = scale;
  if (!scale_.Fractional()) Rescale();
}

void Presenter::Resize(Size logical) {
  logical_ = logical;
  frame_.assign(static_cast<size_t>(logical.width) * static_cast<size_t>(logical.height), 0);
  drawn_.Reset(logical.width, logical.height);
  regionDue_ = true;
  Rescale();
}

// The buffers at the scale the compositor asks for: multiplied by an integer scale, or
// at the fractional scale's size shown through the viewport at the logical size.
void Presenter::Rescale() {
  if (logical_.width <= 0 || logical_.height <= 0) return;
  const Size size = BufferSize(logical_, scale_);
  if (size == bufferSize_ && scale_ == bufferScale_) return;
  DropBuffers();
  bufferScale_ = scale_;
  bufferSize_ = size;
  const AxisMap mx(logical_.width, size.width), my(logical_.height, size.height);
  srcX_.resize(static_cast<size_t>(size.width));
  srcY_.resize(static_cast<size_t>(size.height));
  for (int32_t b = 0; b < size.width; ++b) srcX_[static_cast<size_t>(b)] = mx.Source(b);
  for (int32_t b = 0; b < size.height; ++b) srcY_[static_cast<size_t>(b)] = my.Source(b);
  if (surface_) {
    if (scale_.Fractional()) {
      wl_surface_set_buffer_scale(surface_, 1);
      wp_viewport_set_destination(viewport_, logical_.width, logical_.height);
    } else {
      wl_surface_set_buffer_scale(surface_, std::max(1, scale_.integer));
      if (viewport_) wp_viewport_set_destination(viewport_, -1, -1);
    }
  }
  dirty_.assign(1, Rect{0, 0, logical_.width, logical_.height});
}

void Presenter::DropBuffers() {
  for (int i = 0; i < bufferCount_; ++i) {
    Buffer& b = buffers_[i];
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.pixels) munmap(b.pixels, b.bytes);
    b = Buffer{};
  }
  bufferCount_ = 0;
}

bool Presenter::MakeBuffer(Buffer& b) {
  const int32_t stride = bufferSize_.width * 4;
  b.bytes = static_cast<size_t>(stride) * static_cast<size_t>(bufferSize_.height);
  const int fd = memfd_create("wintrel-overlay", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  b.pixels = static_cast<uint32_t*>(p);
  wl_shm_pool* pool = wl_shm_create_pool(c_.shm, fd, static_cast<int32_t>(b.bytes));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, bufferSize_.width, bufferSize_.height, stride,
                                       WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static const wl_buffer_listener listener = {
      [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};
  wl_buffer_add_listener(b.buffer, &listener, &b);
  b.busy = false;
  b.stale.assign(1, Rect{0, 0, logical_.width, logical_.height});
  ++stats_.buffers;
  return true;
}

Presenter::Buffer* Presenter::FreeBuffer() {
  for (int i = 0; i < bufferCount_; ++i)
    if (!buffers_[i].busy) return &buffers_[i];
  if (bufferCount_ == 3) return nullptr;
  Buffer& b = buffers_[bufferCount_];
  if (!MakeBuffer(b)) {
    static bool said = false;
    if (!std::exchange(said, true))
      std::perror("wintrel: no shared memory for the overlay's pixels");
    return nullptr;
  }
  ++bufferCount_;
  return &b;
}

void Presenter::Sync() {
  if (!model_) return;
  std::vector<Shown> now;
  const std::vector<Hwnd> tops = model_->TopLevelWindows(false);  // topmost first
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    const auto info = model_->Info(*it);
    if (!info || !info->visible || info->minimized || info->windowRect.Empty()) continue;
    const bool layered = (info->exStyle & ws::WS_EX_LAYERED) != 0;
    if (layered && !info->layeredConfigured) continue;  // not shown until then, as on Windows
    Shown s;
    s.hwnd = *it;
    s.rect = info->windowRect;
    s.keyed = layered && (info->layeredFlags & ws::LWA_COLORKEY);
    s.key = ((info->colorKey & 0xFF) << 16) | (info->colorKey & 0xFF00) |
            ((info->colorKey >> 16) & 0xFF);
    now.push_back(s);
  }
  if (now == shown_) return;
  for (const Shown& s : shown_) dirty_.push_back(s.rect);
  for (const Shown& s : now) dirty_.push_back(s.rect);
  shown_ = std::move(now);
}

void Presenter::Painted(Hwnd topLevel, const Rect& rect) {
  for (const Shown& s : shown_)
    if (s.hwnd == topLevel) {
      dirty_.push_back({rect.left + s.rect.left, rect.top + s.rect.top, rect.right + s.rect.left,
                        rect.bottom + s.rect.top});
      if (dirty_.size() > 4 * kMostPieces) x11::MergePieces(dirty_);
      if (dirty_.size() > 4 * kMostPieces) {
        Rect all = dirty_[0];
        for (const Rect& r : dirty_)
          all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                 std::max(all.bottom, r.bottom)};
        dirty_.assign(1, all);
      }
      return;
    }
}

void Presenter::AddStale(std::vector<Rect>& stale, const Rect& r) {
  stale.push_back(r);
  if (stale.size() <= kMostPieces) return;
  x11::MergePieces(stale);
  if (stale.size() <= kMostPieces) return;
  Rect all = stale[0];
  for (const Rect& s : stale)
    all = {std::min(all.left, s.left), std::min(all.top, s.top), std::max(all.right, s.right),
           std::max(all.bottom, s.bottom)};
  stale.assign(1, all);
}

// Sends what changed since the last frame, when the compositor asked for a new one and the
// frame's tick has come: the pieces composed into the frame (the drawn pixels rescanned
// there), copied into a free buffer with whatever that buffer missed since it was last
// sent, damaged one by one.
uint64_t Presenter::Present(uint64_t nowUs) {
  if (!layer_ || !acked_ || frameCallback_ || logical_.width <= 0 || logical_.height <= 0) return 0;
  if (dirty_.empty() && !regionDue_) return 0;
  const uint64_t tick = nowUs / tickUs_;
  if (presented_ && tick < presentedTick_ + kFrameTicks)
    return (presentedTick_ + kFrameTicks) * tickUs_ + kHeldSlackUs - nowUs;
  Buffer* b = FreeBuffer();
  if (!b) return 0;  // the compositor releases one with the frame it is showing
  presented_ = true;
  presentedTick_ = tick;
  size_t n = 0;
  for (const Rect& r : dirty_) {
    const Rect c = Clip(r, logical_);
    if (!c.Empty()) dirty_[n++] = c;
  }
  dirty_.resize(n);
  x11::MergePieces(dirty_);
  for (const Rect& r : dirty_) {
    Compose(r);
    if (drawn_.Update(frame_.data(), logical_.width, r)) regionDue_ = true;
  }
  sent_ = shown_;
  for (int i = 0; i < bufferCount_; ++i)
    if (&buffers_[i] != b)
      for (const Rect& r : dirty_) AddStale(buffers_[i].stale, r);
  for (const Rect& r : dirty_) AddStale(b->stale, r);
  for (const Rect& r : b->stale) Copy(*b, r);
  b->stale.clear();
  if (regionDue_) SendInputRegion();
  wl_surface_attach(surface_, b->buffer, 0, 0);
  for (const Rect& r : dirty_) {
    const Rect d = BufferRect(r, logical_, bufferSize_);
    wl_surface_damage_buffer(surface_, d.left, d.top, d.Width(), d.Height());
  }
  frameCallback_ = wl_surface_frame(surface_);
  static const wl_callback_listener listener = {[](void* data, wl_callback* cb, uint32_t) {
    auto* p = static_cast<Presenter*>(data);
    wl_callback_destroy(cb);
    if (p->frameCallback_ == cb) {
      p->frameCallback_ = nullptr;
      p->frameAskedUs_.reset();
    }
  }};
  wl_callback_add_listener(frameCallback_, &listener, this);
  wl_surface_commit(surface_);
  frameAskedUs_ = MonotonicUs();
  b->busy = true;
  ++stats_.frames;
  stats_.pieces += dirty_.size();
  dirty_.clear();
  return 0;
}

// The model's windows meeting `r` (surface coordinates), bottom to top, into the frame:
// key pixels transparent (alpha 0), every other pixel opaque. Where one window covers the
// whole piece it is composed in place; the others over it through a scratch block.
void Presenter::Compose(const Rect& r) {
  const size_t stride = static_cast<size_t>(logical_.width);
  uint32_t* corner = frame_.data() + static_cast<size_t>(r.top) * stride + r.left;
  const int32_t w = r.Width(), h = r.Height();
  const auto clear = [&] {
    for (int32_t y = 0; y < h; ++y) std::fill_n(corner + y * stride, w, 0u);
  };
  bool filled = false;
  for (const Shown& s : shown_) {
    const Rect i = Intersect(r, s.rect);
    if (i.Empty()) continue;
    const Rect area{i.left - s.rect.left, i.top - s.rect.top, i.right - s.rect.left,
                    i.bottom - s.rect.top};
    const uint32_t key = s.keyed ? s.key : 0xFFFFFFFFu;  // no pixel has that colour
    if (!filled && i == r) {
      filled = true;
      if (!model_->ComposeTopLevel(s.hwnd, area, corner, logical_.width)) {
        clear();
        continue;
      }
      // Rows in blocks of eight, which the compiler turns into vector instructions.
      for (int32_t y = 0; y < h; ++y) {
        uint32_t* p = corner + y * stride;
        const auto convert = [key](uint32_t& v) {
          const uint32_t c = v & 0x00FFFFFF;
          v = c == key ? 0u : c | 0xFF000000u;
        };
        int32_t x = 0;
        for (; x + 8 <= w; x += 8)
          for (int32_t k = 0; k < 8; ++k) convert(p[x + k]);
        for (; x < w; ++x) convert(p[x]);
      }
      continue;
    }
    if (!filled) {
      clear();
      filled = true;
    }
    const int32_t aw = area.Width(), ah = area.Height();
    scratch_.resize(static_cast<size_t>(aw) * static_cast<size_t>(ah));
    if (!model_->ComposeTopLevel(s.hwnd, area, scratch_.data(), aw)) continue;
    for (int32_t y = 0; y < ah; ++y) {
      const uint32_t* src = scratch_.data() + static_cast<size_t>(y) * aw;
      uint32_t* dst = frame_.data() + static_cast<size_t>(i.top + y) * stride + i.left;
      for (int32_t x = 0; x < aw; ++x) {
        const uint32_t c = src[x] & 0x00FFFFFF;
        if (c != key) dst[x] = c | 0xFF000000u;
      }
    }
  }
  if (!filled) clear();
}

// The logical rectangle `r` of the frame into buffer `b` at the buffer's scale: each
// buffer pixel takes the logical pixel nearest its centre.
void Presenter::Copy(Buffer& b, const Rect& r) {
  const Rect d = BufferRect(r, logical_, bufferSize_);
  if (d.Empty()) return;
  const size_t lw = static_cast<size_t>(logical_.width);
  const size_t bw = static_cast<size_t>(bufferSize_.width);
  if (bufferSize_ == logical_) {
    for (int32_t y = d.top; y < d.bottom; ++y)
      std::memcpy(b.pixels + y * bw + d.left, frame_.data() + y * lw + d.left,
                  static_cast<size_t>(d.Width()) * 4);
    return;
  }
  for (int32_t y = d.top; y < d.bottom; ++y) {
    const uint32_t* src = frame_.data() + static_cast<size_t>(srcY_[static_cast<size_t>(y)]) * lw;
    uint32_t* dst = b.pixels + y * bw;
    for (int32_t x = d.left; x < d.right; ++x) dst[x] = src[srcX_[static_cast<size_t>(x)]];
  }
}

// The input region: the drawn pixels as bands of rectangles, sent only when they changed.
void Presenter::SendInputRegion() {
  drawn_.Rectangles(rects_);
  wl_region* region = wl_compositor_create_region(c_.compositor);
  for (const RegionRect& r : rects_) wl_region_add(region, r.x, r.y, r.width, r.height);
  wl_surface_set_input_region(surface_, region);
  wl_region_destroy(region);
  regionDue_ = false;
  ++stats_.regions;
  stats_.regionRects += rects_.size();
}

// Where windows overlap the frame does not say whose a drawn pixel is: the topmost one
// there is taken (the program has one top-level window).
Hwnd Presenter::TopWindowAt(int32_t x, int32_t y) const {
  for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
    if (x >= it->rect.left && x < it->rect.right && y >= it->rect.top && y < it->rect.bottom)
      return it->hwnd;
  return 0;
}

void Presenter::SetInteractivity(Interactivity mode) {
  if (mode == interactivity_ || !layer_) return;
  interactivity_ = mode;
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, static_cast<uint32_t>(mode));
  if (acked_) wl_surface_commit(surface_);
}

}  // namespace wintrel::wayland
