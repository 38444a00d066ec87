// Which part of a desktop of several monitors the window model treats as its work area.
// The model has one screen (the X screen) and one work area: the monitor nearest to the
// overlay (the primary one at the start), less what the window manager reserves there
// (panels, docks). Plain C++: no window-system header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::x11 {

using ws::Rect;

struct Monitor {
  Rect rect;  // screen coordinates
  bool primary = false;
};

// The rectangles of a property made of x, y, width, height quadruples (32-bit values, as
// the window manager's work-area properties are); an incomplete last quadruple and empty
// rectangles are left out, so indices follow the complete quadruples only when all are valid.
std::vector<Rect> RectsFromQuads(std::span<const uint32_t> values);

// The work area of desktop `current` out of a property that holds one quadruple per desktop;
// desktop 0's when `current` has none; nothing when there is no complete quadruple.
std::optional<Rect> DesktopWorkArea(std::span<const uint32_t> values, uint32_t current);

// The monitor nearest to `near`: the one it overlaps most, else the one it is closest to.
// Without `near` (or with an empty one) the primary monitor, else the first. Nothing
// without monitors.
std::optional<size_t> NearestMonitor(std::span<const Monitor> monitors, std::optional<Rect> near);

// The model's work area, within `screen`: the monitor nearest to `near` (the whole screen
// when no monitor is known or none lies on the screen), cut down to the window manager's
// area for it: of `managerAreas` (one per monitor, or one for the whole desktop) the one
// overlapping that monitor most. The monitor whole when no area overlaps it.
Rect ModelWorkArea(std::span<const Monitor> monitors, const Rect& screen, std::optional<Rect> near,
                   std::span<const Rect> managerAreas);

}  // namespace wintrel::x11
