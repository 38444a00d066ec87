// The user's pointer and keys on an overlay, handed to the model as the system would give
// them: buttons pressed and released, the pointer moving, keys as virtual-key codes. Part
// of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

#include "platform/window_model/window_model.h"

namespace wintrel::x11 {

// The virtual-key code of a key symbol, 0 for keys the program never sees.
int32_t VirtualKey(KeySym k);

// Hands a ButtonPress, ButtonRelease, MotionNotify, KeyPress or KeyRelease that reached
// the X window of the model's top-level window `on` to the model; true when the model got
// something. `origin` is where the model's screen lies on the X screen, `scale` how many of
// the screen's pixels one of the model's is.
bool HandInput(model::WindowModel& model, XEvent& e, ws::Hwnd on, ws::Point origin,
               int32_t scale = 1);

}  // namespace wintrel::x11
