// Presenting the model's top-level windows on the compositor: one layer surface on the
// overlay layer, anchored to every edge of its output with exclusive zone 0 (so the
// compositor gives it the work area: the output less its panels), its surface coordinates
// the model's. The model's shown top-level windows are composed into it bottom to top, key
// pixels with alpha 0; its input region is exactly the drawn pixels, so that clicks pass
// everywhere else. Frames are paced by the compositor's frame callbacks and by the model's
// timer ticks (a frame every third tick at most): what paints changed meanwhile goes out
// with the next one, damaged piece by piece, through two or three shared-memory buffers
// made once for a size and scale. Part of the Wayland back end.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/wayland/buffer_scale.h"
#include "platform/wayland/drawn_region.h"
#include "platform/wayland/keyboard_rule.h"
#include "platform/wayland/wl_connection.h"
#include "platform/window_model/window_model.h"

namespace wintrel::wayland {

using ws::Hwnd;
using ws::Rect;

// Requests sent, counted (for the checks' notes and measurements).
struct PresentStats {
  uint64_t frames = 0, pieces = 0, regions = 0, regionRects = 0, buffers = 0;
};

class Presenter {
 public:
  explicit Presenter(Connection& c) : c_(c) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  void Attach(model::WindowModel& model) { model_ = &model; }

  // Makes the layer surface on `output` (the output's integer scale given) and commits it
  // bare: its size comes with the first configure. A surface already made is dropped first.
  void Make(Output* output);
  void Drop();
  bool Made() const { return layer_ != nullptr; }
  std::optional<uint32_t> OutputId() const { return outputId_; }
  wl_surface* Surface() const { return surface_; }

  // The size the compositor configured (the work area), once it has.
  std::optional<Size> Configured() const { return configured_; }
  // True once after the configured size changed.
  bool TakeResized();
  // True once after the compositor closed the layer surface.
  bool TakeClosed();
  // The output's integer scale changed.
  void SetOutputScale(int32_t scale);

  // Brings the shown windows in line with the model's top-level windows.
  void Sync();
  // A paint changed `rect` of `topLevel` (window coordinates).
  void Painted(Hwnd topLevel, const Rect& rect);
  // The length of the model's timer tick, which paces the frames (see Present).
  void SetTick(uint64_t tickUs) { tickUs_ = tickUs ? tickUs : 1; }
  // Sends what changed if the compositor is ready for a frame (its last frame callback came,
  // a buffer is free) and the frame's tick has come (`nowUs`: the model's clock). Returns
  // in how many microseconds a frame held back is due (0: none held).
  uint64_t Present(uint64_t nowUs);
  // The topmost shown window (0: none): the one activated when the overlay gets the keyboard.
  Hwnd TopWindow() const { return shown_.empty() ? 0 : shown_.back().hwnd; }
  // The topmost shown window that drew the pixel at (x, y) in the last frame sent (0: none,
  // or it is not known).
  Hwnd TopWindowAt(int32_t x, int32_t y) const;

  // Since when (monotonic µs) the last frame sent has waited for the compositor's answer
  // (its frame callback); nothing while none waits. The compositor answers only while it
  // shows the surface.
  std::optional<uint64_t> FrameAwaitedSinceUs() const { return frameAskedUs_; }

  void SetInteractivity(Interactivity mode);
  const PresentStats& Stats() const { return stats_; }

  // The compositor's events on the surface.
  void OnConfigure(zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h);
  void OnClosed();
  void OnPreferredScale(uint32_t scale);

 private:
  struct Shown {
    Hwnd hwnd = 0;
    Rect rect;  // in the model's coordinates, which are the surface's
    bool keyed = false;
    uint32_t key = 0;  // 0x00RRGGBB
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;        // attached and not yet released
    std::vector<Rect> stale;  // logical rectangles that changed since it was last drawn
  };

  void Resize(Size logical);
  void Rescale();
  void DropBuffers();
  Buffer* FreeBuffer();
  bool MakeBuffer(Buffer& b);
  void Compose(const Rect& r);
  void Copy(Buffer& b, const Rect& r);
  void SendInputRegion();
  static void AddStale(std::vector<Rect>& stale, const Rect& r);

  Connection& c_;
  model::WindowModel* model_ = nullptr;
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fraction_ = nullptr;
  wl_callback* frameCallback_ = nullptr;  // the frame callback awaited
  std::optional<uint64_t> frameAskedUs_;  // since when (monotonic)
  std::optional<uint32_t> outputId_;
  std::optional<Size> configured_;
  bool acked_ = false;  // a configure was acknowledged: the surface may be committed
  bool resized_ = false, closed_ = false;
  Interactivity interactivity_ = Interactivity::kNone;

  Size logical_;              // the frame's size: the configured one
  SurfaceScale scale_;        // what the compositor asks for
  SurfaceScale bufferScale_;  // what the buffers were made for
  Size bufferSize_;
  std::vector<int32_t> srcX_, srcY_;  // buffer pixel -> logical pixel, per axis
  std::vector<uint32_t> frame_;       // the surface's logical pixels, premultiplied ARGB
  std::vector<uint32_t> scratch_;
  DrawnRegion drawn_;
  bool regionDue_ = true;
  std::vector<RegionRect> rects_;
  std::vector<Shown> shown_;  // bottom to top
  std::vector<Shown> sent_;   // as they were when the last frame was composed
  std::vector<Rect> dirty_;   // logical, since the last frame
  Buffer buffers_[3];
  int bufferCount_ = 0;
  uint64_t tickUs_ = 15625;
  bool presented_ = false;
  uint64_t presentedTick_ = 0;  // the timers' tick of the last frame sent
  PresentStats stats_;
};

}  // namespace wintrel::wayland
