// The model's work area on a desktop of several monitors: the monitor nearest to the
// overlay, cut down to the window manager's area there; and the work-area properties read.
#include "platform/x11/work_area.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace wintrel::ws {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace wintrel::ws

namespace wintrel::x11 {
namespace {

// Two monitors side by side, the primary one on the right, and a smaller one below left.
const Rect kScreen{0, 0, 3840, 1800};
const std::vector<Monitor> kMonitors = {
    {{0, 0, 1920, 1080}, false},
    {{1920, 0, 3840, 1080}, true},
    {{0, 1080, 1280, 1800}, false},
};

struct Case {
  std::string what;
  std::vector<Monitor> monitors;
  Rect screen;
  std::optional<Rect> near;
  std::vector<Rect> areas;
  Rect expected;
};

TEST(WorkArea, TheMonitorNearestTheOverlayLessWhatTheManagerReserves) {
  const std::vector<Case> cases = {
      {"at the start: the primary, the whole desktop's area cut to it",
       kMonitors,
       kScreen,
       std::nullopt,
       {{0, 30, 3840, 1800}},
       {1920, 30, 3840, 1080}},
      {"no primary: the first",
       {{{0, 0, 800, 600}}, {{800, 0, 1600, 600}}},
       {0, 0, 1600, 600},
       std::nullopt,
       {},
       {0, 0, 800, 600}},
      {"per-monitor areas: the one on the chosen monitor",
       kMonitors,
       kScreen,
       Rect{100, 100, 500, 500},
       {{1920, 0, 3840, 1040}, {0, 0, 1920, 1050}, {0, 1080, 1280, 1770}},
       {0, 0, 1920, 1050}},
      {"an overlay across two monitors: the one it covers most",
       kMonitors,
       kScreen,
       Rect{1800, 0, 3700, 1080},
       {},
       {1920, 0, 3840, 1080}},
      {"an overlay on no monitor (one was removed): the closest",
       kMonitors,
       kScreen,
       Rect{1400, 1300, 1900, 1700},
       {},
       {0, 1080, 1280, 1800}},
      {"no monitor known: the screen and the manager's area",
       {},
       {0, 0, 1024, 768},
       std::nullopt,
       {{0, 0, 1024, 740}},
       {0, 0, 1024, 740}},
      {"a manager's area off the monitor: the monitor whole",
       kMonitors,
       kScreen,
       std::nullopt,
       {{0, 0, 1920, 1080}},
       {1920, 0, 3840, 1080}},
      {"monitors lagging behind a shrunk screen: cut to it, those off it ignored",
       {{{0, 0, 1920, 1080}, false}, {{1920, 0, 3840, 1080}, true}},
       {0, 0, 1600, 900},
       std::nullopt,
       {{0, 0, 3840, 1080}},
       {0, 0, 1600, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ModelWorkArea(c.monitors, c.screen, c.near, c.areas), c.expected);
  }
}

TEST(WorkArea, NearestMonitorPrefersOverlapThenDistance) {
  EXPECT_FALSE(NearestMonitor({}, Rect{0, 0, 10, 10}));
  EXPECT_EQ(NearestMonitor(kMonitors, std::nullopt), 1u);
  EXPECT_EQ(NearestMonitor(kMonitors, Rect{}), 1u);  // an empty overlay says nothing
  EXPECT_EQ(NearestMonitor(kMonitors, Rect{0, 1000, 1000, 1800}), 2u);
  EXPECT_EQ(NearestMonitor(kMonitors, Rect{-500, -500, -100, -100}), 0u);
  EXPECT_EQ(NearestMonitor(kMonitors, Rect{4000, 500, 4100, 600}), 1u);
}

TEST(WorkArea, PropertiesOfQuadruplesAreReadPerDesktop) {
  const std::vector<uint32_t> two = {0, 0, 1920, 1040, 0, 30, 1920, 1050};
  EXPECT_EQ(DesktopWorkArea(two, 1), (Rect{0, 30, 1920, 1080}));
  EXPECT_EQ(DesktopWorkArea(two, 0), (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(DesktopWorkArea(two, 7), (Rect{0, 0, 1920, 1040}));  // no such desktop
  EXPECT_FALSE(DesktopWorkArea(std::vector<uint32_t>{0, 0, 1920}, 0));
  const std::vector<uint32_t> negative = {0xFFFFFFF6u, 20, 100, 50};
  EXPECT_EQ(DesktopWorkArea(negative, 0), (Rect{-10, 20, 90, 70}));
  const std::vector<uint32_t> quads = {0, 0, 0, 10, 5, 5, 10, 10, 1, 2, 3};
  EXPECT_EQ(RectsFromQuads(quads), (std::vector<Rect>{{5, 5, 15, 15}}));
}

TEST(WorkArea, TiesGoToTheFirstListedAndOnlyTheListedCount) {
  // Two monitors side by side; the overlay on both halves alike, or equally far from both.
  const std::vector<Monitor> two = {{{0, 0, 100, 100}, false}, {{100, 0, 200, 100}, false}};
  EXPECT_EQ(NearestMonitor(two, Rect{50, 0, 150, 100}), 0u) << "the same overlap";
  EXPECT_EQ(NearestMonitor(two, Rect{90, 200, 110, 210}), 0u) << "the same gap, below both";
  // Equally far: one monitor straight above the overlay, one straight to its left, listed
  // either way round.
  const Monitor above{{100, 0, 110, 50}, false}, left{{0, 100, 50, 110}, false};
  const Rect overlay{100, 100, 110, 110};
  EXPECT_EQ(NearestMonitor(std::vector<Monitor>{above, left}, overlay), 0u);
  EXPECT_EQ(NearestMonitor(std::vector<Monitor>{left, above}, overlay), 0u);
  // A monitor past the end of those passed is none of them.
  const std::vector<Monitor> three = {
      {{0, 0, 100, 100}, false}, {{100, 0, 200, 100}, false}, {{500, 500, 600, 600}, false}};
  EXPECT_EQ(NearestMonitor(std::span(three).first(2), Rect{550, 550, 560, 560}), 1u);
  // Two manager areas that cut the monitor alike: the first.
  EXPECT_EQ(ModelWorkArea(two, {0, 0, 200, 100}, Rect{10, 10, 20, 20},
                          std::vector<Rect>{{0, 0, 100, 50}, {0, 50, 100, 100}}),
            (Rect{0, 0, 100, 50}));
  // An area that meets the monitor in one pixel only is still the area there.
  EXPECT_EQ(ModelWorkArea(two, {0, 0, 200, 100}, Rect{10, 10, 20, 20},
                          std::vector<Rect>{{99, 99, 150, 150}}),
            (Rect{99, 99, 100, 100}));
}

TEST(WorkArea, QuadruplesAreReadToTheLastCompleteOne) {
  const std::vector<uint32_t> two = {0, 0, 1920, 1040, 0, 30, 1920, 1050};
  EXPECT_EQ(RectsFromQuads(two), (std::vector<Rect>{{0, 0, 1920, 1040}, {0, 30, 1920, 1080}}));
  EXPECT_EQ(RectsFromQuads(std::span(two).first(4)), (std::vector<Rect>{{0, 0, 1920, 1040}}));
  EXPECT_TRUE(RectsFromQuads(std::span(two).first(3)).empty());
  // Desktop 2 of two is none: desktop 0's (not what lies beyond the two).
  const std::vector<uint32_t> three = {0, 0, 1920, 1040, 0, 30, 1920, 1050, 5, 5, 5, 5};
  EXPECT_EQ(DesktopWorkArea(std::span(three).first(8), 2), (Rect{0, 0, 1920, 1040}));
  // Sizes beyond what a rectangle holds end at its limit.
  const std::vector<uint32_t> huge = {10, 0xFFFFFFF0u, 0xFFFFFFFFu, 5};
  EXPECT_EQ(RectsFromQuads(huge), (std::vector<Rect>{{10, -16, INT32_MAX, -11}}));
}

}  // namespace
}  // namespace wintrel::x11
