/*
 * Works out, from property values and monitor geometry passed in, where the window model's screen
 * and work area lie on the X screen. Raw 32-bit property arrays become rectangles and struts;
 * NearestMonitor picks a monitor, ModelWorkArea cuts it to the manager's area or to what the
 * struts leave, and ModelDeskOf turns that into the model's logical-pixel desk for an integer
 * scale such as DesktopScale derives. Every function is pure over its arguments, so the caller
 * reads the properties and feeds them in.
 */
#include "platform/x11/work_area.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace wintrel::x11 {
namespace {

Rect Intersect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Disjoint rectangles collapse to the default empty Rect, so callers can test Empty() or take
  // Area() whichever way the bounds crossed.
  return r.Empty() ? Rect{} : r;
}

// Widened to 64 bits, since width times height can overflow int32.
int64_t Area(const Rect& r) { return r.Empty() ? 0 : int64_t{r.Width()} * r.Height(); }

// The squared gap between two rectangles (0 when they touch or overlap).
int64_t Gap(const Rect& a, const Rect& b) {
  // Per axis at most one difference is positive: a.right 100 and b.left 130 give dx 30, and with
  // overlapping rows the result is 900.
  const int64_t dx = std::max({int64_t{0}, int64_t{a.left} - b.right, int64_t{b.left} - a.right});
  const int64_t dy = std::max({int64_t{0}, int64_t{a.top} - b.bottom, int64_t{b.top} - a.bottom});
  return dx * dx + dy * dy;
}

Rect FromQuad(const uint32_t* v) {
  // Positions may be negative on some set-ups; sizes are never: a size with its top bit
  // set is garbage (a negative one written as a CARDINAL) and leaves the rectangle empty.
  const int64_t x = static_cast<int32_t>(v[0]), y = static_cast<int32_t>(v[1]);
  // Read as signed, a value with the top bit set is negative and clamps to 0: 0xFFFFFFF6 gives
  // width 0, not about four billion.
  const int64_t w = std::max(0, static_cast<int32_t>(v[2]));
  const int64_t h = std::max(0, static_cast<int32_t>(v[3]));
  const auto clamp = [](int64_t n) {
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
  };
  // The far edges are summed in 64 bits and clamped, so a large position plus size saturates at
  // INT32_MAX instead of wrapping.
  return {clamp(x), clamp(y), clamp(x + w), clamp(y + h)};
}

}  // namespace

std::vector<Rect> RectsFromQuads(std::span<const uint32_t> values) {
  std::vector<Rect> out;
  for (size_t i = 0; i + 4 <= values.size(); i += 4)
    if (const Rect r = FromQuad(values.data() + i); !r.Empty()) out.push_back(r);
  return out;
}

std::optional<Rect> DesktopWorkArea(std::span<const uint32_t> values, uint32_t current) {
  const size_t desktops = values.size() / 4;
  if (desktops == 0) return std::nullopt;
  // A current desktop beyond the property's count falls back to desktop 0; the rectangle returned
  // may still be empty.
  const size_t d = current < desktops ? current : 0;
  return FromQuad(values.data() + d * 4);
}

std::optional<size_t> NearestMonitor(std::span<const Monitor> monitors, std::optional<Rect> near) {
  if (monitors.empty()) return std::nullopt;
  if (!near || near->Empty()) {
    for (size_t i = 0; i < monitors.size(); ++i)
      if (monitors[i].primary) return i;
    return 0;
  }
  size_t best = 0;
  // bestOverlap starts at -1 so the first monitor is always taken; a later one without overlap
  // replaces it only while no overlap has been found and it is strictly closer, so ties keep the
  // earlier monitor.
  int64_t bestOverlap = -1, bestGap = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t overlap = Area(Intersect(monitors[i].rect, *near));
    const int64_t gap = Gap(monitors[i].rect, *near);
    if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap)) {
      best = i;
      bestOverlap = overlap;
      bestGap = gap;
    }
  }
  return best;
}

std::optional<Strut> StrutFromValues(std::span<const uint32_t> values, const Rect& screen) {
  if (values.size() != 12 && values.size() != 4) return std::nullopt;
  const auto at = [&](size_t i, int32_t limit) {
    // std::max keeps the upper bound at least 0, so a zero-sized screen (limit -1) still gives
    // std::clamp an ordered range.
    return std::clamp(static_cast<int32_t>(values[i]), 0, std::max(0, limit));
  };
  const int32_t w = screen.Width(), h = screen.Height();
  Strut s;
  s.left = at(0, w);
  s.right = at(1, w);
  s.top = at(2, h);
  s.bottom = at(3, h);
  if (values.size() == 4) {
    // The four-value form has no spans, so each band runs along its whole edge, to the last row or
    // column.
    s.leftEndY = s.rightEndY = h - 1;
    s.topEndX = s.bottomEndX = w - 1;
    return s;
  }
  s.leftStartY = at(4, h - 1);
  s.leftEndY = at(5, h - 1);
  s.rightStartY = at(6, h - 1);
  s.rightEndY = at(7, h - 1);
  s.topStartX = at(8, w - 1);
  s.topEndX = at(9, w - 1);
  s.bottomStartX = at(10, w - 1);
  s.bottomEndX = at(11, w - 1);
  return s;
}

