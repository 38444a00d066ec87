// The desktop the overlay lives on, as the X server and the window manager describe it:
// the screen's size, its monitors (RandR), the work areas the window manager publishes on
// the root window, whether a window manager and a compositing manager run; each is
// watched, so that its changes come as events. Part of the X11 back end.
#pragma once
#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "platform/x11/work_area.h"
#include "platform/x11/x11_connection.h"

namespace wintrel::x11 {

// A format-32 property of `window` of the given type (CARDINAL, WINDOW, ...), nothing when
// it is absent or of another type. Errors (a window gone) are the caller's to trap.
std::optional<std::vector<unsigned long>> WindowProperty32(Display* dpy, Window window,
                                                           Atom property, Atom type);

class Desk {
 public:
  // What an event was about.
  enum class Change { kNothing, kLayout, kWindowManager, kCompositor };

  // Starts watching the root window: its properties, the compositing manager's selection
  // (with XFixes) and, when the server has RandR, screen and monitor changes.
  void Watch(Connection& x);
  // Classifies an event; the screen's size known to Xlib is brought up to date on a
  // screen change.
  Change Handle(XEvent& e);
  // Whether a window manager runs: the root names a check window that names itself. The
  // check window is watched (a manager may name it before it is complete, and may end
  // without a word), so that each change is looked at again.
  bool WindowManagerRuns();
  // Whether a compositing manager owns the screen's selection.
  bool CompositorRuns() const;
  // The screen's size now (from the server, not a cached value).
  Rect ScreenRect() const;
  // The model's screen and work area on the X screen: see ModelDeskOf. Where the window
  // manager publishes no area, the struts of the shown panels count; their windows are
  // watched for changes of their struts from then on.
  ModelDesk Model(const Rect& screen) const;
  // Whether the last work area came from panels' struts: then panels shown or gone change
  // it too.
  bool FromStruts() const { return fromStruts_; }
  // The desktop's integer scale, which Model applies.
  void SetScale(int32_t scale) { scale_ = scale; }
  // The monitors on the screen (the screen itself when none is lit or known).
  std::vector<Monitor> Monitors(const Rect& screen) const;
  // The monitors the last Model saw.
  const std::vector<Monitor>& LastMonitors() const { return lastMonitors_; }
  // Whether the monitors differ from those the last Model saw. Monitors set by a client
  // (RandR 1.5's SetMonitor, as xrandr --setmonitor does) come and go without any event:
  // the host looks now and then.
  bool MonitorsChanged() const;

 private:
  std::optional<std::vector<uint32_t>> Cardinals(Atom property) const;
  std::vector<Rect> ManagerAreas() const;
  std::vector<Strut> Struts(const Rect& screen) const;
  void StrutsIn(Window w, int depth, const Rect& screen, std::vector<Strut>& out) const;

  Connection* x_ = nullptr;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Window wmCheckWindow_ = 0;  // the window manager's check window, watched
  Atom cmAtom_ = 0;           // _NET_WM_CM_Sn
  bool hasFixes_ = false;
  int fixesEvent_ = 0;
  bool randr_ = false;
  bool monitorsKnown_ = false;  // RandR 1.5: the server lists monitors
  int randrEvent_ = 0;
  Atom workArea_ = 0, currentDesktop_ = 0, wmCheck_ = 0, strutPartial_ = 0, strut_ = 0;
  mutable bool fromStruts_ = false;
  int32_t scale_ = 1;
  mutable std::vector<Monitor> lastMonitors_;
};

}  // namespace wintrel::x11
