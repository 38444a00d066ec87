/*
 * Decides whether the user is busy from BusyFacts: a full-screen active window on the overlay's
 * output wins over an unanswered frame. NextBusyLookUs gives the moment the frame test in UserBusy
 * would first come true.
 */
#include "platform/wayland/busy_rule.h"

#include <algorithm>

namespace wintrel::wayland {

Busy UserBusy(const BusyFacts& facts) {
  if (facts.overlayOutput)
    for (const ToplevelState& t : facts.toplevels)
      if (t.activated && t.fullScreen && !t.minimized &&
          std::find(t.outputs.begin(), t.outputs.end(), *facts.overlayOutput) != t.outputs.end())
        return Busy::kFullScreen;
  // The first comparison keeps the unsigned subtraction from wrapping when the last read came
  // before the wait began.
  if (facts.frameAwaitedSinceUs && facts.connectionReadUs >= *facts.frameAwaitedSinceUs &&
      facts.connectionReadUs - *facts.frameAwaitedSinceUs >= kUnshownAfterUs)
    return Busy::kUnshown;
  return Busy::kNo;
}

std::optional<uint64_t> NextBusyLookUs(const BusyFacts& facts) {
  if (!facts.frameAwaitedSinceUs) return std::nullopt;
  const uint64_t due = *facts.frameAwaitedSinceUs + kUnshownAfterUs;
  // Example: waiting since 1,000,000 µs gives 3,000,000; a read at 2,500,000 still waits for it.
  if (facts.connectionReadUs >= due) return std::nullopt;
  return due;
}

}  // namespace wintrel::wayland
