// The overlay's place among the screen's top-level windows: above every ordinary window it
// overlaps, below the override-redirect windows other programs show over everything and
// below its own boxes, never moved down past an ordinary window (so that it fights no
// window that keeps itself at the bottom).
#include "platform/x11/stacking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wintrel::x11 {
namespace {

using K = StackKind;

// The overlay's window id; OverlayPlace finds the overlay's entry in the list by it.
constexpr uint64_t kOverlayWindow = 100;
const ws::Rect kWorkArea{0, 0, 1920, 1050};
// The panel starts where the work area ends, at row 1050, so the two share no pixel; the case of a
// panel reaching up to row 1000 overlaps it by 50 rows.
const ws::Rect kPanel{0, 1050, 1920, 1080};  // below the work area

// A window of `kind`; by default somewhere in the work area.
StackEntry E(uint64_t window, StackKind kind, ws::Rect rect = {300, 200, 900, 700}) {
  // The default rectangle lies inside the work area, so an entry counts as overlapping it unless
  // another rectangle is given.
  return {window, kind, rect};
}
const StackEntry kOverlay = E(kOverlayWindow, K::kOverlay, kWorkArea);

// In the expectations `above` is a window id: the overlay is to go directly above that window. A
// value of 0 means the bottom of the stack, or nothing to do when `needed` is false.
struct Case {
  std::string what;
  std::vector<StackEntry> bottomToTop;
  StackPlace expected;
};

// Only managed entries that meet the work area count as ordinary windows. Hidden entries count for
// nothing, and unmanaged windows above the overlay never call for a move on their own. An overlay
// entry that is hidden or missing is placed as if not yet shown.
TEST(Stacking, TheOverlayGoesDirectlyAboveTheTopmostOrdinaryWindowOnlyWhenOneIsAboveIt) {
  const std::vector<Case> cases = {
      {"an ordinary window raised over the overlay: the overlay goes directly above it",
       {E(1, K::kManaged), kOverlay, E(2, K::kManaged)},
       {true, 2}},
      {"under a locker mapped before: the overlay goes above the ordinary window, not above "
       "the locker",
       {E(1, K::kManaged), kOverlay, E(2, K::kManaged), E(3, K::kUnmanaged)},
       {true, 2}},
      {"above every ordinary window, below a tooltip and a menu: where it belongs",
       {E(1, K::kManaged), kOverlay, E(3, K::kUnmanaged), E(4, K::kUnmanaged)},
       {false, 0}},
      {"a panel beside the work area above it does not count",
       {E(1, K::kManaged), kOverlay, E(2, K::kManaged, kPanel)},
       {false, 0}},
      {"above a panel that keeps its box below it: down under the box, above the window",
       {E(1, K::kManaged), E(5, K::kOwn), E(2, K::kManaged, kPanel), kOverlay},
       {true, 1}},
      {"a panel that reaches into the work area counts",
       {E(1, K::kManaged), kOverlay, E(2, K::kManaged, {800, 1000, 1100, 1060})},
       {true, 2}},
      {"hidden windows above it do not count",
       {E(1, K::kManaged), kOverlay, E(2, K::kHidden)},
       {false, 0}},
      {"its own box above it stays there",
       {E(1, K::kManaged), kOverlay, E(5, K::kOwn)},
       {false, 0}},
      {"its own box below the topmost ordinary window is no target",
       {kOverlay, E(1, K::kManaged), E(5, K::kOwn)},
       {true, 1}},
      {"its own box under it, above every ordinary window: it goes down under the box",
       {E(1, K::kManaged), E(3, K::kUnmanaged), E(5, K::kOwn), kOverlay},
       {true, 1}},
      {"its own box under it and under an ordinary window: no lower than that window",
       {E(5, K::kOwn), E(1, K::kManaged), kOverlay},
       {false, 0}},
      {"its own box under it, no ordinary window: down to the bottom",
       {E(7, K::kUnmanaged), E(5, K::kOwn), kOverlay},
       {true, 0}},
      {"a window that keeps itself at the bottom went below it: it does not go down again",
       {E(7, K::kUnmanaged), kOverlay},
       {false, 0}},
      {"nothing ordinary at all: it stays where it is",
       {kOverlay, E(7, K::kUnmanaged)},
       {false, 0}},
      {"not shown yet: directly above the topmost ordinary window, below the locker",
       {E(1, K::kManaged), E(2, K::kManaged), E(3, K::kUnmanaged)},
       {true, 2}},
      {"not shown yet, no ordinary window: at the bottom", {E(3, K::kUnmanaged)}, {true, 0}},
      {"not shown yet, mapped and hidden again (its entry hidden): as not shown",
       {E(kOverlayWindow, K::kHidden, kWorkArea), E(1, K::kManaged)},
       {true, 1}},
      {"an empty list (the root's children could not be read): at the bottom", {}, {true, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StackPlace got = OverlayPlace(c.bottomToTop, kOverlayWindow, kWorkArea);
    // `above` is compared even when no move is needed, so OverlayPlace must report 0 then.
    EXPECT_EQ(got.needed, c.expected.needed);
    EXPECT_EQ(got.above, c.expected.above);
  }
  // Told to leave its own boxes below it, it stays above them.
  const std::vector<StackEntry> box = {E(1, K::kManaged), E(5, K::kOwn), kOverlay};
  // With its own box between window 1 and itself, the default moves the overlay down under the
  // box. Passing false as the fourth argument leaves boxes below it, so the overlay, already above
  // every ordinary window, stays where it is.
  EXPECT_TRUE(OverlayPlace(box, kOverlayWindow, kWorkArea).needed);
  EXPECT_FALSE(OverlayPlace(box, kOverlayWindow, kWorkArea, false).needed);
}

}  // namespace
}  // namespace wintrel::x11
