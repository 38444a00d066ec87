// The window-system seam, role by role. Two implement it: platform/win32 (the system's
// own windows) and platform/window_model (the same in memory, run by a native host such as
// platform/x11 or by the tests' desktop, platform/sim). Nothing above this layer includes
// an OS header.
//
//   WindowServices   window_services.h   classes, windows, their attributes and timers
//   MessageLoop      message_loop.h      the queue and loop, sent and posted messages, keys
//   PaintServices    paint_services.h    the paint cycle, pixel output, off-screen surfaces
//   SystemServices   system_services.h   tick count, metrics, colours, work area, cursor
//   ShellServices    shell_services.h    menus, message boxes, the notification area
//   ProcessServices  process_services.h  sounds, external routines, the end of the process
//   PictureServices  picture_services.h  the system's bitmap loader, fonts and text drawing
//
// Code above the seam includes only the roles it uses and is handed only those; a back
// end may implement every role in one class, as WindowSystem below.
//
// The vocabulary (message numbers, styles, flags) is that of the real window system,
// see win_constants.h; handles are opaque integers, 0 meaning none.
#pragma once
#include "platform/seam/message_loop.h"
#include "platform/seam/paint_services.h"
#include "platform/seam/picture_services.h"
#include "platform/seam/process_services.h"
#include "platform/seam/shell_services.h"
#include "platform/seam/system_services.h"
#include "platform/seam/types.h"
#include "platform/seam/win_constants.h"
#include "platform/seam/window_services.h"

namespace wintrel::ws {

// Every role in one: what a whole back end implements and what the runtime is given.
class WindowSystem : public WindowServices,
                     public MessageLoop,
                     public PaintServices,
                     public SystemServices,
                     public ShellServices,
                     public ProcessServices,
                     public PictureServices {
 public:
  ~WindowSystem() override = default;
};

}  // namespace wintrel::ws
