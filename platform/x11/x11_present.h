// Presenting the model's top-level windows on the X screen: one X window for each shown
// top-level window, made, placed and described (x11_windows.cpp), and its pixels sent after
// paints (x11_present.cpp). Two ways to show a window:
//   - without a compositing manager, a 24-bit window cut to its drawn pixels by its
//     bounding shape (the colour key's runs), unmanaged, sent on every third tick;
//   - with one, a 32-bit window whose key pixels go out with alpha 0, a managed dock above
//     the others, sent after every paint, taking input only at the drawn pixels near the
//     pointer (its input shape, also given to the frame a window manager puts it in); under
//     XWayland, where the X server does not see the pointer over Wayland windows, at all
//     its drawn pixels (the key's runs, set with the frames that change them), and then
//     sent on every second tick.
// Part of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_model/window_model.h"
#include "platform/x11/key_shape.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_host.h"

namespace wintrel::x11 {

using ws::Hwnd;
using ws::Rect;

// One shown top-level window of the model.
struct Overlay {
  Hwnd hwnd = 0;
  Window window = 0;
  bool argb = false;
  bool managed = false;  // by the window manager (else override-redirect)
  Rect rect;             // screen
  bool keyed = false;
  uint32_t keyPixel = 0;  // 0x00RRGGBB
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool usesShm = false;
  uint32_t* pixels = nullptr;  // the window's pixels as last sent, rect-sized
  KeyShape shape;  // the key's runs: a 24-bit window's bounding shape, a drawn-input one's input
  bool shapeDirty = false;
  std::vector<Rect> dirty;    // to compose and send, window coordinates
  std::vector<Rect> exposed;  // to send again as they are
  bool presented = false;     // pixels were sent, on the timers' tick presentedTick
  uint64_t presentedTick = 0;
  bool focusGiven = false;
  bool mapped = false;            // shown by the server
  uint64_t mapAskedUs = 0;        // when it was last asked to be shown
  std::vector<XRectangle> input;  // the input shape last set (32-bit windows)
  bool inputSet = false;
  // The windows a window manager put around it (its frame), each with the offset of the
  // overlay's origin in it: they get the overlay's input shape too.
  std::vector<std::pair<Window, XPoint>> frames;
};

class Presenter {
 public:
  Presenter(Connection& x, model::WindowModel& model) : x_(x), model_(model) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Finds the 32-bit visual a compositor's mode needs (without it every window is shaped);
  // `tickUs` is the length of the model's timer tick, which paces shaped windows.
  void Prepare(bool sharedMemory, uint64_t tickUs);
  bool CanBlend() const { return argbVisual_ != nullptr; }
  // The modes new windows are made in: composited (32-bit) and, for those, managed.
  void SetModes(bool composited, bool windowManager) {
    composited_ = composited;
    wm_ = windowManager;
  }
  bool Composited() const { return composited_; }
  // 32-bit windows take input at every drawn pixel rather than only near the pointer.
  void SetDrawnInput(bool on) { drawnInput_ = on; }

  // Brings the X windows in line with the model's shown top-level windows: made, placed,
  // keyed, or dropped.
  void Sync();
  // Drops the windows whose way of being shown changed (`all`: every one), to be made
  // again by the next Sync.
  void Remake(bool all);
  // A paint changed `rect` of `topLevel` (window coordinates).
  void Painted(Hwnd topLevel, const Rect& rect);
  // Sends what paints changed; returns in how many microseconds held pixels are due (0:
  // nothing held). `nowUs` is the model's clock.
  uint64_t Present(uint64_t nowUs);
  // Keeps the input shapes of 32-bit windows at the drawn pixels near the pointer.
  void UpdateInputShapes();

  // The overlay shown in the X window `w`, or null.
  Overlay* ByWindow(Window w);
  const std::map<Hwnd, std::unique_ptr<Overlay>>& Overlays() const { return overlays_; }
  // The windows a window manager put around `o`, found again after it was reparented.
  void FindFrames(Overlay& o);
  // The screen rectangle of the first shown overlay, if any.
  std::optional<Rect> FirstRect() const;

  // A test build's probe (null in the program).
  void SetProbe(FrameProbe* probe) { probe_ = probe; }
  const PresentStats& Stats() const { return stats_; }

 private:
  void Place(Overlay& o, const Rect& rect, const std::string& title);
  void Describe(Window win, const Rect& rect, const std::string& title, bool managed);
  void SizeHints(Window win, const Rect& rect);
  void MakeImage(Overlay& o, int32_t w, int32_t h);
  void FreeImage(Overlay& o);
  void Drop(Overlay& o);
  void Put(Overlay& o, const Rect& r);
  static void ToArgb(Overlay& o, const Rect& r);
  void SetInputShape(Overlay& o, const XRectangle* rects, int n);

  Connection& x_;
  model::WindowModel& model_;
  GC gc_ = nullptr;
  bool shm_ = false;
  uint64_t tickUs_ = 1;
  bool composited_ = false;
  bool wm_ = false;
  bool drawnInput_ = false;
  Visual* argbVisual_ = nullptr;
  Colormap argbColormap_ = 0;
  GC argbGc_ = nullptr;
  std::map<Hwnd, std::unique_ptr<Overlay>> overlays_;
  std::map<Window, Overlay*> byWindow_;
  std::vector<ShapeRect> rects_;
  std::vector<XRectangle> xrects_;
  std::vector<Run> band_, clipped_;
  uint64_t lastInputUs_ = 0;
  int pointerX_ = -1, pointerY_ = -1;
  bool inputDue_ = false;
  FrameProbe* probe_ = nullptr;
  PresentStats stats_;
};

}  // namespace wintrel::x11
