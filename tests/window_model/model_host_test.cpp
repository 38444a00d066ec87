// The window model run by a host on another clock, as a native back end runs it: idle
// loops wait through the host, input the host gives arrives in the queue's order, and the
// host learns which pixels of a top-level window each paint changed and can read them
// composed.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sim/sim_test_util.h"

namespace wintrel::model::test {

using namespace sim::test;
namespace {

// A host whose clock runs `lateUs` behind every due time it is asked to wait for, and
// which runs `onIdle` (e.g. a key press) at its n-th wait.
struct FakeHost : ModelHost {
  WindowModel* sim = nullptr;
  uint64_t lateUs = 700;
  std::vector<std::optional<uint64_t>> waits;
  std::vector<std::pair<Hwnd, Rect>> painted;
  std::function<void(size_t)> onIdle;
  IdleResult Idle(std::optional<uint64_t> dueUs, std::optional<uint64_t>) override {
    waits.push_back(dueUs);
    if (onIdle) onIdle(waits.size());
    sim->AdvanceTo(dueUs ? *dueUs + lateUs : sim->NowUs() + 1000000);
    return IdleResult::kReady;
  }
  void Painted(Hwnd topLevel, const Rect& rect) override { painted.emplace_back(topLevel, rect); }
  std::optional<int32_t> boxAnswer;  // nothing: the model shows its own box
  std::vector<GbkText> boxTitles;
  std::optional<int32_t> HostMessageBox(Hwnd, const GbkText&, const GbkText& title,
                                        uint32_t) override {
    boxTitles.push_back(title);
    return boxAnswer;
  }
};

class ModelHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register(sim);
    host.sim = &sim;
  }
  FakeHost host;
  WindowModel sim{ModelConfig{}, host};
  Recorder rec;
};

TEST_F(ModelHostTest, IdleLoopsWaitForTheHostAtTheTimerGranularityAndTakeItsInput) {
  const Hwnd h = Make(sim, rec, {0, 0, 40, 40});
  sim.PumpPending();
  ASSERT_TRUE(sim.SetTimer(h, 1, 5));
  host.onIdle = [&](size_t n) {
    if (n == 3) sim.PressKey(VK_ESCAPE, kCtrl);
  };
  rec.got.clear();
  Message m;
  std::vector<uint32_t> seen;
  while (seen.size() < 8 && sim.GetMessage(m)) {
    sim.DispatchMessage(m);
    if (m.message == WM_TIMER || m.message == WM_KEYDOWN) seen.push_back(m.message);
  }
  // Every wait was for the next 15.625 ms boundary, never a jump of the clock by itself.
  ASSERT_GE(host.waits.size(), 3u);
  for (const auto& due : host.waits) {
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due % 15625, 0u);
  }
  // The key given during the third wait comes before that wait's timer message.
  EXPECT_EQ(seen[0], WM_TIMER);
  EXPECT_EQ(seen[1], WM_TIMER);
  EXPECT_EQ(seen[2], WM_KEYDOWN);  // the Ctrl press
  EXPECT_EQ(seen[3], WM_KEYDOWN);  // Esc, with Ctrl held
  EXPECT_EQ(seen[4], WM_TIMER);
  const auto esc = std::find_if(rec.got.begin(), rec.got.end(), [](const Got& g) {
    return g.message == WM_KEYDOWN && g.wParam == static_cast<std::uintptr_t>(VK_ESCAPE);
  });
  ASSERT_NE(esc, rec.got.end());
  EXPECT_LT(esc->ctrl, 0);
  EXPECT_EQ(sim.TickCount(), static_cast<uint32_t>(sim.NowUs() / 1000));
}

TEST_F(ModelHostTest, WithNothingDueTheHostWaitsInsteadOfTheLoopStalling) {
  Make(sim, rec, {0, 0, 40, 40});
  sim.PumpPending();
  host.onIdle = [&](size_t n) {
    if (n == 2) sim.PostQuitMessage(4);
  };
  Message m;
  while (sim.GetMessage(m)) sim.DispatchMessage(m);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_FALSE(sim.LoopsStopped());
  ASSERT_EQ(host.waits.size(), 2u);
  EXPECT_FALSE(host.waits[0].has_value());
}

