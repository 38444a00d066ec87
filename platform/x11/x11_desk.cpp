// The desktop: the screen, monitors and work areas, the window manager and the compositing
// manager, and the events that tell of their changes.
#include "platform/x11/x11_desk.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

namespace wintrel::x11 {

void Desk::Watch(Connection& x) {
  // Watch must run before any other method, because every one of them uses dpy_ and root_ set
  // here.
  x_ = &x;
  Display* dpy = dpy_ = x.dpy;
  root_ = x.root;
  workArea_ = XInternAtom(dpy, "_NET_WORKAREA", False);
  currentDesktop_ = XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False);
  wmCheck_ = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  strutPartial_ = XInternAtom(dpy, "_NET_WM_STRUT_PARTIAL", False);
  strut_ = XInternAtom(dpy, "_NET_WM_STRUT", False);
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, root_, &attrs);
  // The OR keeps whatever this client already selected on the root, such as the host's
  // SubstructureNotifyMask.
  XSelectInput(dpy, root_, attrs.your_event_mask | PropertyChangeMask);
  int error = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &randrEvent_, &error) && XRRQueryVersion(dpy, &major, &minor)) {
    randr_ = true;
    // XRRGetMonitors needs RandR 1.5 or later: version 1.4 gives false, 1.5 and 2.0 give true.
    monitorsKnown_ = major > 1 || (major == 1 && minor >= 5);
    XRRSelectInput(dpy, root_,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  // Without XFixes a compositing manager starting or ending later goes unnoticed.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(x.screen);
  // There is one selection per screen; screen 0 gives _NET_WM_CM_S0.
  cmAtom_ = XInternAtom(dpy, cm.c_str(), False);
  if (XFixesQueryExtension(dpy, &fixesEvent_, &error)) {
    hasFixes_ = true;
    XFixesSelectSelectionInput(dpy, root_, cmAtom_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
}

// Asks the server on every call; nothing is cached.
bool Desk::CompositorRuns() const { return XGetSelectionOwner(dpy_, cmAtom_) != None; }

bool Desk::WindowManagerRuns() {
  // Cleared first, so that after a failure Handle stops matching an old check window.
  wmCheckWindow_ = 0;
  const auto onRoot = x_->Cardinals(root_, wmCheck_, XA_WINDOW);
  if (!onRoot || onRoot->empty()) return false;
  const Window check = static_cast<Window>((*onRoot)[0]);
  {
    Trap trap(dpy_);
    // The window named on the root may already be destroyed. The trap turns that into a false
    // answer instead of a reported error.
    XSelectInput(dpy_, check, StructureNotifyMask | PropertyChangeMask);
    if (trap.Failed()) return false;  // gone already
  }
  // Watched even when it does not yet name itself, so its later PropertyNotify or DestroyNotify
  // reports kWindowManager.
  wmCheckWindow_ = check;
  const auto onChild = x_->Cardinals(check, wmCheck_, XA_WINDOW);
  return onChild && !onChild->empty() && (*onChild)[0] == check;
}

Desk::Change Desk::Handle(XEvent& e) {
  // Any of the three selection notifications counts: a new owner, the owner's window destroyed, or
  // its client closed.
  if (hasFixes_ && e.type == fixesEvent_ + XFixesSelectionNotify) return Change::kCompositor;
  if (wmCheckWindow_ && e.xany.window == wmCheckWindow_ &&
      (e.type == DestroyNotify || e.type == PropertyNotify))
    return Change::kWindowManager;
  if (randr_ && e.type == randrEvent_ + RRScreenChangeNotify) {
    // Updates Xlib's cached screen size for this display. ScreenRect still asks the server.
    XRRUpdateConfiguration(&e);
    return Change::kLayout;
  }
  if (randr_ && e.type == randrEvent_ + RRNotify) return Change::kLayout;
  // Checked before the root-only filter, because struts live on panel windows. They matter only
  // while the work area is built from struts.
  if (e.type == PropertyNotify && (e.xproperty.atom == strutPartial_ || e.xproperty.atom == strut_))
    return fromStruts_ ? Change::kLayout : Change::kNothing;
  if (e.type != PropertyNotify || e.xproperty.window != root_) return Change::kNothing;
  const Atom a = e.xproperty.atom;
  if (a == wmCheck_) return Change::kWindowManager;
  if (a == workArea_ || a == currentDesktop_) return Change::kLayout;
  // The per-desktop GTK areas are named with the desktop number after the 16-character prefix.
  // Every other root property change costs a round trip here to fetch the atom's name.
  char* name = XGetAtomName(dpy_, a);
  const bool gtk = name && std::strncmp(name, "_GTK_WORKAREAS_D", 16) == 0;
  if (name) XFree(name);
  return gtk ? Change::kLayout : Change::kNothing;
}

Rect Desk::ScreenRect() const {
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  XGetGeometry(dpy_, root_, &root, &x, &y, &w, &h, &border, &depth);
  // Only the size is used; the root's origin is always 0,0.
  return {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

std::optional<std::vector<unsigned long>> WindowProperty32(Display* dpy, Window window,
                                                           Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most 4096 32-bit items and ignores anything beyond. A type other than the requested
  // one gives nothing, since AnyPropertyType is not asked for.
  const int status = XGetWindowProperty(dpy, window, property, 0, 4096, False, type, &actual,
                                        &format, &count, &after, &data);
  if (status != Success || actual != type || format != 32 || !data) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Format-32 data comes as longs.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  // count is the number of 32-bit items, each held in one long.
  std::vector<unsigned long> out(values, values + count);
  XFree(data);
  return out;
}

std::optional<std::vector<uint32_t>> Desk::Cardinals(Atom property) const {
  const auto values = WindowProperty32(dpy_, root_, property, XA_CARDINAL);
  if (!values) return std::nullopt;
  return std::vector<uint32_t>(values->begin(), values->end());
}

// The window manager's areas for the current desktop: one per monitor where it publishes
// them, else one for the whole desktop; none without a window manager's word.
std::vector<Rect> Desk::ManagerAreas() const {
  uint32_t desktop = 0;
  // Desktop 0 is used when the current desktop is not published.
  if (const auto current = Cardinals(currentDesktop_); current && !current->empty())
    desktop = (*current)[0];
  const std::string gtk = "_GTK_WORKAREAS_D" + std::to_string(desktop);
  if (const auto perMonitor = Cardinals(XInternAtom(dpy_, gtk.c_str(), False))) {
    std::vector<Rect> areas = RectsFromQuads(*perMonitor);
    // An empty per-monitor list falls back to the _NET_WORKAREA entry for the desktop.
    if (!areas.empty()) return areas;
  }
  if (const auto all = Cardinals(workArea_))
    if (const auto area = DesktopWorkArea(*all, desktop); area && !area->Empty()) return {*area};
  return {};
}

std::vector<Monitor> Desk::Monitors(const Rect& screen) const {
  std::vector<Monitor> out;
  if (monitorsKnown_) {
    int n = 0;
    // Only active monitors are listed. Each one is turned into edges: x=1920, y=0, 1280x1024 gives
    // {1920,0,3200,1024}.
    if (XRRMonitorInfo* m = XRRGetMonitors(dpy_, root_, True, &n)) {
      for (int i = 0; i < n; ++i)
        out.push_back(
            {{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height}, m[i].primary != 0});
      XRRFreeMonitors(m);
    }
  }
  // No monitor lit (or none known): the screen is one.
  if (out.empty()) out.push_back({screen, true});
  return out;
}

// The struts of `w` if it has any, else of the windows in it down to `depth` levels (a
// window manager's frame around a panel); only shown windows count. Each window with a
// strut is watched for changes of it.
void Desk::StrutsIn(Window w, int depth, const Rect& screen, std::vector<Strut>& out) const {
  XWindowAttributes a{};
  // An unmapped window, or one whose attributes cannot be read, is skipped together with all its
  // children.
  if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) return;
  // The partial strut is tried first; once one property gives a strut, the window's children are
  // not searched.
  for (const Atom property : {strutPartial_, strut_}) {
    const auto values = WindowProperty32(dpy_, w, property, XA_CARDINAL);
    if (!values) continue;
    const std::vector<uint32_t> v(values->begin(), values->end());
    if (const auto s = StrutFromValues(v, screen)) {
      out.push_back(*s);
      // The bit is added only when missing, so Handle then sees changes to this window's strut.
      if (!(a.your_event_mask & PropertyChangeMask))
        XSelectInput(dpy_, w, a.your_event_mask | PropertyChangeMask);
      return;
    }
  }
  if (depth == 0) return;
  Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, w, &r, &parent, &children, &n)) return;
  // Struts starts at depth 2, so top-level windows, their children and grandchildren are examined.
  for (unsigned i = 0; i < n; ++i) StrutsIn(children[i], depth - 1, screen, out);
  if (children) XFree(children);
}

std::vector<Strut> Desk::Struts(const Rect& screen) const {
  std::vector<Strut> out;
  Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, root_, &r, &parent, &children, &n)) return out;
  // Each window under the root is searched on its own; struts found in several windows all go into
  // one list.
  for (unsigned i = 0; i < n; ++i) StrutsIn(children[i], 2, screen, out);
  if (children) XFree(children);
  return out;
}

ModelDesk Desk::Model(const Rect& screen) const {
  Trap trap(dpy_);  // a panel may go while its strut is read
  const std::vector<Rect> areas = ManagerAreas();
  // Recorded even from this const method, so Handle and the host know whether struts matter now.
  fromStruts_ = areas.empty();
  const std::vector<Strut> struts = fromStruts_ ? Struts(screen) : std::vector<Strut>{};
  // Kept for MonitorsChanged, which compares against this list.
  lastMonitors_ = Monitors(screen);
  // Only syncs, so that errors land inside the trap. Its result is ignored, and whatever was read
  // before an error is used as is.
  trap.Failed();
  return ModelDeskOf(lastMonitors_, screen, areas, struts, scale_);
}

// Each call asks the server for the screen size and the monitors again.
bool Desk::MonitorsChanged() const { return !(Monitors(ScreenRect()) == lastMonitors_); }

}  // namespace wintrel::x11
