// Role of the window-system seam: what the system tells about itself: the tick count,
// metrics and colours, the display's depth, the work area, the cursor, and whether the user
// is busy with something nothing should be drawn over; and the process's clock held.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/seam/types.h"
#include "platform/seam/win_constants.h"

namespace wintrel::ws {

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  virtual uint32_t TickCount() = 0;
  virtual int32_t GetSystemMetrics(int32_t index) = 0;
  virtual uint32_t GetSysColor(int32_t index) = 0;  // 0x00BBGGRR
  virtual std::optional<int32_t> DisplayBitsPerPixel() = 0;
  virtual Rect WorkAreaNearest(Hwnd hwnd) = 0;  // work area of the nearest monitor
  virtual Point GetCursorPos() = 0;

  // Whether the user is busy where the process's windows should not be seen: a full-screen
  // program active on their monitor, the session locked, the display off. A system that
  // cannot tell says no. Each change is told by a thread message (hwnd 0)
  // kUserBusyChangedMessage in the process's queue.
  virtual bool UserBusy() = 0;
  // Holds the process's clock, or lets it go on: while it is held, TickCount stands still
  // and the process's timers deliver nothing; afterwards they go on from where they were,
  // as if the held time had not passed (as closely as the system allows).
  virtual void HoldClock(bool hold) = 0;
};

// The thread message (hwnd 0) that tells of a change of UserBusy. From the range of
// messages private to a window class, which no window of the process uses.
inline constexpr uint32_t kUserBusyChangedMessage = 0x7F01;

}  // namespace wintrel::ws
