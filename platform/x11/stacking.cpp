#include "platform/x11/stacking.h"

#include <algorithm>
#include <optional>

namespace wintrel::x11 {

StackPlace OverlayPlace(std::span<const StackEntry> bottomToTop, uint64_t overlay,
                        const ws::Rect& where, bool underOwn) {
  const auto overlaps = [&](const ws::Rect& r) {
    return std::max(r.left, where.left) < std::min(r.right, where.right) &&
           std::max(r.top, where.top) < std::min(r.bottom, where.bottom);
  };
  std::optional<size_t> at, topManaged;
  for (size_t i = 0; i < bottomToTop.size(); ++i) {
    const StackEntry& e = bottomToTop[i];
    if (e.window == overlay && e.kind == StackKind::kOverlay) at = i;
    if (e.kind == StackKind::kManaged && overlaps(e.rect)) topManaged = i;
  }
  const uint64_t target = topManaged ? bottomToTop[*topManaged].window : 0;
  if (!at) return {true, target};
  if (topManaged && *topManaged > *at) return {true, target};
  // The program's own window between the topmost ordinary one and the overlay: the overlay
  // goes down to just above the ordinary one, under it.
  for (size_t i = topManaged ? *topManaged + 1 : 0; underOwn && i < *at; ++i)
    if (bottomToTop[i].kind == StackKind::kOwn) return {true, target};
  return {false, 0};
}

}  // namespace wintrel::x11
