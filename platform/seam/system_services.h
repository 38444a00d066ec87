// Role of the window-system seam: what the system tells about itself: the tick count,
// metrics and colours, the display's depth, the work area and the cursor.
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
};

}  // namespace wintrel::ws
