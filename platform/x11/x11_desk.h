// The desktop the overlay lives on, as the X server and the window manager describe it:
// the screen's size, its monitors (RandR) and the work areas the window manager publishes
// on the root window, read again when they change. Part of the X11 back end.
#pragma once
#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "platform/x11/work_area.h"

namespace wintrel::x11 {

// A format-32 property of `window` of the given type (CARDINAL, WINDOW, ...), nothing when
// it is absent or of another type. Errors (a window gone) are the caller's to trap.
std::optional<std::vector<unsigned long>> WindowProperty32(Display* dpy, Window window,
                                                           Atom property, Atom type);

class Desk {
 public:
  // What a root-window event was about.
  enum class Change { kNothing, kLayout, kWindowManager };

  // Starts watching the root window of `screen`: its properties and, when the server has
  // RandR, screen and monitor changes.
  void Watch(Display* dpy, int screen);
  // Classifies an event; the screen's size known to Xlib is brought up to date on a
  // screen change.
  Change Handle(XEvent& e);
  // The screen's size now (from the server, not a cached value).
  Rect ScreenRect() const;
  // The model's work area on the screen: see ModelWorkArea; `near` is the overlay.
  Rect WorkArea(const Rect& screen, std::optional<Rect> near) const;
  // The monitors on the screen (the screen itself when none is lit or known).
  std::vector<Monitor> Monitors(const Rect& screen) const;

 private:
  std::optional<std::vector<uint32_t>> Cardinals(Atom property) const;
  std::vector<Rect> ManagerAreas() const;

  Display* dpy_ = nullptr;
  Window root_ = 0;
  bool randr_ = false;
  bool monitorsKnown_ = false;  // RandR 1.5: the server lists monitors
  int randrEvent_ = 0;
  Atom workArea_ = 0, currentDesktop_ = 0, wmCheck_ = 0;
};

}  // namespace wintrel::x11
