#include "platform/x11/work_area.h"

#include <algorithm>

namespace wintrel::x11 {
namespace {

Rect Intersect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return r.Empty() ? Rect{} : r;
}

int64_t Area(const Rect& r) { return r.Empty() ? 0 : int64_t{r.Width()} * r.Height(); }

// The squared gap between two rectangles (0 when they touch or overlap).
int64_t Gap(const Rect& a, const Rect& b) {
  const int64_t dx = std::max({int64_t{0}, int64_t{a.left} - b.right, int64_t{b.left} - a.right});
  const int64_t dy = std::max({int64_t{0}, int64_t{a.top} - b.bottom, int64_t{b.top} - a.bottom});
  return dx * dx + dy * dy;
}

Rect FromQuad(const uint32_t* v) {
  // Positions may be negative on some set-ups; sizes are never.
  const int64_t x = static_cast<int32_t>(v[0]), y = static_cast<int32_t>(v[1]);
  const int64_t w = std::min<int64_t>(v[2], INT32_MAX), h = std::min<int64_t>(v[3], INT32_MAX);
  const auto clamp = [](int64_t n) {
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
  };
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

Rect ModelWorkArea(std::span<const Monitor> monitors, const Rect& screen, std::optional<Rect> near,
                   std::span<const Rect> managerAreas) {
  // Monitors as far as they lie on the screen (they may lag behind a resize).
  std::vector<Monitor> onScreen;
  for (const Monitor& m : monitors)
    if (const Rect r = Intersect(m.rect, screen); !r.Empty()) onScreen.push_back({r, m.primary});
  const auto index = NearestMonitor(onScreen, near);
  const Rect monitor = index ? onScreen[*index].rect : screen;
  Rect best;
  int64_t bestOverlap = 0;
  for (const Rect& a : managerAreas) {
    const Rect part = Intersect(a, monitor);
    if (Area(part) > bestOverlap) {
      best = part;
      bestOverlap = Area(part);
    }
  }
  return bestOverlap > 0 ? best : monitor;
}

}  // namespace wintrel::x11
