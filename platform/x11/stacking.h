// Where the overlay belongs in the stack of the screen's top-level windows: above every
// ordinary window of other programs (as a topmost window is on Windows), below the
// override-redirect windows other programs show over everything (a screen locker, a
// notification, a menu or a tooltip), and below the program's own boxes. Plain C++: no
// window-system header.
#pragma once
#include <cstdint>
#include <span>

#include "platform/seam/types.h"

namespace wintrel::x11 {

enum class StackKind {
  kHidden,     // unmapped, or input-only: draws nothing
  kManaged,    // an ordinary window (a window manager's frame around one, or a plain
               // window where none runs)
  kUnmanaged,  // another program's override-redirect window, or a window manager's own
  kOverlay,    // the overlay itself
  kOwn,        // the program's own other windows (its boxes)
};

struct StackEntry {
  uint64_t window = 0;
  StackKind kind = StackKind::kHidden;
  ws::Rect rect;  // where it is on the screen (its border included)
};

struct StackPlace {
  bool needed = false;  // false: the overlay is where it belongs
  uint64_t above = 0;   // the window to stack it directly above; 0: the bottom
};

// The place of `overlay` (at `where` on the screen) in `bottomToTop`, the root's children as
// the server stacks them. Only ordinary windows it overlaps count: a panel beside the work
// area may stay above it (and the program's boxes with it, where the window manager keeps
// them below its panel). Shown, it moves only when such a window is above it, or one of
// the program's own windows below it (above the topmost such window): then directly above
// the topmost one. It never goes further down, so that it neither fights another window
// that keeps itself at the bottom nor covers a window shown over it since. Not shown yet
// (or not in the list), it belongs directly above the topmost such window, or at the
// bottom when there is none. Without `underOwn` the program's own windows below it are
// left there (for a window manager that keeps them right above its other windows).
StackPlace OverlayPlace(std::span<const StackEntry> bottomToTop, uint64_t overlay,
                        const ws::Rect& where, bool underOwn = true);

}  // namespace wintrel::x11
