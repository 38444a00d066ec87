/*
 * Keeps, per row, sorted runs of pixels that count, updates them from one rectangle of a frame at
 * a time, and hands them out as banded rectangles. Reset sizes the rows and empties them. Each
 * Update expects pixels laid out at the size given to Reset.
 */
#include "platform/rules/pixel_runs.h"

#include <algorithm>

namespace wintrel::rules {

// Negative sizes become 0.
void PixelRuns::Reset(int32_t width, int32_t height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  rows_.assign(static_cast<size_t>(height_), {});
}

bool PixelRuns::Update(const uint32_t* pixels, int32_t stride, const ws::Rect& rect,
                       PixelTest test) {
  // The rectangle is clipped to the window. One that is empty or lies outside changes nothing and
  // returns false.
  const int32_t l = std::max(0, rect.left), r = std::min(width_, rect.right);
  const int32_t t = std::max(0, rect.top), b = std::min(height_, rect.bottom);
  if (l >= r || t >= b) return false;
  const uint32_t mask = test.mask, key = test.key & test.mask;
  bool changed = false;
  for (int32_t y = t; y < b; ++y) {
    std::vector<Run>& row = rows_[static_cast<size_t>(y)];
    scratch_.clear();
    // Runs that touch are joined: a kept run ending at l and a scanned run starting at l become
    // one.
    const auto add = [&](int32_t a, int32_t e) {
      if (!scratch_.empty() && scratch_.back().right == a)
        scratch_.back().right = e;
      else
        scratch_.push_back({a, e});
    };
    // The parts of the old runs left of the rectangle, then the rescanned pixels, then
    // the parts right of it (a run that began before the rectangle may reach past it).
    size_t i = 0;
    for (; i < row.size() && row[i].left < l; ++i) add(row[i].left, std::min(row[i].right, l));
    const uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = l; x < r;) {
      while (x < r && (p[x] & mask) == key) ++x;
      if (x == r) break;
      const int32_t start = x;
      while (x < r && (p[x] & mask) != key) ++x;
      add(start, x);
    }
    // Take a run [2,20) and a rectangle spanning [5,10). Its part [2,5) was added above, and its
    // part [10,20) is added here.
    if (i > 0 && row[i - 1].right > r) add(r, row[i - 1].right);
    for (; i < row.size(); ++i)
      if (row[i].right > r) add(std::max(row[i].left, r), row[i].right);
    // A row is swapped only when it differs, so Update reports a change only when the runs
    // changed.
    if (scratch_ != row) {
      row.swap(scratch_);
      changed = true;
    }
  }
  return changed;
}

void PixelRuns::Rectangles(std::vector<RunRect>& out) const {
  out.clear();
  // Consecutive equal rows form one band. Rows 0 to 3, each with the run [2,5), give one rectangle
  // at x=2, y=0 with width 3 and height 4.
  for (int32_t y = 0; y < height_;) {
    const std::vector<Run>& row = rows_[static_cast<size_t>(y)];
    int32_t end = y + 1;
    while (end < height_ && rows_[static_cast<size_t>(end)] == row) ++end;
    for (const Run& run : row) out.push_back({run.left, y, run.right - run.left, end - y});
    y = end;
  }
}

}  // namespace wintrel::rules
