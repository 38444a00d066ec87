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

// Hands a ButtonPress, ButtonRelease, MotionNotify, KeyPress or KeyRelease to the model;
// true when the model got something. `on`: the top-level window whose X window the server
// gave the event to (a button goes to it, whatever the model has painted there since).
bool HandInput(model::WindowModel& model, XEvent& e, ws::Hwnd on);

}  // namespace wintrel::x11
