// When the snow steps aside: a table of desktops, each with the answer a user expects.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rules/user_busy.h"

namespace wintrel::rules {
namespace {

// The overlay's monitor in every case. kRight starts where kLeft ends, so a window covering only
// kRight lies wholly on another monitor.
const Rect kLeft{0, 0, 1920, 1080};
const Rect kRight{1920, 0, 3840, 1080};

// Each case builds a fresh DeskState from its fields and checks UserBusy against the expected
// answer. Being locked or having the display off is busy whatever the active window is, and a
// window covering a monitor other than the overlay's never is.
TEST(UserBusy, FollowsTheActiveWindowTheSessionAndTheDisplay) {
  const std::vector<Rect> two{kLeft, kRight};
  // twoMonitors lists kLeft and kRight as the monitors; without it the monitor list keeps its
  // default. busy is the answer UserBusy must give.
  struct Case {
    const char* name;
    std::optional<ActiveWindow> active;
    bool twoMonitors, locked, displayOff;
    bool busy;
  } const cases[] = {
      {"nothing active", std::nullopt, false, false, false, false},
      {"an ordinary window", ActiveWindow{{100, 100, 900, 700}}, false, false, false, false},
      {"a window that says it is full screen", ActiveWindow{{0, 0, 1920, 1080}, true}, false, false,
       false, true},
      {"full screen by its state, though smaller", ActiveWindow{{0, 0, 1280, 720}, true}, false,
       false, false, true},
      {"covering the monitor without saying so", ActiveWindow{{0, 0, 1920, 1080}}, false, false,
       false, true},
      {"covering it and more (borders off screen)", ActiveWindow{{-4, -4, 1924, 1084}}, false,
       false, false, true},
      {"one pixel short of the monitor", ActiveWindow{{0, 0, 1920, 1079}}, false, false, false,
       false},
      {"our own window covering it", ActiveWindow{{0, 0, 1920, 1080}, true, true}, false, false,
       false, false},
      {"the desktop's own background", ActiveWindow{{0, 0, 1920, 1080}, false, false, true}, false,
       false, false, false},
      {"full screen on the other monitor", ActiveWindow{kRight, true}, true, false, false, false},
      {"covering the other monitor", ActiveWindow{kRight}, true, false, false, false},
      {"full screen on the overlay's of two", ActiveWindow{kLeft, true}, true, false, false, true},
      {"mostly on the other monitor", ActiveWindow{{1000, 0, 3840, 1080}, true}, true, false, false,
       false},
      {"off every monitor", ActiveWindow{{5000, 0, 6000, 100}, true}, true, false, false, false},
      {"the session locked", ActiveWindow{{100, 100, 900, 700}}, false, true, false, true},
      {"the display off", std::nullopt, false, false, true, true},
  };
  for (const Case& c : cases) {
    DeskState desk;
    desk.active = c.active;
    // With one monitor only overlayMonitor says where the overlay is. So the single-monitor cases
    // are judged against kLeft alone, e.g. {0, 0, 1920, 1079} falls one row short of it.
    if (c.twoMonitors) desk.monitors = two;
    // Set in every case, even when no monitor list is given, so a window on kRight can be told
    // apart from one on the overlay's monitor.
    desk.overlayMonitor = kLeft;
    desk.locked = c.locked;
    desk.displayOff = c.displayOff;
    // The case name is streamed into the failure message, because the loop has no SCOPED_TRACE.
    EXPECT_EQ(UserBusy(desk), c.busy) << c.name;
  }
}

}  // namespace
}  // namespace wintrel::rules
