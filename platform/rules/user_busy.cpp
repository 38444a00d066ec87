/*
 * Decides from a DeskState whether the snow stays hidden. A locked session or a display that is
 * off always counts. Otherwise only an active window of another program counts, when it is full
 * screen or covers the overlay's monitor, and only when that window lies mostly on that monitor.
 */
#include "platform/rules/user_busy.h"

#include <algorithm>
#include <cstdint>

namespace wintrel::rules {
namespace {

// 64-bit arithmetic keeps the product from overflowing int32. Rectangles that only touch give 0.
int64_t Overlap(const Rect& a, const Rect& b) {
  const int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
  const int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

bool Covers(const Rect& outer, const Rect& inner) {
  return !inner.Empty() && outer.left <= inner.left && outer.top <= inner.top &&
         outer.right >= inner.right && outer.bottom >= inner.bottom;
}

// The monitor the window overlaps most (the first of equals); the overlay's when no
// monitor is listed; nothing when it overlaps none.
std::optional<Rect> MonitorOf(const Rect& window, const DeskState& desk) {
  if (desk.monitors.empty())
    return Overlap(window, desk.overlayMonitor) > 0 ? std::optional<Rect>(desk.overlayMonitor)
                                                    : std::nullopt;
  std::optional<Rect> best;
  int64_t most = 0;
  // A strict > keeps the first of equal overlaps. A window that overlaps no monitor gives nothing,
  // which is never busy.
  for (const Rect& m : desk.monitors)
    if (const int64_t o = Overlap(window, m); o > most) {
      most = o;
      best = m;
    }
  return best;
}

}  // namespace

bool UserBusy(const DeskState& desk) {
  if (desk.locked || desk.displayOff) return true;
  if (!desk.active || desk.active->ours || desk.active->desktopShell) return false;
  const ActiveWindow& a = *desk.active;
  const std::optional<Rect> monitor = MonitorOf(a.rect, desk);
  // Monitors are compared by rectangle, so overlayMonitor must equal its entry in the list
  // exactly.
  if (!monitor || !(*monitor == desk.overlayMonitor)) return false;
  return a.fullScreen || Covers(a.rect, *monitor);
}

}  // namespace wintrel::rules
