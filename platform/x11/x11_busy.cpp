// The user busy elsewhere, as the X display tells it: the active window, the screen saver,
// lockers' windows and the display's power.
#include "platform/x11/x11_busy.h"

#include <X11/Xatom.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include <algorithm>

#include "platform/x11/x11_desk.h"

namespace wintrel::x11 {

// The screen saver's state is read once here because its notify events only report changes.
// Without the extension, saverOn_ stays false and only the locker windows checked through Stacking
// count as locked.
void Busy::Start() {
  Display* dpy = x_.dpy;
  int error = 0;
  if (XScreenSaverQueryExtension(dpy, &saverEvent_, &error)) {
    saverExt_ = true;
    XScreenSaverSelectInput(dpy, x_.root, ScreenSaverNotifyMask);
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
      if (XScreenSaverQueryInfo(dpy, x_.root, info)) saverOn_ = info->state == ScreenSaverOn;
      XFree(info);
    }
  }
  int event = 0;
  // DPMS counts only when the server has the extension and reports the display capable. Otherwise
  // DisplayOff always answers false and dpmsEnabled_ never becomes true, so no poll is ever
  // scheduled.
  dpms_ = DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy);
  // The root's properties are watched by the desktop already (x11_desk.h).
  FollowActive();
}

bool Busy::Handle(const XEvent& e) {
  // Extension events arrive as offsets from the base event code that the query returned.
  if (saverExt_ && e.type == saverEvent_ + ScreenSaverNotify) {
    const auto& n = reinterpret_cast<const XScreenSaverNotifyEvent&>(e);
    saverOn_ = n.state == ScreenSaverOn;
    due_ = true;
    return true;
  }
  if (e.type == PropertyNotify && e.xproperty.window == x_.root &&
      e.xproperty.atom == x_.Intern("_NET_ACTIVE_WINDOW")) {
    FollowActive();
    return true;
  }
  // Events for other windows are left unclaimed for the other handlers. Every event on the active
  // window is claimed, even one that changes nothing.
  if (!active_ || e.xany.window != active_) return false;
  switch (e.type) {
    case PropertyNotify:
      // Other property changes, such as a title, do not make a look due.
      if (e.xproperty.atom == x_.Intern("_NET_WM_STATE") ||
          e.xproperty.atom == x_.Intern("_NET_WM_WINDOW_TYPE"))
        due_ = true;
      return true;
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify: due_ = true; return true;
    case DestroyNotify:
      // Gone without a word (closed while full screen): no active window until the window
      // manager names another.
      active_ = 0;
      // Nothing is left to restore the mask on, so the record of added bits goes with the window.
      activeMaskAdded_ = 0;
      due_ = true;
      return true;
    default: return true;
  }
}

// The window the root names active now, watched for its state, geometry and end; the one
// before no longer.
void Busy::FollowActive() {
  // Due even when the same window is still named, so the next Look reads it again.
  due_ = true;
  const auto named = x_.Cardinals(x_.root, x_.Intern("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  // Zero when the property is absent, empty or unreadable.
  const Window now = named && !named->empty() ? static_cast<Window>((*named)[0]) : 0;
  if (now == active_) return;
  Trap trap(x_.dpy);
  // Only the bits this code added are taken away, so selections this client already had on that
  // window survive.
  if (active_ && activeMaskAdded_) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(x_.dpy, active_, &a))
      XSelectInput(x_.dpy, active_, a.your_event_mask & ~activeMaskAdded_);
  }
  active_ = now;
  activeMaskAdded_ = 0;
  if (active_) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(x_.dpy, active_, &a)) {
      const long want = PropertyChangeMask | StructureNotifyMask;
      // For example, if the window already had PropertyChangeMask, only StructureNotifyMask is
      // recorded, and only that bit is removed later.
      activeMaskAdded_ = want & ~a.your_event_mask;
      XSelectInput(x_.dpy, active_, a.your_event_mask | want);
    }
  }
  // Failed syncs first, so errors from the requests above are counted here.
  if (trap.Failed()) {
    active_ = 0;  // gone meanwhile
    activeMaskAdded_ = 0;
  }
}

