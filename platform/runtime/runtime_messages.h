// Messages the runtime posts to its own windows: numbers from the application's range,
// known to no one else.
#pragma once
#include <cstdint>

#include "platform/seam/win_constants.h"

namespace wintrel::runtime {

// The notification-area icon's callback to its window (lParam: the mouse message).
inline constexpr uint32_t WM_TRAYNOTIFY = ws::WM_APP + 100;  // 0x8064
// A window's destruction asked for from inside one of its own events.
inline constexpr uint32_t WM_DEFERREDCLOSE = ws::WM_APP + 101;  // 0x8065

}  // namespace wintrel::runtime
