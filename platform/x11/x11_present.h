// Presenting the model's top-level windows on the X screen: one X window for each shown
// top-level window, made, placed and described (x11_windows.cpp), and its pixels sent after
// paints (x11_present.cpp). Either way the window is override-redirect (no window manager
// puts it in a frame, a dock area or a taskbar; x11_stacking.h keeps it in its place):
//   - without a compositing manager, a 24-bit window cut to its drawn pixels by its
//     bounding shape (the colour key's runs), sent on every third tick;
//   - with one, a 32-bit window whose key pixels go out with alpha 0, sent after every
//     paint, taking input only at the drawn pixels near the pointer (its input shape);
//     under XWayland, where the X server does not see the pointer over Wayland windows, at
//     all its drawn pixels (the key's runs, set with the frames that change them), and then
//     sent on every second tick.
// Part of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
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
  Rect rect;                       // screen
  ws::Point modelSize;             // the model's window's size, in its pixels
  std::vector<uint32_t> composed;  // on a scaled desktop: the model's pixels, model-sized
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
  bool keepFocus = false;         // made again while its predecessor had the keyboard: it keeps it
  bool mapped = false;            // shown by the server
  std::vector<XRectangle> input;  // the input shape last set (32-bit windows)
  bool inputSet = false;
  // Handed to the window manager: only under XWayland, where that manager is the Wayland
  // compositor's own and shows no override-redirect window that covers a monitor (weston),
  // or gives it no keyboard (GNOME Shell).
  bool managed = false;
  // The windows a window manager put around it, each with the offset of the overlay's
  // origin in it (they get its input shape too).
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
  // The mode new windows are made in: composited (32-bit) or shaped.
  void SetComposited(bool composited) { composited_ = composited; }
  bool Composited() const { return composited_; }
  // Called for a new window before it is shown, to put it in its place in the stack.
  void SetBeforeMap(std::function<void(Overlay&)> beforeMap) { beforeMap_ = std::move(beforeMap); }
  // Where the model's screen lies on the X screen (its (0, 0) there), and by how many of
  // the screen's pixels each of the model's is shown (1, or a HiDPI desktop's scale).
  void SetPlacement(ws::Point origin, int32_t scale) {
    origin_ = origin;
    scale_ = std::max(1, scale);
  }
  ws::Point Origin() const { return origin_; }
  int32_t Scale() const { return scale_; }
  // 32-bit windows take input at every drawn pixel rather than only near the pointer.
  void SetDrawnInput(bool on) { drawnInput_ = on; }
  // After a window manager reparented `o`: the windows around it get its input shape.
  void FindFrames(Overlay& o);

  // Brings the X windows in line with the model's shown top-level windows: made, placed,
  // keyed, or dropped.
  void Sync();
  // Drops every window, to be made again by the next Sync in the mode now set; the one
  // that had the keyboard hands it on to the one made for it.
  void Remake(Hwnd focused);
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

  // A test build's probe (null in the program).
  void SetProbe(FrameProbe* probe) { probe_ = probe; }
  const PresentStats& Stats() const { return stats_; }

 private:
  void Place(Overlay& o, const Rect& modelRect, const Rect& rect, const std::string& title);
  void ScaleUp(Overlay& o, const Rect& r);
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
  ws::Point origin_;
  int32_t scale_ = 1;
  std::function<void(Overlay&)> beforeMap_;
  Hwnd focusFor_ = 0;  // the window whose next X window takes the keyboard over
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
