// Stacking and focus: what keeps the overlays above ordinary windows, and the keyboard
// focus in step with the model's activation.
#include "platform/x11/x11_stacking.h"

namespace wintrel::x11 {
namespace {

// A change of focus from one program to another, not a grab's (a menu of the system)
// nor one within the window or under the pointer.
bool BetweenPrograms(const XFocusChangeEvent& e) {
  return e.mode != NotifyGrab && e.mode != NotifyUngrab && e.detail != NotifyInferior &&
         e.detail != NotifyPointer;
}

}  // namespace

// A window the window manager maps or restacks may come over an overlay it does not
// manage: such overlays are raised again (the manager's own override-redirect pop-ups,
// menus for instance, stay above them, as menus come above topmost windows on Windows).
void Stacking::TopLevelChanged(Window changed) {
  if (present_.ByWindow(changed)) return;
  for (const auto& [h, o] : present_.Overlays())
    if (o->window && !o->managed) XRaiseWindow(x_.dpy, o->window);
}

void Stacking::Mapped(Overlay& o) {
  o.mapped = true;
  // Shown windows take the focus, as a shown window is activated on Windows.
  if (o.focusGiven) return;
  o.focusGiven = true;
  Trap trap(x_.dpy);
  XSetInputFocus(x_.dpy, o.window, RevertToPointerRoot, CurrentTime);
  trap.Failed();
}

// A press on a drawn pixel activates the overlay (how Esc reaches it).
void Stacking::Pressed(Overlay& o, Time time) {
  Trap trap(x_.dpy);
  XSetInputFocus(x_.dpy, o.window, RevertToPointerRoot, time);
  trap.Failed();
}

bool Stacking::FocusChanged(Overlay& o, const XFocusChangeEvent& e) {
  if (!BetweenPrograms(e)) return false;
  if (e.type == FocusOut) {
    // The focus went to another program: the model's active window is deactivated, as
    // when the user clicks elsewhere.
    if (FocusIsOurs()) return false;
    model_.ActivationLost();
    return true;
  }
  // Given back (the user switched to it): activated as on Windows.
  const auto info = model_.Info(o.hwnd);
  if (!info || !info->enabled || model_.GetActiveWindow() == o.hwnd) return false;
  model_.SetForegroundWindow(o.hwnd);
  return true;
}

bool Stacking::FocusIsOurs() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x_.dpy, &focus, &revert);
  return present_.ByWindow(focus) != nullptr;
}

}  // namespace wintrel::x11
