// The pieces of a window that a paint changed, gathered into fewer, larger rectangles
// before they are composed and sent. The window model hands out disjoint pieces, so a
// flake that moved by two rows comes as its old rectangle and a two-row sliver; each
// piece sent is one request, and the X server clips every request against the window's
// whole shape, so a few more pixels in fewer requests cost it much less. Plain C++: no
// window-system header.
#pragma once
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::x11 {

// Replaces pairs of rectangles by their bounding box while the box adds no more than a
// quarter of the two areas' pixels that neither covers, until no pair qualifies. Empty
// rectangles are dropped. Every pixel of the input stays covered.
void MergePieces(std::vector<ws::Rect>& pieces);

}  // namespace wintrel::x11
