// Stacking and focus: the overlays' place among the root's children, and the keyboard
// focus in step with the model's activation.
#include "platform/x11/x11_stacking.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <algorithm>

#include "platform/x11/x11_desk.h"

namespace wintrel::x11 {
namespace {

// A change of focus from one program to another, not a grab's (a menu of the system)
// nor one within the window or under the pointer.
bool BetweenPrograms(const XFocusChangeEvent& e) {
  return e.mode != NotifyGrab && e.mode != NotifyUngrab && e.detail != NotifyInferior &&
         e.detail != NotifyPointer;
}

Rect Outer(int x, int y, int w, int h, int border) {
  return {x, y, x + w + 2 * border, y + h + 2 * border};
}

}  // namespace

void Stacking::Start() {
  {
    Trap trap(x_.dpy);
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(x_.dpy, x_.root, &r, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x_.dpy, children[i], &a)) continue;  // gone meanwhile
        TopLevel& t = tops_[children[i]];
        t.mapped = a.map_state != IsUnmapped;
        t.override = a.override_redirect;
        t.inputOnly = a.c_class == InputOnly;
        t.rect = Outer(a.x, a.y, a.width, a.height, a.border_width);
      }
      if (children) XFree(children);
    }
    trap.Failed();
  }
  // Every button press on the screen, wherever it goes (XInput 2's raw events on the
  // root): how the host learns that the user clicked another window while an overlay has
  // the keyboard. Without XInput 2.2 the window manager alone gives the keyboard back.
  int event = 0, error = 0;
  if (!XQueryExtension(x_.dpy, "XInputExtension", &xiOpcode_, &event, &error)) {
    xiOpcode_ = -1;
    return;
  }
  int major = 2, minor = 2;
  if (XIQueryVersion(x_.dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
    xiOpcode_ = -1;
    return;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(x_.dpy, x_.root, &mask, 1);
}

bool Stacking::TakeRawPress(XEvent& e) {
  if (xiOpcode_ < 0 || e.type != GenericEvent || e.xcookie.extension != xiOpcode_) return false;
  if (XGetEventData(x_.dpy, &e.xcookie)) {
    if (e.xcookie.evtype == XI_RawButtonPress) {
      rawPressedAt_ = static_cast<const XIRawEvent*>(e.xcookie.data)->time;
      rawPressed_ = true;
    }
    XFreeEventData(x_.dpy, &e.xcookie);
  }
  return true;
}

void Stacking::Settle() {
  if (!rawPressed_) return;
  rawPressed_ = false;
  if (rawPressedAt_ != ownPressAt_) PressedElsewhere(rawPressedAt_);
}

bool Stacking::FollowTopLevel(const XEvent& e) {
  Display* dpy = x_.dpy;
  switch (e.type) {
    case CreateNotify: {
      if (e.xcreatewindow.parent != x_.root) return false;
      const XCreateWindowEvent& c = e.xcreatewindow;
      TopLevel& t = tops_[c.window];
      t.override = c.override_redirect;
      t.rect = Outer(c.x, c.y, c.width, c.height, c.border_width);
      XWindowAttributes a{};
      Trap trap(dpy);
      if (XGetWindowAttributes(dpy, c.window, &a)) t.inputOnly = a.c_class == InputOnly;
      trap.Failed();
      return false;
    }
    case DestroyNotify: return tops_.erase(e.xdestroywindow.window) > 0;
    case ReparentNotify: {
      if (e.xreparent.parent != x_.root) return tops_.erase(e.xreparent.window) > 0;
      TopLevel& t = tops_[e.xreparent.window] = TopLevel{};
      t.override = e.xreparent.override_redirect;
      XWindowAttributes a{};
      Trap trap(dpy);
      if (XGetWindowAttributes(dpy, e.xreparent.window, &a)) {
        t.inputOnly = a.c_class == InputOnly;
        t.rect = Outer(a.x, a.y, a.width, a.height, a.border_width);
      }
      trap.Failed();
      return false;
    }
    case MapNotify: {
      TopLevel& t = tops_[e.xmap.window];
      t.mapped = true;
      t.mapOrder = ++maps_;
      t.override = e.xmap.override_redirect;
      t.kind.reset();  // a frame may hold another window now
      return !present_.ByWindow(e.xmap.window);
    }
    case UnmapNotify:
      if (auto it = tops_.find(e.xunmap.window); it != tops_.end()) it->second.mapped = false;
      return false;
    // The overlay's own moves count too: a window manager may restack it (metacity puts it
    // back over a box of ours it has just put below it).
    case ConfigureNotify: {
      const XConfigureEvent& c = e.xconfigure;
      if (auto it = tops_.find(c.window); it != tops_.end())
        it->second.rect = Outer(c.x, c.y, c.width, c.height, c.border_width);
      // A window that went to the bottom of the stack covers nothing: no locker (a
      // full-screen window kept below everything, as a live wallpaper is, may be above a
      // new overlay for a moment before it goes down again).
      if (c.window == locker_ && c.above == None) locker_ = 0;
      return true;
    }
    case CirculateNotify:
      if (e.xcirculate.window == locker_ && e.xcirculate.place == PlaceOnBottom) locker_ = 0;
      return true;
    default: return false;
  }
}

// A shown child of the root: an overlay, the program's own other window (its boxes, by
// their process), an ordinary window (a window manager's frame, found by the client
// window in it, or any window that is not override-redirect), or another program's
// override-redirect window.
StackKind Stacking::KindOf(Window w, TopLevel& t) {
  if (present_.ByWindow(w)) return t.mapped ? StackKind::kOverlay : StackKind::kHidden;
  if (!t.mapped || t.inputOnly) return StackKind::kHidden;
  if (t.kind) return *t.kind;
  Trap trap(x_.dpy);
  const Window client = ClientIn(w, 2);
  StackKind kind = StackKind::kUnmanaged;
  if (OursIn(w, 2))
    kind = StackKind::kOwn;
  else if (!t.override || client)
    kind = StackKind::kManaged;
  // A frame is looked at again until the client in it is marked (it may be shown before
  // that); where no window manager runs, that is cheap.
  const bool settled = client || t.override || kind == StackKind::kOwn;
  if (!trap.Failed() && settled) t.kind = kind;
  return kind;
}

// Whether `w`, or a window in it `depth` levels down, is of this process (_NET_WM_PID): a
// box of the toolkit's, in a window manager's frame or not.
bool Stacking::OursIn(Window w, int depth) {
  if (const auto pid = WindowProperty32(x_.dpy, w, x_.Intern("_NET_WM_PID"), XA_CARDINAL);
      pid && !pid->empty())
    return (*pid)[0] == static_cast<unsigned long>(getpid());
  if (depth == 0) return false;
  Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(x_.dpy, w, &r, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) found = OursIn(children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

// The window in `w` (or `w` itself) that a window manager marked as managed (WM_STATE),
// looking `depth` levels down; 0 when there is none.
Window Stacking::ClientIn(Window w, int depth) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x_.dpy, w, x_.Intern("WM_STATE"), 0, 0, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success) {
    if (data) XFree(data);
    if (type != None) return w;
  }
  if (depth == 0) return 0;
  Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(x_.dpy, w, &r, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = n; i-- > 0 && !found;) found = ClientIn(children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

// Some window managers keep their windows together and put the overlay back above a box
// of ours as soon as it went below it (metacity): after a few such moves in a row the
// boxes are left below the snow for a while rather than fought over.
void Stacking::KeepInPlace(Overlay* fresh) {
  Display* dpy = x_.dpy;
  Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, x_.root, &r, &parent, &children, &n)) return;
  stack_.clear();
  for (unsigned i = 0; i < n; ++i) {
    TopLevel& t = tops_[children[i]];
    stack_.push_back({children[i], KindOf(children[i], t), t.rect});
  }
  if (children) XFree(children);
  const uint64_t now = MonotonicUs();
  const bool underOwn = now >= ownPausedUntilUs_;
  for (const auto& [h, o] : present_.Overlays()) {
    // A managed overlay's place is the window manager's (under XWayland only).
    if (!o->window || o->managed || (fresh && o.get() != fresh)) continue;
    const StackPlace place = OverlayPlace(stack_, o->window, o->rect, underOwn);
    if (!place.needed) continue;
    if (underOwn && !OverlayPlace(stack_, o->window, o->rect, false).needed) {
      // Moved down under a box of ours.
      ownMoves_ = now - lastOwnMoveUs_ < kOwnFightUs ? ownMoves_ + 1 : 1;
      lastOwnMoveUs_ = now;
      if (ownMoves_ > kOwnFightMoves) {
        ownPausedUntilUs_ = now + kOwnPauseUs;
        ownMoves_ = 0;
        continue;
      }
    }
    ++restacks_;
    Trap trap(dpy);  // the window to go above may be gone meanwhile
    if (place.above) {
      XWindowChanges c{};
      c.sibling = static_cast<Window>(place.above);
      c.stack_mode = Above;
      XConfigureWindow(dpy, o->window, CWSibling | CWStackMode, &c);
    }
    if (!place.above || trap.Failed()) XLowerWindow(dpy, o->window);
  }
}

bool Stacking::LockerCovers(const Rect& monitor) {
  Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (monitor.Empty() || !XQueryTree(x_.dpy, x_.root, &r, &parent, &children, &n)) return false;
  // A locker is mapped over everything, so over the overlay: one such window mapped after
  // a shown overlay and above it is taken for one, and stays one while it covers the
  // monitor (the overlay is gone meanwhile). One below the overlay (a desktop's own
  // window) is none, and so is one mapped before it: the overlay was put under it (an
  // override-redirect window of another program stays above the overlay) or it went down
  // again meanwhile.
  std::optional<unsigned> overlay;
  uint64_t overlayMapped = 0;
  bool lockerStays = false;
  Window above = 0;
  for (unsigned i = 0; i < n; ++i) {
    auto it = tops_.find(children[i]);
    if (it == tops_.end()) continue;
    TopLevel& t = it->second;
    const StackKind kind = KindOf(children[i], t);
    if (kind == StackKind::kOverlay) {
      overlay = i;
      overlayMapped = t.mapOrder;
    }
    const bool covers = kind == StackKind::kUnmanaged && t.override &&
                        t.rect.left <= monitor.left && t.rect.top <= monitor.top &&
                        t.rect.right >= monitor.right && t.rect.bottom >= monitor.bottom;
    if (!covers) continue;
    if (children[i] == locker_) lockerStays = true;
    if (overlay && !above && t.mapOrder > overlayMapped) above = children[i];
  }
  if (children) XFree(children);
  if (!lockerStays) locker_ = above;
  return locker_ != 0;
}

// The keyboard stays where the user left it: the overlay gets it when the user clicks a
// flake. Shown, the model's window was activated as on Windows; it hears that another
// program has the keyboard. A window made again for one that had it takes it over.
bool Stacking::Mapped(Overlay& o) {
  o.mapped = true;
  if (o.keepFocus) {
    o.keepFocus = false;
    Trap trap(x_.dpy);
    XSetInputFocus(x_.dpy, o.window, RevertToPointerRoot, CurrentTime);
    trap.Failed();
    return false;
  }
  if (model_.GetActiveWindow() != o.hwnd || FocusedOverlay()) return false;
  model_.ActivationLost();
  return true;
}

// A press on a drawn pixel activates the overlay (how Esc reaches it).
void Stacking::Pressed(Overlay& o, Time time) {
  ownPressAt_ = time;
  Trap trap(x_.dpy);
  XSetInputFocus(x_.dpy, o.window, RevertToPointerRoot, time);
  trap.Failed();
}

// A press somewhere, not on an overlay, while an overlay has the keyboard: the keyboard
// goes to the window pressed, as the activation does on Windows. Most window managers
// would not give it: the one that thinks the user's window has the focus lets a click on
// it through untouched. The window clicked gets the keyboard if it takes it; else (the
// desktop, a panel) the keyboard follows the pointer. Another program's override-redirect
// window (a menu) is left to its program.
void Stacking::PressedElsewhere(Time time) {
  if (!FocusedOverlay()) return;
  Display* dpy = x_.dpy;
  Window r = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned buttons = 0;
  if (!XQueryPointer(dpy, x_.root, &r, &child, &rx, &ry, &wx, &wy, &buttons)) return;
  if (present_.ByWindow(child)) return;  // a flake has come under the pointer since
  Trap trap(dpy);
  Window client = 0;
  if (auto it = tops_.find(child); child && it != tops_.end()) {
    if (KindOf(child, it->second) == StackKind::kUnmanaged) return;
    client = ClientIn(child, 2);
    if (!client && !it->second.override) client = child;  // no window manager runs
  }
  XWMHints* hints = client ? XGetWMHints(dpy, client) : nullptr;
  const bool takes = client && !(hints && (hints->flags & InputHint) && !hints->input);
  if (hints) XFree(hints);
  if (takes)
    XSetInputFocus(dpy, client, RevertToPointerRoot, time);
  else
    XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, time);
  trap.Failed();
}

bool Stacking::FocusChanged(Overlay& o, const XFocusChangeEvent& e) {
  if (!BetweenPrograms(e)) return false;
  if (e.type == FocusOut) {
    // The focus went to another program: the model's active window is deactivated, as
    // when the user clicks elsewhere.
    if (FocusedOverlay()) return false;
    model_.ActivationLost();
    return true;
  }
  // Given back (the user switched to it): activated as on Windows.
  const auto info = model_.Info(o.hwnd);
  if (!info || !info->enabled || model_.GetActiveWindow() == o.hwnd) return false;
  model_.SetForegroundWindow(o.hwnd);
  return true;
}

Hwnd Stacking::FocusedOverlay() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x_.dpy, &focus, &revert);
  const Overlay* o = present_.ByWindow(focus);
  return o ? o->hwnd : 0;
}

}  // namespace wintrel::x11
