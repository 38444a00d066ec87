// The snowfall steps out of the way while the user is busy elsewhere (another program's
// full-screen window in front, the session locked, the display off): the overlay is
// hidden, nothing is painted and no timer comes, and afterwards the snow goes on exactly
// where it was, as if the time nobody saw had not passed.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "tests/support/program_fixture.h"

namespace wintrel::app {
namespace {

using sim::SimDesktop;

// What the stage holds at one moment: its sprites and the pixels of its window.
struct Look {
  uint32_t tick = 0;
  std::vector<std::tuple<int32_t, double, double>> sprites;  // id, x, y
  std::vector<uint32_t> pixels;
  bool operator==(const Look&) const = default;
};

Look LookAt(SimDesktop& desk) {
  Look l;
  l.tick = desk.TickCount();
  stage::CartoonBox* box = stage::AsCartoonBox(gRt->FindLibraryUnit(kWindowId, kStage));
  for (const auto& s : box->Sprites()) l.sprites.emplace_back(s->id, s->x, s->y);
  desk.UpdateWindow(box->Window());  // whatever waits to be painted
  l.pixels = desk.ClientPixels(box->Window()).pixels;
  return l;
}

// Runs the program from the same seed on a desktop of its own, with `schedule` given the
// desktop before the run, looking at the stage at `lookAtMs` of the desktop's time.
Look RunAndLook(const std::function<void(SimDesktop&)>& schedule, uint32_t lookAtMs) {
  SimDesktop desk;
  runtime::ProgramImage image = WintrelProgram();
  for (auto& b : image.handlers)
    if (b.offset == kOnWindowCreated) b.handler = &CreatedThenCapture;
  desk.SetTimeLimit(60000);
  schedule(desk);
  Look look;
  desk.At(lookAtMs, [&] {
    look = LookAt(desk);
    desk.PostMessage(gRt->GetWindowHandle(kWindowId, kWindowUnit), ws::WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(runtime::RunProcess(desk, image), 0u);
  return look;
}

using Busy = ProgramOnSim;

TEST_F(Busy, EachConditionHidesTheSnowAndHoldsItsClockUntilItEnds) {
  struct Case {
    const char* name;
    std::function<void(SimDesktop&)> on, off;
  } const cases[] = {
      {"a full-screen program in front", [](SimDesktop& d) { d.ShowFullScreenProgram(true); },
       [](SimDesktop& d) { d.ShowFullScreenProgram(false); }},
      {"the session locked", [](SimDesktop& d) { d.LockSession(true); },
       [](SimDesktop& d) { d.LockSession(false); }},
      {"the display off", [](SimDesktop& d) { d.SetDisplayOn(false); },
       [](SimDesktop& d) { d.SetDisplayOn(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop d;
    runtime::ProgramImage img = WintrelProgram();
    for (auto& b : img.handlers)
      if (b.offset == kOnWindowCreated) b.handler = &CreatedThenCapture;
    d.SetTimeLimit(60000);
    d.SetTrace(true);
    ws::Hwnd window = 0, stageWindow = 0;
    bool shownBefore = false, hiddenDuring = true, shownAfter = false;
    uint32_t tickAtOn = 0, tickLate = 0, timersDuring = 0;
    int32_t paintsAtOn = 0, paintsLate = 0, paintsAfter = 0, nextIdAtOn = 0, nextIdLate = 0;
    size_t traceAtOn = 0;
    d.At(3000, [&] {
      window = gRt->GetWindowHandle(kWindowId, kWindowUnit);
      stageWindow = stage::AsCartoonBox(gRt->FindLibraryUnit(kWindowId, kStage))->Window();
      shownBefore = d.IsWindowVisible(window);
      c.on(d);
      // From here on: what was due at this moment too is held.
      tickAtOn = d.TickCount();
      paintsAtOn = d.PaintCount(stageWindow);
      nextIdAtOn = stage::AsCartoonBox(gRt->FindLibraryUnit(kWindowId, kStage))->NextId();
      traceAtOn = d.Trace().size();
    });
    for (uint32_t t = 3100; t < 6000; t += 100)
      d.At(t, [&] { hiddenDuring = hiddenDuring && !d.IsWindowVisible(window); });
    d.At(5999, [&] {
      tickLate = d.TickCount();
      paintsLate = d.PaintCount(stageWindow);
      nextIdLate = stage::AsCartoonBox(gRt->FindLibraryUnit(kWindowId, kStage))->NextId();
      for (size_t i = traceAtOn; i < d.Trace().size(); ++i)
        timersDuring += d.Trace()[i].message == ws::WM_TIMER;
      EXPECT_EQ(d.TrayIcons().size(), 1u) << "the tray icon stays";
    });
    d.At(6000, [&] { c.off(d); });
    d.At(7000, [&] {
      shownAfter = d.IsWindowVisible(window);
      paintsAfter = d.PaintCount(stageWindow);
      d.PostMessage(window, ws::WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(runtime::RunProcess(d, img), 0u);
    EXPECT_TRUE(shownBefore);
    EXPECT_TRUE(hiddenDuring);
    EXPECT_EQ(tickLate, tickAtOn) << "the process's clock stands still";
    EXPECT_EQ(paintsLate, paintsAtOn) << "nothing painted";
    EXPECT_EQ(nextIdLate, nextIdAtOn) << "no flake released";
    EXPECT_EQ(timersDuring, 0u) << "no timer delivered";
    EXPECT_TRUE(shownAfter);
    EXPECT_GT(paintsAfter, paintsLate + 10) << "the snow goes on";
  }
}

TEST_F(Busy, AfterAPauseTheSnowIsExactlyWhereARunWithoutOneHasIt) {
  // 3,250 ms nobody saw, from 2,000 ms on: at 8,250 ms of the desktop the process is where
  // a run without the pause is at 5,000 ms. Any length would do; this one is no whole
  // number of timer periods, so that a clock that only looked held would show.
  const Look paused = RunAndLook(
      [](SimDesktop& d) {
        d.At(2000, [&d] { d.ShowFullScreenProgram(true); });
        d.At(5250, [&d] { d.ShowFullScreenProgram(false); });
      },
      8250);
  const Look straight = RunAndLook([](SimDesktop&) {}, 5000);
  ASSERT_FALSE(straight.sprites.empty());
  EXPECT_EQ(paused.tick, straight.tick);
  EXPECT_EQ(paused.sprites, straight.sprites);
  EXPECT_TRUE(paused.pixels == straight.pixels) << "the stage's pixels differ";
}

TEST_F(Busy, FlappingManyTimesASecondLosesNothingAndEndsShown) {
  // 143 pauses of 7 ms each, 7 ms apart, from 1,000 ms on: 1,001 ms held in all.
  const Look flapping = RunAndLook(
      [](SimDesktop& d) {
        for (uint32_t k = 0; k < 143; ++k) {
          d.At(1000 + 14 * k, [&d] { d.LockSession(true); });
          d.At(1007 + 14 * k, [&d] { d.LockSession(false); });
        }
        d.At(5900, [&d] {
          EXPECT_TRUE(d.IsWindowVisible(gRt->GetWindowHandle(kWindowId, kWindowUnit)));
          EXPECT_FALSE(d.ClockHeld());
        });
      },
      6001);
  const Look straight = RunAndLook([](SimDesktop&) {}, 5000);
  EXPECT_EQ(flapping.tick, straight.tick);
  EXPECT_EQ(flapping.sprites, straight.sprites);
  EXPECT_TRUE(flapping.pixels == straight.pixels) << "the stage's pixels differ";
}

TEST_F(Busy, TheTrayMenuAndTheAboutBoxWorkWhileTheSnowIsHeld) {
  std::optional<sim::MessageBoxInfo> box;
  int32_t idsAtBox = 0, idsAfterBox = 0;
  desk.At(1000, [&] { desk.ShowFullScreenProgram(true); });
  desk.At(1500, [&] { desk.ClickTrayIcon(sim::TrayClick::Right); });
  desk.At(1600, [&] { desk.ChooseMenuItemByText(kTextAbout); });
  WatchTheBox(1700, 2700, box, idsAtBox, idsAfterBox);
  ExitFromTheTrayAt(3000);
  EXPECT_EQ(Run(), 0u);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->title, kAboutTitle);
  EXPECT_EQ(idsAfterBox, idsAtBox) << "the snow stayed held while the box was open";
  EXPECT_LT(desk.ElapsedMs(), 3500u);
}

TEST_F(Busy, BusyAtTheStartShowsNothingUntilItEnds) {
  desk.ShowFullScreenProgram(true);
  bool hidden = false;
  int32_t ids = -1;
  desk.At(2000, [&] {
    hidden = !desk.IsWindowVisible(Window());
    ids = Box()->NextId();
    desk.ShowFullScreenProgram(false);
  });
  desk.At(3000, [&] {
    EXPECT_TRUE(desk.IsWindowVisible(Window()));
    EXPECT_GT(Box()->NextId(), ids + 3);
    Close();
  });
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(ids, 1) << "no flake before the user could see one";
}

}  // namespace
}  // namespace wintrel::app