std::optional<rules::ActiveWindow> Busy::ReadActive() {
  if (!active_) return std::nullopt;
  Display* dpy = x_.dpy;
  Trap trap(dpy);
  rules::ActiveWindow a;
  Window root = 0, child = 0;
  int x = 0, y = 0, sx = 0, sy = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  // XGetGeometry gives a position relative to the parent (a frame, for instance), so the origin is
  // translated to root coordinates. A 800x600 window whose corner lies at (100,50) on the root
  // gives the rect {100,50,900,650}.
  if (!XGetGeometry(dpy, active_, &root, &x, &y, &w, &h, &border, &depth) ||
      !XTranslateCoordinates(dpy, active_, x_.root, 0, 0, &sx, &sy, &child))
    return std::nullopt;
  XWindowAttributes attrs{};
  // If the attributes cannot be read, the map check is skipped and the trap below decides.
  if (XGetWindowAttributes(dpy, active_, &attrs) && attrs.map_state != IsViewable)
    return std::nullopt;  // minimized, or on another desktop
  a.rect = {sx, sy, sx + static_cast<int32_t>(w), sy + static_cast<int32_t>(h)};
  if (const auto state = WindowProperty32(dpy, active_, x_.Intern("_NET_WM_STATE"), XA_ATOM))
    a.fullScreen = std::find(state->begin(), state->end(), x_.Intern("_NET_WM_STATE_FULLSCREEN")) !=
                   state->end();
  if (const auto types = WindowProperty32(dpy, active_, x_.Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM))
    for (const unsigned long t : *types)
      a.desktopShell |= t == x_.Intern("_NET_WM_WINDOW_TYPE_DESKTOP") ||
                        t == x_.Intern("_NET_WM_WINDOW_TYPE_DOCK");
  if (const auto pid = WindowProperty32(dpy, active_, x_.Intern("_NET_WM_PID"), XA_CARDINAL);
      pid && !pid->empty())
    a.ours = (*pid)[0] == static_cast<unsigned long>(getpid());
  // Any error in the reads above, such as the window being destroyed midway, discards the whole
  // reading.
  if (trap.Failed()) return std::nullopt;
  return a;
}

bool Busy::DisplayOff() {
  if (!dpms_) return false;
  CARD16 level = 0;
  BOOL enabled = False;
  if (!DPMSInfo(x_.dpy, &level, &enabled)) return false;
  dpmsEnabled_ = enabled;
  // Standby, suspend and off all count as off. A failed DPMSInfo leaves dpmsEnabled_ as it was.
  return enabled && level != DPMSModeOn;
}

std::optional<uint64_t> Busy::NextPollUs() const {
  if (!dpmsEnabled_) return std::nullopt;
  // For example, a look at 5,000,000 us makes the next one due at 6,000,000 us.
  return dpmsLookedUs_ + kDpmsPollUs;
}

bool Busy::Look(uint64_t nowUs, const ws::Rect& monitor, const std::vector<ws::Rect>& monitors) {
  const bool pollDue = dpmsEnabled_ && nowUs >= dpmsLookedUs_ + kDpmsPollUs;
  // A changed monitor list or overlay monitor forces a new result even when no X state is due,
  // because the locker test depends on the monitor.
  if (!due_ && !pollDue && monitor == last_.overlayMonitor && monitors == monitorsSeen_)
    return busy_;
  if (due_ || pollDue) {
    // A look caused by an event also resets the poll timer, putting the next poll a full second
    // later.
    dpmsLookedUs_ = nowUs;
    displayOff_ = DisplayOff();
  }
  // A DPMS poll alone does not read the active window again; activeState_ keeps the last reading.
  if (due_) activeState_ = ReadActive();
  due_ = false;
  monitorsSeen_ = monitors;
  last_.active = activeState_;
  last_.monitors = monitorsSeen_;
  last_.overlayMonitor = monitor;
  // The locker test runs on every recomputation, since stacking changes only set due_ and are not
  // cached here.
  last_.locked = saverOn_ || stacking_.LockerCovers(monitor);
  last_.displayOff = displayOff_;
  busy_ = rules::UserBusy(last_);
  return busy_;
}

}  // namespace wintrel::x11
