// The X11 host of the window model: it runs the model on the real clock, shows each of its
// shown top-level windows as an X window (x11_present.h), hands it the user's input
// (x11_input.h) and the desktop's changes (x11_desk.h), keeps its windows stacked and
// focused as on Windows (x11_stacking.h), and waits on the X connection and the tray's
// toolkit (x11_shell.h) together when the model's loop is idle. This header includes no X
// header.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_model/window_model.h"

namespace wintrel::x11 {

// Requests sent to the X server, counted.
struct PresentStats {
  uint64_t presents = 0, uploads = 0, exposedUploads = 0, shapes = 0, inputShapes = 0, restacks = 0;
};

// What a test build of the program adds to the host; the program itself has none. It sees
// each top-level window's pixels as the model composed them, before they are sent, and has
// a turn on every idle round, while the model waits.
class FrameProbe {
 public:
  virtual ~FrameProbe() = default;
  // `area` (window coordinates) of the top-level window `hwnd`, shown at `rect` on the
  // screen, was composed: 0x00RRGGBB words, rows `stride` pixels apart.
  virtual void Composed(ws::Hwnd hwnd, const ws::Rect& rect, const ws::Rect& area,
                        const uint32_t* pixels, int32_t stride) = 0;
  struct Shown {
    ws::Hwnd hwnd = 0;
    unsigned long window = 0;  // the X window
    ws::Rect rect;             // on the screen
    bool argb = false;         // a 32-bit window (else a shaped one)
    bool keyed = false;
    uint32_t keyPixel = 0;  // 0x00RRGGBB
  };
  virtual void Round(const std::vector<Shown>& shown, const PresentStats& stats) = 0;
  // A virtual clock for a test that compares the screen with another run of the model:
  // time goes from one due timer to the next at once (the program's run no longer
  // depends on the machine's speed), and stops this many milliseconds after the start,
  // where everything composed until then is sent and the host waits on. Nothing: the
  // real clock.
  virtual std::optional<uint32_t> StopClockAtMs() const { return std::nullopt; }
  // The model's start tick (the program seeds its random numbers from it), so that the
  // run can be repeated; nothing: the system's uptime, as on Windows.
  virtual std::optional<uint32_t> StartTick() const { return std::nullopt; }
};

class X11Host : public model::ModelHost {
 public:
  // Null, with the reason in `error`, when the display cannot be used.
  static std::unique_ptr<X11Host> Open(std::string& error);
  // The model's configuration from the display: screen, work area, clock.
  virtual model::ModelConfig ModelConfig() const = 0;
  // Runs `model` from now on; it was made with this host.
  virtual void Attach(model::WindowModel& model) = 0;
  // A test build's probe; it must outlive the host's use of it.
  virtual void SetProbe(FrameProbe* probe) = 0;
  // Whether the X server is XWayland (a Wayland compositor's).
  virtual bool OnXWayland() const = 0;
  // The overlays take input at their drawn pixels only, wherever the pointer is: under
  // XWayland, where the X server does not see the pointer over Wayland windows. Set before
  // Attach.
  virtual void SetDrawnInput(bool on) = 0;
  // A GBK text as UTF-8 (bytes that do not convert become '?').
  static std::string Utf8(const std::string& gbk);
};

}  // namespace wintrel::x11
