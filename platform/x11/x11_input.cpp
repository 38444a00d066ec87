// Pointer and key events translated into the model's input.
#include "platform/x11/x11_input.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace wintrel::x11 {

int32_t VirtualKey(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<int32_t>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<int32_t>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<int32_t>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return ws::VK_F1 + static_cast<int32_t>(k - XK_F1);
  switch (k) {
    case XK_Escape: return ws::VK_ESCAPE;
    case XK_Return:
    case XK_KP_Enter: return ws::VK_RETURN;
    case XK_Tab: return ws::VK_TAB;
    case XK_space: return 0x20;
    case XK_BackSpace: return 0x08;
    case XK_Shift_L:
    case XK_Shift_R: return ws::VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return ws::VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return ws::VK_MENU;
    default: return 0;
  }
}

bool HandInput(model::WindowModel& model, XEvent& e, ws::Hwnd on) {
  switch (e.type) {
    case ButtonPress:
    case ButtonRelease: {
      const unsigned b = e.xbutton.button;
      if (b < 1 || b > 3) return false;  // the wheel's steps come as buttons 4 to 7
      const model::MouseButton button = b == 1   ? model::MouseButton::Left
                                        : b == 3 ? model::MouseButton::Right
                                                 : model::MouseButton::Middle;
      if (e.type == ButtonRelease)
        model.ButtonUp(e.xbutton.x_root, e.xbutton.y_root, button, on);
      else
        model.ButtonDown(e.xbutton.x_root, e.xbutton.y_root, button, on);
      return true;
    }
    case MotionNotify: model.MoveMouse(e.xmotion.x_root, e.xmotion.y_root); return true;
    case KeyPress:
    case KeyRelease: {
      const int32_t vk = VirtualKey(XLookupKeysym(&e.xkey, 0));
      if (vk == 0) return false;
      if (e.type == KeyPress)
        model.KeyDown(vk);
      else
        model.KeyUp(vk);
      return true;
    }
    default: return false;
  }
}

}  // namespace wintrel::x11
