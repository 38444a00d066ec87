// Which part of a desktop of several monitors the window model treats as its work area.
// The model has one screen (the X screen) and one work area: the monitor nearest to the
// overlay (the primary one at the start), less what the window manager reserves there
// (panels, docks). Plain C++: no window-system header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::x11 {

using ws::Rect;

struct Monitor {
  Rect rect;  // screen coordinates
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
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

// What a panel or dock reserves along the screen's edges (_NET_WM_STRUT_PARTIAL, or the
// older _NET_WM_STRUT): a band along each edge, as deep as given, over the span given
// (inclusive ends, screen coordinates). An edge of depth 0 reserves nothing.
struct Strut {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  int32_t leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
  int32_t topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
};

// The strut of a property's 32-bit values: 12 of them (partial), or 4 (each edge whole);
// nothing for any other count. Depths and spans are read as signed and kept within the
// screen: a negative one counts as 0.
std::optional<Strut> StrutFromValues(std::span<const uint32_t> values, const Rect& screen);

// `monitor` less the bands of `struts` that reach into it: each band cuts the monitor back
// from the edge it lies along. The monitor whole when the struts would leave nothing of it.
Rect MonitorLessStruts(const Rect& monitor, const Rect& screen, std::span<const Strut> struts);

// The model's work area, within `screen`: the monitor nearest to `near` (the whole screen
// when no monitor is known or none lies on the screen), cut down to the window manager's
// area for it: of `managerAreas` (one per monitor, or one for the whole desktop) the one
// overlapping that monitor most. Where the manager publishes no area (i3, awesome, or no
// manager at all), the monitor less the `struts` of the panels on it. The monitor whole
// when no area overlaps it.
Rect ModelWorkArea(std::span<const Monitor> monitors, const Rect& screen, std::optional<Rect> near,
                   std::span<const Rect> managerAreas, std::span<const Strut> struts = {});

// The desktop's integer scale (HiDPI): GDK_SCALE's value when it is a whole number from 1
// to 8 (as the toolkits take it); else the X resources' Xft.dpi divided by 96, rounded
// down (192: 2; 144: 1), within 1 to 8; else 1. `resources` is the RESOURCE_MANAGER text.
int32_t DesktopScale(std::optional<std::string_view> gdkScale, std::string_view resources);

// The model's screen on a desktop of several monitors. As on Windows, the program's screen
// (its width and height) is the primary monitor's, with the primary monitor's top-left
// corner at (0, 0); the overlay covers that monitor's work area, and flakes fall over the
// whole of it. `origin` is where that corner lies on the X screen: model coordinates plus
// it are screen coordinates.
struct ModelDesk {
  ws::Point origin;
  int32_t width = 0, height = 0;
  Rect workArea;  // model coordinates, within (0, 0, width, height)
  Rect monitor;   // that monitor on the X screen
  int32_t scale = 1;
  friend bool operator==(const ModelDesk&, const ModelDesk&) = default;
};

// The primary monitor (else the first) as far as it lies on `screen`; the screen itself
// when no monitor does (none known, none lit, or one of zero size). Its work area as in
// ModelWorkArea. On a desktop scaled by an integer `scale` (HiDPI) the model runs at
// logical pixels, as a program that does not declare itself DPI-aware does on Windows:
// its screen is the monitor's size divided by `scale`, its work area that of the monitor's
// taken inwards to whole logical pixels; model coordinates times `scale` plus `origin` are
// screen coordinates.
ModelDesk ModelDeskOf(std::span<const Monitor> monitors, const Rect& screen,
                      std::span<const Rect> managerAreas, std::span<const Strut> struts = {},
                      int32_t scale = 1);

}  // namespace wintrel::x11
