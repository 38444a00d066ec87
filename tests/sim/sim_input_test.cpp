// The pointer's buttons as two steps (press, then release) and the activation leaving for
// another program: which window gets what, in which order, and what the activation does.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sim/sim_test_util.h"

namespace wintrel::sim::test {
namespace {

class SimInput : public ::testing::Test {
 protected:
  void SetUp() override { Register(sim); }
  // The last `message` the recorder got.
  Got Last(uint32_t message) const {
    for (auto it = rec.got.rbegin(); it != rec.got.rend(); ++it)
      if (it->message == message) return *it;
    ADD_FAILURE() << "no message " << message;
    return {};
  }
  SimDesktop sim;
  Recorder rec;
};

struct ButtonCase {
  MouseButton button;
  uint32_t down, up;
  int32_t vk;
  uint32_t mk;
};

TEST_F(SimInput, APressAndItsReleaseArriveSeparatelyWithTheButtonHeldBetween) {
  const ButtonCase cases[] = {
      {MouseButton::Left, WM_LBUTTONDOWN, WM_LBUTTONUP, VK_LBUTTON, MK_LBUTTON},
      {MouseButton::Right, WM_RBUTTONDOWN, WM_RBUTTONUP, VK_RBUTTON, MK_RBUTTON},
      {MouseButton::Middle, WM_MBUTTONDOWN, WM_MBUTTONUP, VK_MBUTTON, MK_MBUTTON},
  };
  Recorder other;
  const Hwnd h = Make(sim, rec, {100, 100, 300, 300});
  const Hwnd o = Make(sim, other, {400, 100, 500, 200});  // shown last: active
  sim.PumpPending();
  ASSERT_EQ(sim.GetActiveWindow(), o);
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.down);
    rec.got.clear();
    sim.ButtonDown(150, 160, c.button);
    sim.PumpPending();
    // Moved there, activated by the press, then the press itself; no release yet.
    EXPECT_EQ(rec.Only({WM_MOUSEMOVE, WM_ACTIVATE, c.down, c.up}),
              (std::vector<uint32_t>{WM_MOUSEMOVE, WM_ACTIVATE, c.down}));
    EXPECT_EQ(sim.GetActiveWindow(), h);
    EXPECT_LT(sim.GetKeyState(c.vk), 0);
    const Got down = Last(c.down);
    EXPECT_EQ(down.lParam, (60 << 16) | 50);  // client coordinates
    EXPECT_EQ(down.wParam & c.mk, c.mk);
    rec.got.clear();
    sim.ButtonUp(170, 180, c.button);  // released elsewhere on the window
    sim.PumpPending();
    EXPECT_EQ(rec.Only({WM_MOUSEMOVE, c.down, c.up}), (std::vector<uint32_t>{WM_MOUSEMOVE, c.up}));
    EXPECT_EQ(Last(c.up).lParam, (80 << 16) | 70);
    EXPECT_EQ(Last(c.up).wParam & c.mk, 0u);
    EXPECT_GE(sim.GetKeyState(c.vk), 0);
    sim.ButtonDown(450, 150, c.button);  // the other window, for the next round
    sim.ButtonUp(450, 150, c.button);
    sim.PumpPending();
    EXPECT_EQ(sim.GetActiveWindow(), o);
  }
}

TEST_F(SimInput, APressOnTheDesktopDeactivatesAndItsReleaseGoesNowhere) {
  const Hwnd h = Make(sim, rec, {100, 100, 300, 300});
  sim.PumpPending();
  ASSERT_EQ(sim.GetActiveWindow(), h);
  rec.got.clear();
  sim.ButtonDown(800, 800);
  sim.PumpPending();
  EXPECT_EQ(sim.GetActiveWindow(), 0u);
  EXPECT_EQ(sim.Foreground(), 0u);
  ASSERT_EQ(rec.Count(WM_ACTIVATE), 1u);
  sim.ButtonUp(800, 800);
  sim.PumpPending();
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN) + rec.Count(WM_LBUTTONUP), 0u);
  for (const Got& g : rec.got)
    if (g.message == WM_ACTIVATE) {
      EXPECT_EQ(g.wParam & 0xFFFF, static_cast<std::uintptr_t>(WA_INACTIVE));
    }
}

