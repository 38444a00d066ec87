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
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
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

// Panels' struts where the window manager publishes no work area (i3, awesome): each cuts
// the monitors it reaches back from its edge.
TEST(WorkArea, WithoutTheManagersAreaTheMonitorLessTheStrutsThatReachIt) {
  const Rect screen{0, 0, 3840, 1080};
  const Rect left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080};
  const auto strut = [&](std::vector<uint32_t> v) { return *StrutFromValues(v, screen); };
  struct StrutCase {
    std::string what;
    std::vector<Strut> struts;
    Rect monitor;
    Rect expected;
  };
  const std::vector<StrutCase> cases = {
      {"i3's bar at the bottom of the left monitor",
       {strut({0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1919})},
       left,
       {0, 0, 1920, 1060}},
      {"the same bar does not reach the right monitor",
       {strut({0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1919})},
       right,
       right},
      {"awesome's bar at the top: its span is given as 0 to 0",
       {strut({0, 0, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
       left,
       {0, 21, 1920, 1080}},
      {"the older four values reserve the whole edge, on every monitor",
       {strut({0, 30, 0, 0})},
       left,
       {0, 0, 1920, 1080}},
      {"... the right edge is the screen's: on the right monitor",
       {strut({0, 30, 0, 0})},
       right,
       {1920, 0, 3810, 1080}},
      {"panels on several edges, the deepest on each counts",
       {strut({0, 0, 24, 0, 0, 0, 0, 0, 0, 3839, 0, 0}),
        strut({0, 0, 30, 0, 0, 0, 0, 0, 1920, 3839, 0, 0}),
        strut({40, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})},
       left,
       {40, 24, 1920, 1080}},
      {"a depth given negative counts as none",
       {strut({0xFFFFFFF6u, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})},
       left,
       left},
      {"struts that would leave nothing: the monitor whole",
       {strut({0, 0, 5000, 5000, 0, 0, 0, 0, 0, 3839, 0, 3839})},
       left,
       left},
      {"a span that ends before it starts reaches nothing",
       {strut({0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 1900, 100})},
       left,
       left},
  };
  for (const StrutCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MonitorLessStruts(c.monitor, screen, c.struts), c.expected);
  }
  // Only counts of 12 and 4 are struts.
  for (size_t n : {0u, 3u, 5u, 11u, 13u})
    EXPECT_FALSE(StrutFromValues(std::vector<uint32_t>(n, 10), screen)) << n;

  // The manager's own area wins over struts; without it, the struts count.
  const std::vector<Monitor> monitors = {{left, true}, {right, false}};
  const std::vector<Strut> bar = {strut({0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1919})};
  EXPECT_EQ(ModelWorkArea(monitors, screen, std::nullopt, {}, bar), (Rect{0, 0, 1920, 1060}));
  const std::vector<Rect> managers = {{0, 30, 3840, 1080}};
  EXPECT_EQ(ModelWorkArea(monitors, screen, std::nullopt, managers, bar),
            (Rect{0, 30, 1920, 1080}));
}

// The model's screen is the primary monitor, its corner at (0, 0): the spawner's width and
// height are that monitor's, and the work area is given in its coordinates.
TEST(WorkArea, TheModelsScreenIsThePrimaryMonitorWithItsCornerAtTheOrigin) {
  struct Expected {  // the model's screen; the scaled case below checks the monitor and scale
    ws::Point origin;
    int32_t width, height;
    Rect workArea;
  };
  struct DeskCase {
    std::string what;
    std::vector<Monitor> monitors;
    Rect screen;
    std::vector<Rect> areas;
    Expected expected;
  };
  const Rect two{0, 0, 3840, 1080};
  const std::vector<DeskCase> cases = {
      {"the primary on the right, a panel on top of the whole desktop",
       {{{0, 0, 1920, 1080}, false}, {{1920, 0, 3840, 1080}, true}},
       two,
       {{0, 30, 3840, 1080}},
       {{1920, 0}, 1920, 1080, {0, 30, 1920, 1080}}},
      {"the primary on the left",
       {{{0, 0, 1920, 1080}, true}, {{1920, 0, 3840, 1080}, false}},
       two,
       {},
       {{0, 0}, 1920, 1080, {0, 0, 1920, 1080}}},
      {"monitors of different sizes, the primary below",
       {{{0, 0, 1280, 720}, false}, {{0, 720, 1920, 1800}, true}},
       {0, 0, 1920, 1800},
       {{0, 720, 1920, 1760}},
       {{0, 720}, 1920, 1080, {0, 0, 1920, 1040}}},
      {"no primary: the first",
       {{{1920, 0, 3840, 1080}, false}, {{0, 0, 1920, 1080}, false}},
       two,
       {},
       {{1920, 0}, 1920, 1080, {0, 0, 1920, 1080}}},
      {"a primary of zero size counts as none",
       {{{100, 100, 100, 100}, true}, {{0, 0, 1920, 1080}, false}},
       two,
       {},
       {{0, 0}, 1920, 1080, {0, 0, 1920, 1080}}},
      {"no monitor at all: the screen",
       {},
       {0, 0, 1600, 900},
       {{0, 0, 1600, 870}},
       {{0, 0}, 1600, 900, {0, 0, 1600, 870}}},
      {"a monitor reaching past a shrunk screen: as far as it lies on it",
       {{{0, 0, 1920, 1080}, true}},
       {0, 0, 1280, 720},
       {},
       {{0, 0}, 1280, 720, {0, 0, 1280, 720}}},
  };
  for (const DeskCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ModelDesk got = ModelDeskOf(c.monitors, c.screen, c.areas);
    EXPECT_EQ(got.origin, c.expected.origin);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.workArea, c.expected.workArea);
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
  // Negative sizes written as CARDINALs are garbage: no area, so the monitor counts whole.
  const std::vector<uint32_t> garbage = {0, 40, 0xFFFFFC18u, 0xFFFFFB00u, 0, 0, 100, 0x80000000u};
  EXPECT_TRUE(RectsFromQuads(garbage).empty());
  EXPECT_TRUE(DesktopWorkArea(garbage, 0)->Empty());
  const Monitor one[] = {{{0, 0, 1280, 720}, true}};
  EXPECT_EQ(ModelWorkArea(one, {0, 0, 1280, 720}, std::nullopt, RectsFromQuads(garbage)),
            (Rect{0, 0, 1280, 720}));
}

// The desktop's scale: GDK_SCALE first, then Xft.dpi over 96 rounded down; anything else 1.
TEST(WorkArea, DesktopScaleFromGdkScaleOrXftDpi) {
  struct ScaleCase {
    std::optional<std::string_view> gdk;
    std::string_view resources;
    int32_t expected;
  };
  const ScaleCase cases[] = {
      {std::nullopt, "", 1},
      {std::nullopt, "Xft.dpi:\t96\n", 1},
      {std::nullopt, "Xcursor.size:\t48\nXft.dpi:\t192\nXft.antialias:\t1\n", 2},
      {std::nullopt, "Xft.dpi: 144", 1},  // 1.5: rounded down, as integers only
      {std::nullopt, "Xft.dpi:\t288.0\n", 3},
      {std::nullopt, "Xft.dpi:\t-192\n", 1},
      {std::nullopt, "Xft.dpi:\tlots\n", 1},
      {std::nullopt, "Xft.dpi:\t100000\n", 1},
      {std::nullopt, "Xft.dpix:\t192\n*dpi:\t192\n", 1},  // other names are no Xft.dpi
      {"2", "Xft.dpi:\t96\n", 2},
      {"1", "Xft.dpi:\t192\n", 1},
      {"0", "Xft.dpi:\t192\n", 2},  // not a scale: the resources decide
      {"1.5", "", 1},
      {"12", "", 1},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(std::string(c.resources) + " GDK_SCALE=" + std::string(c.gdk.value_or("-")));
    EXPECT_EQ(DesktopScale(c.gdk, c.resources), c.expected);
  }
}

// At scale 2 the model's screen is the monitor's in logical pixels, its work area taken
// inwards; at 1 it is exact.
TEST(WorkArea, ModelDeskAtAScaleIsInLogicalPixels) {
  const std::vector<Monitor> monitors = {{{0, 0, 1920, 1080}, false},
                                         {{1920, 0, 3840, 1080}, true}};
  const std::vector<Rect> areas = {{1920, 27, 3840, 1053}};
  const ModelDesk one = ModelDeskOf(monitors, {0, 0, 3840, 1080}, areas, {}, 1);
  EXPECT_EQ(one.width, 1920);
  EXPECT_EQ(one.workArea, (Rect{0, 27, 1920, 1053}));
  EXPECT_EQ(one.monitor, (Rect{1920, 0, 3840, 1080}));
  const ModelDesk two = ModelDeskOf(monitors, {0, 0, 3840, 1080}, areas, {}, 2);
  EXPECT_EQ(two.origin, (ws::Point{1920, 0}));
  EXPECT_EQ(two.width, 960);
  EXPECT_EQ(two.height, 540);
  EXPECT_EQ(two.scale, 2);
  EXPECT_EQ(two.workArea, (Rect{0, 14, 960, 526}));  // 27/2 up, 1053/2 down
  const ModelDesk odd = ModelDeskOf({}, {0, 0, 1367, 769}, {}, {}, 2);
  EXPECT_EQ(odd.width, 683);
  EXPECT_EQ(odd.workArea, (Rect{0, 0, 683, 384}));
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
  // A far edge beyond what a rectangle holds ends at its limit; a negative top stays.
  const std::vector<uint32_t> huge = {0x7FFFFFF0u, 0xFFFFFFF0u, 0x7FFFFFFFu, 5};
  EXPECT_EQ(RectsFromQuads(huge), (std::vector<Rect>{{INT32_MAX - 15, -16, INT32_MAX, -11}}));
}

}  // namespace
}  // namespace wintrel::x11
