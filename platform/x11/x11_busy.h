// Whether the user is busy where the snow should not be seen, as the X display tells it
// (the rule itself is rules::UserBusy, shared by every back end):
//   - the active window (_NET_ACTIVE_WINDOW on the root, followed by its PropertyNotify),
//     watched itself for its state (_NET_WM_STATE_FULLSCREEN), type (a desktop or a dock
//     counts as the desktop's shell), geometry and end; it is ours when its _NET_WM_PID is
//     this process's;
//   - the session locked: the server's screen saver on (MIT-SCREEN-SAVER's events: a blank
//     screen, or a locker that uses it), or another program's override-redirect window
//     covering the overlay's monitor whole (lockers such as i3lock and slock show one);
//   - the display off: DPMS's power level, which the server sends no event for, looked at
//     once a second at most and only while DPMS is enabled.
// Part of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rules/user_busy.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_stacking.h"

namespace wintrel::x11 {

class Busy {
 public:
  Busy(Connection& x, Stacking& stacking) : x_(x), stacking_(stacking) {}

  // Starts watching: the root's active window, the screen saver, DPMS.
  void Start();
  // Takes an event that concerns the state; true when it was one (the state is looked at
  // again by the next Look).
  bool Handle(const XEvent& e);
  // The windows on the screen changed (shown, gone, moved, restacked): looked at again.
  void StackChanged() { due_ = true; }
  // When the next look is due on the monotonic clock even without an event (DPMS, while it
  // is enabled); nothing: only events make it due.
  std::optional<uint64_t> NextPollUs() const;
  // Looks again when something changed or a poll is due; the state now. `monitor` is the
  // overlay's monitor and `monitors` all of them (X screen coordinates).
  bool Look(uint64_t nowUs, const ws::Rect& monitor, const std::vector<ws::Rect>& monitors);

  // What was seen last (for tests' reports): the active window and why it counts.
  const rules::DeskState& Last() const { return last_; }

 private:
  void FollowActive();
  std::optional<rules::ActiveWindow> ReadActive();
  bool DisplayOff();

  Connection& x_;
  Stacking& stacking_;
  bool due_ = true;
  Window active_ = 0;         // the active window named on the root, watched
  long activeMaskAdded_ = 0;  // what we added to its event mask
  std::optional<rules::ActiveWindow> activeState_;
  bool saverExt_ = false;
  int saverEvent_ = 0;
  bool saverOn_ = false;
  bool dpms_ = false;  // the server has DPMS
  bool dpmsEnabled_ = false;
  bool displayOff_ = false;
  uint64_t dpmsLookedUs_ = 0;
  static constexpr uint64_t kDpmsPollUs = 1000000;
  rules::DeskState last_;
  std::vector<ws::Rect> monitorsSeen_;
  bool busy_ = false;
};

}  // namespace wintrel::x11