TEST_F(ModelHostTest, PaintsReportTheirPiecesInTopLevelCoordinatesAndComposeWithChildren) {
  // A captioned parent has a non-client frame: the child's client is offset twice.
  Recorder parentRec, childRec;
  parentRec.color = 0x00F0F0F0;
  childRec.color = 0x000000FF;
  const Hwnd top = Make(sim, parentRec, {100, 50, 300, 250},
                        WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, WS_EX_LAYERED);
  ASSERT_TRUE(sim.SetLayeredWindowAttributes(top, 0x00F0F0F0, 255, LWA_COLORKEY));
  const Hwnd child = Make(sim, childRec, {10, 20, 30, 35}, WS_CHILD | WS_VISIBLE, 0, top);
  sim.PumpPending();
  host.painted.clear();
  const Rect piece{2, 3, 7, 9};
  sim.InvalidateRect(child, &piece, false);
  sim.PumpPending();
  const auto info = sim.Info(top);
  const auto childInfo = sim.Info(child);
  ASSERT_TRUE(info && childInfo);
  const int32_t dx = childInfo->clientRectScreen.left - info->windowRect.left;
  const int32_t dy = childInfo->clientRectScreen.top - info->windowRect.top;
  ASSERT_EQ(host.painted.size(), 1u);
  EXPECT_EQ(host.painted[0].first, top);
  EXPECT_EQ(host.painted[0].second, (Rect{dx + 2, dy + 3, dx + 7, dy + 9}));

  // The composed window: the child's red inside, the parent's key colour around it.
  const Rect area{dx - 1, dy, dx + 21, dy + 1};
  std::vector<uint32_t> px(static_cast<size_t>(area.Width()) * area.Height(), 1);
  ASSERT_TRUE(sim.ComposeTopLevel(top, area, px.data()));
  EXPECT_EQ(px[0], Px(0x00F0F0F0));
  EXPECT_EQ(px[1], Px(0x000000FF));
  EXPECT_EQ(px[20], Px(0x000000FF));
  EXPECT_EQ(px[21], Px(0x00F0F0F0));
  EXPECT_FALSE(sim.ComposeTopLevel(child, area, px.data()));

  // The same row into a wider buffer: the pixels land where the stride puts them, and
  // nothing past the area's width is written.
  std::vector<uint32_t> wide(2 * 30, 7);
  ASSERT_TRUE(sim.ComposeTopLevel(top, area, wide.data() + 30 + 2, 30));
  EXPECT_TRUE(std::equal(px.begin(), px.end(), wide.begin() + 32));
  EXPECT_EQ(std::count(wide.begin(), wide.end(), 7u), 60 - 22);
}

TEST_F(ModelHostTest, ComposingAFramelessWindowWritesEveryPixelOfTheArea) {
  // The host composes into the buffer it last sent, so whatever was there must go: the
  // window's pixels inside it, black where the area leaves the window.
  rec.color = 0x000000FF;
  const Hwnd top = Make(sim, rec, {200, 100, 240, 130});
  sim.PumpPending();
  struct Case {
    Rect area;
    int32_t inside;  // pixels of the area within the window
  } const cases[] = {
      {{5, 5, 15, 10}, 50}, {{0, 0, 40, 30}, 1200}, {{35, 25, 45, 35}, 25}, {{-3, -2, 2, 1}, 2}};
  for (const Case& c : cases) {
    std::vector<uint32_t> px(static_cast<size_t>(c.area.Width()) * c.area.Height(), 0xDEADBEEF);
    ASSERT_TRUE(sim.ComposeTopLevel(top, c.area, px.data()));
    EXPECT_EQ(std::count(px.begin(), px.end(), Px(0x000000FF)), c.inside)
        << c.area.left << "," << c.area.top;
    EXPECT_EQ(std::count(px.begin(), px.end(), 0u), static_cast<int64_t>(px.size()) - c.inside)
        << c.area.left << "," << c.area.top;
  }
}

TEST_F(ModelHostTest, AHostWithBoxesOfItsOwnAnswersThemAndTheDesktopShowsNone) {
  host.boxAnswer = ws::IDCANCEL;
  EXPECT_EQ(sim.MessageBox(0, "text", "asked", ws::MB_OK), ws::IDCANCEL);
  EXPECT_EQ(sim.MessageBoxCount(), 0);
  // A host that leaves boxes to the desktop: its own box, closed here by the desktop.
  host.boxAnswer.reset();
  sim.SetMessageBoxAutoClose(ws::IDOK);
  EXPECT_EQ(sim.MessageBox(0, "text", "left", ws::MB_OK), ws::IDOK);
  EXPECT_EQ(sim.MessageBoxCount(), 1);
  EXPECT_EQ(host.boxTitles, (std::vector<GbkText>{"asked", "left"}));
}

}  // namespace
}  // namespace wintrel::model::test