// A screen shows a keyed window's pixels some time after it painted them: a press the
// screen gave the window, where the window has since painted its key, is still its own.
// Hit-tested again through the key, the press would go to the desktop, deactivate the
// window, and leave the next key with no window to go to.
TEST_F(SimInput, APressTheScreenGaveAKeyedWindowIsItsOwnWhereItsKeyNowShows) {
  rec.color = 0x00F0F0F0;  // all key
  const Hwnd h = Make(sim, rec, {100, 100, 300, 300}, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  ASSERT_TRUE(sim.SetLayeredWindowAttributes(h, 0x00F0F0F0, 255, LWA_COLORKEY));
  sim.PumpPending();
  sim.SetFocus(h);
  ASSERT_EQ(sim.WindowFromPoint(150, 150), 0u);
  struct Case {
    Hwnd on;
    bool reaches;
  };
  for (const Case c : {Case{h, true}, Case{0, false}}) {
    SCOPED_TRACE(c.on);
    sim.SetFocus(h);
    sim.PumpPending();
    rec.got.clear();
    sim.ButtonDown(150, 150, MouseButton::Left, c.on);
    sim.ButtonUp(150, 150, MouseButton::Left, c.on);
    sim.PressKey(VK_ESCAPE);
    sim.PumpPending();
    EXPECT_EQ(rec.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN}, h),
              c.reaches ? (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN})
                        : (std::vector<uint32_t>{}));
    EXPECT_EQ(sim.GetActiveWindow(), c.reaches ? h : 0u);
  }
  // Given to a window no longer shown at the point, both steps are dropped: nothing is
  // activated or deactivated.
  sim.SetFocus(h);
  sim.PumpPending();
  rec.got.clear();
  sim.ButtonDown(500, 500, MouseButton::Left, h);
  sim.ButtonUp(500, 500, MouseButton::Left, h);
  sim.PumpPending();
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN) + rec.Count(WM_LBUTTONUP) + rec.Count(WM_ACTIVATE), 0u);
  EXPECT_EQ(sim.GetActiveWindow(), h);
}

TEST_F(SimInput, ADisabledWindowRefusesBothSteps) {
  const Hwnd h = Make(sim, rec, {100, 100, 300, 300});
  sim.EnableWindow(h, false);
  rec.got.clear();
  sim.ButtonDown(150, 150);
  sim.ButtonUp(150, 150);
  sim.PumpPending();
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN) + rec.Count(WM_LBUTTONUP), 0u);
}

