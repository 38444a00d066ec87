#include "platform/x11/pieces.h"

#include <algorithm>
#include <cstdint>

namespace wintrel::x11 {
namespace {

int64_t Area(const ws::Rect& r) { return r.Empty() ? 0 : int64_t{r.Width()} * r.Height(); }

}  // namespace

void MergePieces(std::vector<ws::Rect>& pieces) {
  // Each piece joins the gathered rectangles, kept at the front of the same vector (there
  // are never more of them than pieces read): while it can be merged with one of them, it
  // takes that one's place as their bounding box and is tried against all again. No two
  // gathered rectangles can be merged, so none can be after the last piece either.
  size_t gathered = 0;
  for (size_t next = 0; next < pieces.size(); ++next) {
    ws::Rect r = pieces[next];
    if (r.Empty()) continue;
    for (size_t i = 0; i < gathered;) {
      const ws::Rect& a = pieces[i];
      const ws::Rect box{std::min(a.left, r.left), std::min(a.top, r.top),
                         std::max(a.right, r.right), std::max(a.bottom, r.bottom)};
      const ws::Rect both{std::max(a.left, r.left), std::max(a.top, r.top),
                          std::min(a.right, r.right), std::min(a.bottom, r.bottom)};
      const int64_t covered = Area(a) + Area(r) - Area(both);
      if (4 * (Area(box) - covered) > Area(a) + Area(r)) {
        ++i;
        continue;
      }
      r = box;
      pieces[i] = pieces[--gathered];
      i = 0;
    }
    pieces[gathered++] = r;
  }
  pieces.resize(gathered);
}

}  // namespace wintrel::x11
