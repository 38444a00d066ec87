// Stacking and focus of the overlays among the desktop's windows: unmanaged overlays are
// raised again when another window maps or restacks over them, and the keyboard focus and
// the model's activation follow each other as on Windows (a shown window takes the focus,
// a press on a drawn pixel gives it back, the focus going to another program deactivates
// the model's window). Part of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>

#include "platform/window_model/window_model.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_present.h"

namespace wintrel::x11 {

class Stacking {
 public:
  Stacking(Connection& x, model::WindowModel& model, Presenter& present)
      : x_(x), model_(model), present_(present) {}

  // A top-level window (not override-redirect) was mapped or restacked.
  void TopLevelChanged(Window changed);
  // The server shows `o` now.
  void Mapped(Overlay& o);
  // A button was pressed on a drawn pixel of `o` at server time `time`.
  void Pressed(Overlay& o, Time time);
  // The focus came to or left `o`; true when the model was told.
  bool FocusChanged(Overlay& o, const XFocusChangeEvent& e);

 private:
  bool FocusIsOurs();

  Connection& x_;
  model::WindowModel& model_;
  Presenter& present_;
};

}  // namespace wintrel::x11