TEST_F(SimInput, AWindowOverTheTaskbarIconTakesThePressAndTheIconGetsItOtherwise) {
  const Hwnd h = Make(sim, rec, {0, 0, 300, 200});
  NotifyIconData d;
  d.hwnd = h;
  d.id = 5;
  d.flags = NIF_MESSAGE;
  d.callbackMessage = WM_TRAYNOTIFY;
  ASSERT_TRUE(sim.ShellNotifyIcon(NIM_ADD, d));
  const Rect icon = sim.TrayIcons()[0].screenRect;
  const int32_t x = icon.left + 4, y = icon.top + 4;
  auto tray = [&] {
    std::vector<std::intptr_t> r;
    for (const Got& g : rec.got)
      if (g.message == WM_TRAYNOTIFY) r.push_back(g.lParam);
    return r;
  };
  rec.got.clear();
  sim.ButtonDown(x, y, MouseButton::Right);
  sim.PumpPending();
  EXPECT_EQ(tray(), (std::vector<std::intptr_t>{WM_MOUSEMOVE, WM_RBUTTONDOWN}));
  sim.ButtonUp(x, y, MouseButton::Right);
  sim.PumpPending();
  EXPECT_EQ(tray(), (std::vector<std::intptr_t>{WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}));

  // A topmost window covering the icon: the press is the window's.
  Recorder cover;
  const Hwnd top =
      Make(sim, cover, {icon.left - 10, icon.top - 10, icon.right + 10, icon.bottom + 10},
           WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
  rec.got.clear();
  sim.ButtonDown(x, y);
  sim.ButtonUp(x, y);
  sim.PumpPending();
  EXPECT_TRUE(tray().empty());
  EXPECT_EQ(cover.Only({WM_LBUTTONDOWN, WM_LBUTTONUP}, top),
            (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(SimInput, WithAMenuOpenTheReleaseChoosesAndAPressOutsideDismisses) {
  const Hwnd h = Make(sim, rec, {0, 0, 300, 200});
  sim.PumpPending();
  const Hmenu m = sim.CreatePopupMenu();
  sim.AppendMenu(m, {MF_STRING, 9, 0, "Pressed"});
  sim.AppendMenu(m, {MF_STRING, 10, 0, "Released"});
  sim.At(100, [&] {
    const auto open = sim.OpenMenu();
    ASSERT_TRUE(open);
    const Rect a = open->items[0].screenRect, b = open->items[1].screenRect;
    sim.ButtonDown(a.left + 5, a.top + 5);
    sim.ButtonUp(b.left + 5, b.top + 5);
  });
  ASSERT_TRUE(sim.TrackPopupMenu(m, 0, 600, 300, h));
  sim.PumpPending();
  ASSERT_EQ(rec.Count(WM_COMMAND), 1u);
  EXPECT_EQ(Last(WM_COMMAND).wParam & 0xFFFF, 10u);

  rec.got.clear();
  sim.After(100, [&] {
    sim.ButtonDown(1500, 50);
    sim.ChooseMenuItem(9);  // too late: the press closed the menu
    sim.ButtonUp(1500, 50);
  });
  ASSERT_TRUE(sim.TrackPopupMenu(m, 0, 600, 300, h));
  sim.PumpPending();
  EXPECT_FALSE(sim.MenuOpen());
  EXPECT_EQ(rec.Count(WM_COMMAND), 0u);
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN) + rec.Count(WM_LBUTTONUP), 0u);
}

TEST_F(SimInput, LosingTheActivationToAnotherProgramDeactivatesOnce) {
  const Hwnd h = Make(sim, rec, {100, 100, 300, 300});
  sim.PumpPending();
  sim.SetFocus(h);
  ASSERT_EQ(sim.GetActiveWindow(), h);
  rec.got.clear();
  sim.ActivationLost();
  sim.ActivationLost();
  sim.PumpPending();
  ASSERT_EQ(rec.Count(WM_ACTIVATE), 1u);
  for (const Got& g : rec.got)
    if (g.message == WM_ACTIVATE) {
      EXPECT_EQ(g.wParam & 0xFFFF, static_cast<std::uintptr_t>(WA_INACTIVE));
    }
  EXPECT_EQ(rec.Count(WM_KILLFOCUS), 1u);
  EXPECT_EQ(sim.GetActiveWindow(), 0u);
  EXPECT_EQ(sim.GetFocus(), 0u);
  EXPECT_EQ(sim.Foreground(), 0u);
  // Keys have no window to go to now; a press on the window brings the activation back.
  sim.ButtonDown(150, 150);
  sim.ButtonUp(150, 150);
  sim.PumpPending();
  EXPECT_EQ(sim.GetActiveWindow(), h);
}

TEST_F(SimInput, LosingTheActivationLeavesAnOpenMenuToItsLoop) {
  const Hwnd h = Make(sim, rec, {0, 0, 300, 200});
  sim.PumpPending();
  const Hmenu m = sim.CreatePopupMenu();
  sim.AppendMenu(m, {MF_STRING, 9, 0, "Item"});
  bool open = false;
  sim.At(100, [&] {
    sim.ActivationLost();
    open = sim.MenuOpen();
    sim.ChooseMenuItem(9);
  });
  ASSERT_TRUE(sim.TrackPopupMenu(m, 0, 600, 300, h));
  sim.PumpPending();
  EXPECT_TRUE(open);
  EXPECT_EQ(sim.GetActiveWindow(), h);
  EXPECT_EQ(rec.Count(WM_COMMAND), 1u);
}

}  // namespace
}  // namespace wintrel::sim::test
