// Pointer and key events translated into the model's input.
#include "platform/x11/x11_input.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/rules/key_symbols.h"

namespace wintrel::x11 {

// The shared table is written in the X protocol's key symbols, which are these.
static_assert(rules::VirtualKeyOfSymbol(XK_a) == 'A' && rules::VirtualKeyOfSymbol(XK_Z) == 'Z' &&
              rules::VirtualKeyOfSymbol(XK_0) == '0' &&
              rules::VirtualKeyOfSymbol(XK_F12) == ws::VK_F1 + 11 &&
              rules::VirtualKeyOfSymbol(XK_Escape) == ws::VK_ESCAPE &&
              rules::VirtualKeyOfSymbol(XK_KP_Enter) == ws::VK_RETURN &&
              rules::VirtualKeyOfSymbol(XK_BackSpace) == 0x08 &&
              rules::VirtualKeyOfSymbol(XK_Shift_R) == ws::VK_SHIFT &&
              rules::VirtualKeyOfSymbol(XK_Control_L) == ws::VK_CONTROL &&
              rules::VirtualKeyOfSymbol(XK_Meta_L) == ws::VK_MENU &&
              rules::VirtualKeyOfSymbol(XK_Alt_R) == ws::VK_MENU);

int32_t VirtualKey(KeySym k) {
  // Key symbols are 29-bit numbers; anything wider is no key.
  return k <= 0xFFFFFFFFu ? rules::VirtualKeyOfSymbol(static_cast<uint32_t>(k)) : 0;
}

namespace {

// A screen position in the model's pixels (rounded towards the top left).
int32_t ToModel(int32_t v, int32_t origin, int32_t scale) {
  const int32_t d = v - origin;
  return d >= 0 ? d / scale : -((-d + scale - 1) / scale);
}

}  // namespace

bool HandInput(model::WindowModel& model, XEvent& e, ws::Hwnd on, ws::Point origin, int32_t scale) {
  switch (e.type) {
    case ButtonPress:
    case ButtonRelease: {
      const unsigned b = e.xbutton.button;
      if (b < 1 || b > 3) return false;  // the wheel's steps come as buttons 4 to 7
      const model::MouseButton button = b == 1   ? model::MouseButton::Left
                                        : b == 3 ? model::MouseButton::Right
                                                 : model::MouseButton::Middle;
      // The step goes to the window the server gave it to, whatever its key shows now.
      const int32_t x = ToModel(e.xbutton.x_root, origin.x, scale);
      const int32_t y = ToModel(e.xbutton.y_root, origin.y, scale);
      if (e.type == ButtonRelease)
        model.ButtonUp(x, y, button, on);
      else
        model.ButtonDown(x, y, button, on);
      return true;
    }
    case MotionNotify:
      model.MoveMouse(ToModel(e.xmotion.x_root, origin.x, scale),
                      ToModel(e.xmotion.y_root, origin.y, scale));
      return true;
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