Rect MonitorLessStruts(const Rect& monitor, const Rect& screen, std::span<const Strut> struts) {
  Rect r = monitor;
  const int32_t x0 = screen.left, y0 = screen.top, x1 = screen.right, y1 = screen.bottom;
  // Each band in screen coordinates; an empty one (depth 0, or a span that ends before it
  // starts) reaches nothing.
  const auto reaches = [&](const Rect& band) { return !Intersect(band, monitor).Empty(); };
  // Bands are half-open screen rectangles (the + 1 closes the inclusive ends); only those
  // overlapping the monitor move its edge, and the deepest cut wins. A right strut of 40 on a
  // 1920-wide screen at 0 takes a monitor's right from 1920 to 1880.
  for (const Strut& s : struts) {
    if (reaches({x0, y0 + s.leftStartY, x0 + s.left, y0 + s.leftEndY + 1}))
      r.left = std::max(r.left, x0 + s.left);
    if (reaches({x1 - s.right, y0 + s.rightStartY, x1, y0 + s.rightEndY + 1}))
      r.right = std::min(r.right, x1 - s.right);
    if (reaches({x0 + s.topStartX, y0, x0 + s.topEndX + 1, y0 + s.top}))
      r.top = std::max(r.top, y0 + s.top);
    if (reaches({x0 + s.bottomStartX, y1 - s.bottom, x0 + s.bottomEndX + 1, y1}))
      r.bottom = std::min(r.bottom, y1 - s.bottom);
  }
  // Struts covering the whole monitor would leave the model no work area, so the monitor stays
  // whole.
  return r.Empty() ? monitor : r;
}

Rect ModelWorkArea(std::span<const Monitor> monitors, const Rect& screen, std::optional<Rect> near,
                   std::span<const Rect> managerAreas, std::span<const Strut> struts) {
  // Monitors as far as they lie on the screen (they may lag behind a resize).
  std::vector<Monitor> onScreen;
  // Clipped to the screen and with empty ones dropped, no monitor outside the screen can be
  // chosen.
  for (const Monitor& m : monitors)
    if (const Rect r = Intersect(m.rect, screen); !r.Empty()) onScreen.push_back({r, m.primary});
  const auto index = NearestMonitor(onScreen, near);
  const Rect monitor = index ? onScreen[*index].rect : screen;
  Rect best;
  int64_t bestOverlap = 0;
  // Each area is clipped to the monitor and the largest part wins; a tie keeps the earlier.
  for (const Rect& a : managerAreas) {
    const Rect part = Intersect(a, monitor);
    if (Area(part) > bestOverlap) {
      best = part;
      bestOverlap = Area(part);
    }
  }
  if (bestOverlap > 0) return best;
  // Struts count only when the manager publishes no area at all; areas that all miss the monitor
  // leave it whole.
  return managerAreas.empty() ? MonitorLessStruts(monitor, screen, struts) : monitor;
}

int32_t DesktopScale(std::optional<std::string_view> gdkScale, std::string_view resources) {
  // A whole number from 1 to 8, nothing else.
  const auto whole = [](std::string_view v) -> std::optional<int32_t> {
    // One character only: "2" counts, "2.0" or "10" do not, and the lookup falls through to
    // Xft.dpi.
    if (v.empty() || v.size() > 1) return std::nullopt;
    if (v[0] < '1' || v[0] > '8') return std::nullopt;
    return v[0] - '0';
  };
  if (gdkScale)
    if (const auto s = whole(*gdkScale)) return *s;
  for (size_t at = 0; at < resources.size();) {
    // The first line named Xft.dpi, trailing blanks trimmed, decides; lines without a colon are
    // skipped.
    size_t end = resources.find('\n', at);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name != "Xft.dpi") continue;
    const std::string value(line.substr(colon + 1));
    char* stop = nullptr;
    const double dpi = std::strtod(value.c_str(), &stop);
    // An unreadable, non-positive, NaN or huge value gives 1; otherwise the quotient rounds down,
    // 288 giving 3.
    if (stop == value.c_str() || !(dpi > 0) || dpi > 96.0 * 64) return 1;
    return std::clamp(static_cast<int32_t>(dpi / 96.0), 1, 8);
  }
  return 1;
}

ModelDesk ModelDeskOf(std::span<const Monitor> monitors, const Rect& screen,
                      std::span<const Rect> managerAreas, std::span<const Strut> struts,
                      int32_t scale) {
  std::vector<Monitor> onScreen;
  for (const Monitor& m : monitors)
    if (const Rect r = Intersect(m.rect, screen); !r.Empty()) onScreen.push_back({r, m.primary});
  // Without a reference the primary monitor (else the first) is chosen, so the desk follows it.
  const auto index = NearestMonitor(onScreen, std::nullopt);
  const Rect monitor = index ? onScreen[*index].rect : screen;
  const Rect area = ModelWorkArea(onScreen, screen, std::nullopt, managerAreas, struts);
  ModelDesk d;
  // A scale below 1 is taken as 1, keeping the divisions defined.
  const int32_t s = std::max(1, scale);
  d.origin = {monitor.left, monitor.top};
  d.monitor = monitor;
  d.scale = s;
  d.width = std::max(1, monitor.Width() / s);
  d.height = std::max(1, monitor.Height() / s);
  // Left and top round up, right and bottom down, so the area shrinks to whole logical pixels
  // inside the real one: at scale 2 a 25-pixel top panel gives top 13.
  const auto inwards = [s](int32_t v, bool up) { return up ? (v + s - 1) / s : v / s; };
  d.workArea = {inwards(area.left - monitor.left, true), inwards(area.top - monitor.top, true),
                std::min(d.width, inwards(area.right - monitor.left, false)),
                std::min(d.height, inwards(area.bottom - monitor.top, false))};
  // When rounding leaves nothing, the whole logical screen is the work area.
  if (d.workArea.Empty()) d.workArea = {0, 0, d.width, d.height};
  return d;
}

}  // namespace wintrel::x11
