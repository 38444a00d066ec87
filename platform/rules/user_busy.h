// When the user is busy where the snow should not be seen, from what a back end reads of
// its desktop: the window the user works in, the monitors, the session and the display.
// The same rule for every back end. Plain C++: no window-system header.
#pragma once
#include <optional>
#include <span>

#include "platform/seam/types.h"

namespace wintrel::rules {

using ws::Rect;

// The window that has the user's attention (the active or foreground window).
struct ActiveWindow {
  Rect rect;                  // where it is on the screen
  bool fullScreen = false;    // it says it is full screen (the window manager's state)
  bool ours = false;          // a window of this process
  bool desktopShell = false;  // the desktop itself, its background or its panels
};

struct DeskState {
  std::optional<ActiveWindow> active;
  std::span<const Rect> monitors;  // none: the screen is one monitor, `overlayMonitor`
  Rect overlayMonitor;             // the monitor the overlay is on
  bool locked = false;
  bool displayOff = false;
};

// Busy while the session is locked, the display is off, or another program's window is
// active on the overlay's monitor full screen: by its state, or because it covers that
// monitor whole (a window manager that never says so). A window is on the monitor it
// overlaps most.
bool UserBusy(const DeskState& desk);

}  // namespace wintrel::rules
