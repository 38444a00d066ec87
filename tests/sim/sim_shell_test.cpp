// The simulated shell: the notification area, pop-up menus with their nested loop,
// message boxes and their modality, sounds and the external routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/sim/sim_test_util.h"

namespace wintrel::sim::test {
namespace {

// Builds a NotifyIconData for the given window and id, with the callback message, icon and tip
// flags. strncpy copies at most sizeof(tip) - 1 bytes, so a long tip never writes the array's
// final byte.
NotifyIconData Icon(Hwnd h, uint32_t id, const char* tip, Hicon icon = 0) {
  NotifyIconData d;
  d.hwnd = h;
  d.id = id;
  d.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.callbackMessage = WM_TRAYNOTIFY;
  d.icon = icon;
  std::strncpy(d.tip, tip, sizeof(d.tip) - 1);
  return d;
}

// A 32 x 32 icon image: a bitmap header, 32-bit colour rows with alpha, mask rows.
std::vector<uint8_t> IconImage(uint32_t bgra) {
  // The buffer holds a 40-byte BITMAPINFOHEADER, 32 x 32 pixels of 4 bytes each, and 32 mask rows
  // of 4 bytes. That is 40 + 4096 + 128 = 4264 bytes, with the mask left zero.
  std::vector<uint8_t> b(40 + 32 * 32 * 4 + 32 * 4, 0);
  // Writes v little-endian. For example, 40 becomes the bytes 28 00 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 32);
  // As usual for icon images, the height is doubled (2 x 32 = 64) to cover both the colour rows
  // and the mask rows. Planes = 1 goes at offset 12 and the bit count of 32 at offset 14.
  put32(8, 64);
  b[12] = 1;
  b[14] = 32;
  for (size_t i = 0; i < 32 * 32; ++i) put32(40 + i * 4, bgra);
  return b;
}

// Each test starts with one window, win, created in SetUp; it owns the tray icons, menus and
// timers used below.
class SimShell : public ::testing::Test {
 protected:
  void SetUp() override {
    Register(sim);
    win = Make(sim, rec, {0, 0, 300, 200});
  }
  SimDesktop sim;
  Recorder rec;
  Hwnd win = 0;
};

TEST_F(SimShell, TrayIconsAreAddedModifiedAndDeletedByWindowAndId) {
  const Hicon ic = sim.CreateIconFromResourceEx(IconImage(0xFF80C0E0), 32, 32);
  ASSERT_NE(ic, 0u);
  // Icons are keyed by window and id. Adding the same pair again fails, and modifying an id that
  // was never added fails.
  EXPECT_TRUE(sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "Wintrel", ic)));
  EXPECT_FALSE(sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "again")));
  EXPECT_FALSE(sim.ShellNotifyIcon(NIM_MODIFY, Icon(win, 101, "missing")));
  ASSERT_EQ(sim.TrayIcons().size(), 1u);
  EXPECT_EQ(sim.TrayIcons()[0].tip, "Wintrel");
  EXPECT_EQ(sim.TrayIcons()[0].icon, ic);
  EXPECT_EQ(sim.TrayIcons()[0].callbackMessage, WM_TRAYNOTIFY);
  EXPECT_TRUE(sim.ShellNotifyIcon(NIM_MODIFY, Icon(win, 100, "Other")));
  EXPECT_EQ(sim.FindTrayIcon(win, 100)->tip, "Other");
  EXPECT_TRUE(sim.ShellNotifyIcon(NIM_DELETE, Icon(win, 100, "")));
  EXPECT_FALSE(sim.ShellNotifyIcon(NIM_DELETE, Icon(win, 100, "")));
  EXPECT_TRUE(sim.TrayIcons().empty());
  // When ShellNotifyIcon is forced to fail, the add changes nothing, but the call is still
  // counted. That makes 7 calls in all, counting the failures.
  sim.SetShellNotifyIconFails(true);
  EXPECT_FALSE(sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "x")));
  EXPECT_TRUE(sim.TrayIcons().empty());
  EXPECT_EQ(sim.ShellNotifyIconCalls(), 7);
}

TEST_F(SimShell, ClicksOnTheIconArriveAsCallbackMessages) {
  sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "Wintrel"));
  // Collects the lParam of each WM_TRAYNOTIFY in order, checks that wParam carries the icon id
  // 100, and clears the record between steps.
  auto tray = [&] {
    std::vector<std::intptr_t> r;
    for (const auto& g : rec.got)
      if (g.message == WM_TRAYNOTIFY) {
        EXPECT_EQ(g.wParam, 100u);
        r.push_back(g.lParam);
      }
    rec.got.clear();
    return r;
  };
  sim.PumpPending();
  rec.got.clear();
  EXPECT_TRUE(sim.ClickTrayIcon(win, 100, TrayClick::Right));
  // ClickTrayIcon only posts. No notification arrives until the queue is pumped.
  EXPECT_TRUE(tray().empty());  // the shell's notifications arrive through the queue
  sim.PumpPending();
  EXPECT_EQ(tray(), (std::vector<std::intptr_t>{WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}));
  sim.ClickTrayIcon(TrayClick::Left);
  sim.PumpPending();
  EXPECT_EQ(tray(), (std::vector<std::intptr_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  sim.ClickTrayIcon(TrayClick::Double);
  sim.PumpPending();
  // A double click yields a first down and up, then WM_LBUTTONDBLCLK and a final up.
  EXPECT_EQ(tray(), (std::vector<std::intptr_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                                WM_LBUTTONUP}));
  const Rect r = sim.TrayIcons()[0].screenRect;
  EXPECT_EQ(sim.GetCursorPos(), (Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  // The icon sits at or below y = 1040, where the default 1920 x 1080 desktop's work area ends.
  EXPECT_GE(r.top, 1040);  // in the taskbar
  // A click at the icon's place on the screen is the same.
  sim.Click(r.left + 3, r.top + 3, MouseButton::Right);
  sim.PumpPending();
  EXPECT_EQ(tray(), (std::vector<std::intptr_t>{WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}));
  // Window win has no icon with id 7, so the click fails.
  EXPECT_FALSE(sim.ClickTrayIcon(win, 7));
}

TEST_F(SimShell, RestartingTheShellLosesIconsAndAnnouncesTheTaskbar) {
  Recorder other;
  // A WS_POPUP window with no WS_VISIBLE still receives the broadcast below.
  const Hwnd second = Make(sim, other, {0, 0, 10, 10}, WS_POPUP);
  sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "Wintrel"));
  // Restarting the shell drops every icon. Both top-level windows then get the registered
  // TaskbarCreated message, and adding the icon again succeeds.
  sim.RestartShell();
  EXPECT_TRUE(sim.TrayIcons().empty());
  sim.PumpPending();
  const uint32_t created = sim.RegisterWindowMessage("TaskbarCreated");
  EXPECT_EQ(rec.Count(created, win), 1u);
  EXPECT_EQ(other.Count(created, second), 1u);
  EXPECT_TRUE(sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "Wintrel")));
}

// The tray menu as the runtime shows it: foreground, then the menu near the cursor.
struct TrayMenu {
  // The desktop is held by reference, so a TrayMenu must not outlive the SimDesktop it was given.
  SimDesktop& sim;
  Hwnd owner;
  Hmenu menu = 0;
  // Builds a fresh two-item menu on every call. It brings the owner to the foreground and tracks
  // the menu 5 pixels up and left of the cursor. After TrackPopupMenu returns, it posts WM_NULL
  // and destroys the menu, so no menus remain live afterwards.
  void Show() {
    menu = sim.CreatePopupMenu();
    sim.AppendMenu(menu, {MF_STRING, 1, 0, "About"});
    sim.AppendMenu(menu, {MF_STRING, 2, 0, "Exit"});
    const Point c = sim.GetCursorPos();
    sim.SetForegroundWindow(owner);
    sim.TrackPopupMenu(menu, TPM_RIGHTALIGN, c.x - 5, c.y - 5, owner);
    sim.PostMessage(owner, WM_NULL, 0, 0);
    sim.DestroyMenu(menu);
  }
};

TEST_F(SimShell, AChosenMenuItemArrivesAsACommandAfterTheMenuCloses) {
  TrayMenu tm{sim, win};
  sim.ShellNotifyIcon(NIM_ADD, Icon(win, 100, "Wintrel"));
  sim.SetTimer(win, 5, 50);
  bool returned = false;
  rec.hook = [&](Hwnd, uint32_t m, std::uintptr_t,
                 std::intptr_t l) -> std::optional<std::intptr_t> {
    // The right-button release on the icon opens the menu from inside the window procedure.
    // returned becomes true only after Show comes back, and the WM_COMMAND check requires that, so
    // the command must arrive after the menu has closed.
    if (m == WM_TRAYNOTIFY && l == WM_RBUTTONUP) {
      tm.Show();
      returned = true;
      return 0;
    }
    if (m == WM_COMMAND) {
      EXPECT_TRUE(returned);
    }
    return std::nullopt;
  };
  std::optional<OpenMenuInfo> seen;
  size_t timersDuringMenu = 0;
  const uint32_t t0 = sim.ElapsedMs();
  // The click at t0 + 100 opens the menu. The action at t0 + 600 runs inside the menu's own loop,
  // inspects the open menu and chooses Exit (id 2).
  sim.At(t0 + 100, [&] { sim.ClickTrayIcon(win, 100, TrayClick::Right); });
  sim.At(t0 + 600, [&] {
    seen = sim.OpenMenu();
    timersDuringMenu = rec.Count(WM_TIMER);
    if (const char* dir = std::getenv("WINTREL_SHOTS"))
      sim.SaveScreenPng(std::string(dir) + "/menu.png");
    EXPECT_TRUE(sim.ChooseMenuItem(2));
  });
  sim.PumpFor(1000);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->owner, win);
  ASSERT_EQ(seen->items.size(), 2u);
  EXPECT_EQ(seen->items[0].text, "About");
  EXPECT_EQ(seen->items[1].text, "Exit");
  EXPECT_EQ(seen->flags, TPM_RIGHTALIGN);
  // The right edge at x; kept within the screen, so it opens upwards from y.
  const Point c = seen->requested;
  EXPECT_EQ(seen->screenRect.right, c.x);
  EXPECT_EQ(seen->screenRect.bottom, c.y);
  // About 500 ms pass in the menu's loop with a 50 ms timer, so far more than 5 WM_TIMERs arrive.
  EXPECT_GT(timersDuringMenu, 5u);  // timers kept running in the menu's loop
  EXPECT_FALSE(sim.MenuOpen());
  ASSERT_EQ(rec.Count(WM_COMMAND), 1u);
  for (const auto& g : rec.got)
    if (g.message == WM_COMMAND) {
      EXPECT_EQ(g.wParam, 2u);
    }
  EXPECT_EQ(sim.MenusShown(), 1);
  EXPECT_EQ(sim.LiveMenus(), 0u);
}

TEST_F(SimShell, ClickingOutsideOrEscDismissesTheMenuSilently) {
  TrayMenu tm{sim, win};
  sim.At(100, [&] { sim.SetCursorPos(500, 500); });
  // The menu opens at 200 ms, and the click at 300 ms lands far outside it and closes it. The
  // second menu, opened at 400 ms, is closed by Esc at 500 ms.
  sim.At(200, [&] { tm.Show(); });
  sim.At(300, [&] {
    ASSERT_TRUE(sim.MenuOpen());
    sim.Click(1000, 100);  // far outside
  });
  sim.At(400, [&] { tm.Show(); });
  sim.At(500, [&] { sim.PressKey(VK_ESCAPE); });
  sim.PumpFor(1000);
  EXPECT_EQ(sim.MenusShown(), 2);
  EXPECT_FALSE(sim.MenuOpen());
  EXPECT_EQ(rec.Count(WM_COMMAND), 0u);
  // Neither the outside click nor the Esc reaches the window, and no WM_COMMAND is sent.
  EXPECT_EQ(rec.Count(WM_KEYDOWN), 0u);  // the menu took the key
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN), 0u);
}

TEST_F(SimShell, AMenuOfAWindowNotInTheForegroundStaysOpenOnOutsideClicks) {
  const Hmenu m = sim.CreatePopupMenu();
  sim.AppendMenu(m, {MF_STRING, 9, 0, "Item"});
  // The menu holds item 9 at index 0, a separator, and the greyed item 10.
  sim.AppendMenu(m, {MF_SEPARATOR, 0, 0, ""});
  sim.AppendMenu(m, {MF_GRAYED, 10, 0, "Grey"});
  // A click on the bare desktop leaves no foreground window, and TrackPopupMenu is called here
  // without SetForegroundWindow.
  sim.Click(1500, 900);  // the desktop becomes the foreground
  ASSERT_EQ(sim.Foreground(), 0u);
  bool stillOpen = false;
  // This action runs inside the menu's loop. The outside click leaves the menu open, and
  // ChooseMenuItem refuses the greyed item. The click inside item 0's screen rectangle then
  // chooses id 9.
  sim.At(100, [&] {
    sim.Click(1000, 100);
    stillOpen = sim.MenuOpen();
    EXPECT_FALSE(sim.ChooseMenuItem(10));  // greyed
    const auto open = sim.OpenMenu();
    ASSERT_TRUE(open);
    const Rect item = open->items[0].screenRect;
    sim.Click(item.left + 5, item.top + 5);  // a click on the item chooses it
  });
  EXPECT_TRUE(sim.TrackPopupMenu(m, 0, 600, 300, win));
  EXPECT_TRUE(stillOpen);
  // The chosen item's WM_COMMAND reaches the window only after TrackPopupMenu has returned and the
  // queue is pumped.
  sim.PumpPending();
  EXPECT_EQ(rec.Count(WM_COMMAND), 1u);
}

TEST_F(SimShell, ATaskModalBoxDisablesTheProgramsWindowsWhileItIsOpen) {
  Recorder other;
  const Hwnd second = Make(sim, other, {400, 0, 500, 100});
  sim.SetTimer(win, 1, 100);
  bool bothDisabled = false;
  std::optional<MessageBoxInfo> open;
  // This action runs inside the box's loop. With MB_TASKMODAL and no owner, both program windows
  // are disabled; closing with IDOK makes MessageBox return it.
  sim.At(500, [&] {
    open = sim.OpenMessageBox();
    bothDisabled = !sim.IsWindowEnabled(win) && !sim.IsWindowEnabled(second);
    if (const char* dir = std::getenv("WINTREL_SHOTS"))
      sim.SaveScreenPng(std::string(dir) + "/box.png");
    sim.CloseMessageBox(IDOK);
  });
  const int32_t r =
      sim.MessageBox(0, "Line one\r\nLine two", "Title", MB_ICONINFORMATION | MB_TASKMODAL);
  EXPECT_EQ(r, IDOK);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text, "Line one\r\nLine two");
  EXPECT_EQ(open->title, "Title");
  EXPECT_EQ(open->flags, MB_ICONINFORMATION | MB_TASKMODAL);
  EXPECT_EQ(open->owner, 0u);
  EXPECT_TRUE(bothDisabled);
  // Both windows are enabled again once the box closes.
  EXPECT_TRUE(sim.IsWindowEnabled(win));
  EXPECT_TRUE(sim.IsWindowEnabled(second));
  // The 100 ms timer kept firing during the roughly 500 ms the box was open.
  EXPECT_GE(rec.Count(WM_TIMER), 4u);  // the loop kept timers running
  EXPECT_EQ(sim.MessageBoxCount(), 1);
  EXPECT_EQ(sim.MessageBoxes()[0].result, IDOK);
  EXPECT_FALSE(sim.MessageBoxOpen());
  // Only the two program windows remain listed as top-level windows, so the box's window has been
  // destroyed.
  EXPECT_EQ(sim.TopLevelWindows(true).size(), 2u);  // the box's window is gone
}

TEST_F(SimShell, ABoxClosesWithEnterOrAClickOnItsButton) {
  // Enter picks the default OK. The owner is enabled again and becomes active once more.
  sim.At(100, [&] { sim.PressKey(VK_RETURN); });
  EXPECT_EQ(sim.MessageBox(win, "a", "b", MB_OK), IDOK);
  EXPECT_TRUE(sim.IsWindowEnabled(win));
  EXPECT_EQ(sim.GetActiveWindow(), win);
  sim.After(100, [&] { sim.PressKey(VK_ESCAPE); });
  // Esc does not close a Yes/No box. 0x100 makes the second button, No, the default, so the guard
  // closes the box with 7 (IDNO) and records closedByGuard.
  EXPECT_EQ(sim.MessageBox(win, "a", "b", 4 /* MB_YESNO: Esc does nothing */ | 0x100), 7)
      << "closed by the guard with the default button";
  EXPECT_TRUE(sim.MessageBoxes()[1].closedByGuard);
  // ClearStop is called before the next box is shown.
  sim.ClearStop();
  sim.After(100, [&] {
    const auto windows = sim.TopLevelWindows(true);
    // The first top-level window listed is taken to be the box. The assertion checks that it is a
    // system window before it is clicked.
    const auto box = sim.Info(windows.front());
    ASSERT_TRUE(box && box->system);
    // OK sits at the bottom right of the client.
    const Rect c = box->clientRectScreen;
    sim.Click(c.right - 20, c.bottom - 20);
  });
  EXPECT_EQ(sim.MessageBox(0, "a", "b", MB_OK), IDOK);
}

TEST_F(SimShell, AutoCloseAndTheEndOfTheProcess) {
  // With auto-close set, the box returns IDOK at once, without a loop.
  sim.SetMessageBoxAutoClose(IDOK);
  EXPECT_EQ(sim.MessageBox(0, "x", "y", MB_OK), IDOK);
  sim.SetMessageBoxAutoClose(std::nullopt);
  sim.At(100, [&] { sim.ExitProcess(1); });
  // ExitProcess during the box ends it with 0. Both boxes still count toward MessageBoxCount.
  EXPECT_EQ(sim.MessageBox(0, "x", "y", MB_OK | MB_TASKMODAL), 0);
  EXPECT_TRUE(sim.ProcessEnded());
  EXPECT_EQ(sim.MessageBoxCount(), 2);
}

TEST_F(SimShell, ExternalRoutinesActOnTheSimulatedWindows) {
  // Each name resolves to a nonzero handle, and unknown names resolve to 0.
  const std::uintptr_t get = sim.ResolveExternalRoutine("GetWindowLongA");
  const std::uintptr_t set = sim.ResolveExternalRoutine("SetWindowLongA");
  const std::uintptr_t layered = sim.ResolveExternalRoutine("SetLayeredWindowAttributes");
  ASSERT_TRUE(get && set && layered);
  EXPECT_EQ(sim.ResolveExternalRoutine("NoSuchRoutine"), 0u);
  const std::intptr_t h = static_cast<std::intptr_t>(win);
  const std::intptr_t a1[] = {h, GWL_EXSTYLE};
  auto r = sim.CallExternalRoutine(get, a1);
  // consumed reports how many arguments the routine takes: 2, 3 and 4 here.
  // SetLayeredWindowAttributes returns 1 and sets the window's colour key.
  EXPECT_EQ(r.consumed, 2);
  const std::intptr_t a2[] = {h, GWL_EXSTYLE, r.result | static_cast<std::intptr_t>(WS_EX_LAYERED)};
  EXPECT_EQ(sim.CallExternalRoutine(set, a2).consumed, 3);
  const std::intptr_t a3[] = {h, 0xF0F0F0, 255, LWA_COLORKEY};
  r = sim.CallExternalRoutine(layered, a3);
  EXPECT_EQ(r.consumed, 4);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(sim.Info(win)->colorKey, 0xF0F0F0u);
  // Replacing GetWindowLongA also changes what the handle resolved earlier calls. It now reports 3
  // arguments consumed and returns 7.
  sim.AddExternalRoutine("GetWindowLongA", 3, [](std::span<const std::intptr_t>) { return 7; });
  r = sim.CallExternalRoutine(get, a1);
  EXPECT_EQ(r.consumed, 3);
  EXPECT_EQ(r.result, 7);
  // All four CallExternalRoutine calls are recorded.
  EXPECT_EQ(sim.ExternalCalls().size(), 4u);
  sim.FreeExternalLibraries();
  EXPECT_EQ(sim.FreeExternalLibrariesCalls(), 1);
}

TEST_F(SimShell, SoundsAreRecorded) {
  const uint8_t bytes[] = {'R', 'I', 'F', 'F'};
  // The sound's bytes are stored as a vector, so the test can compare them after the array is no
  // longer used.
  sim.PlaySoundFromMemory(bytes);
  ASSERT_EQ(sim.PlayedSounds().size(), 1u);
  EXPECT_EQ(sim.PlayedSounds()[0], (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
}

TEST_F(SimShell, MenusAndTheirItems) {
  const Hmenu bar = sim.CreateMenu();
  const Hmenu sub = sim.CreatePopupMenu();
  EXPECT_TRUE(sim.AppendMenu(sub, {MF_CHECKED, 3, 0, "Inner\tCtrl+I"}));
  EXPECT_TRUE(sim.AppendMenu(bar, {MF_POPUP, 0, sub, "Top"}));
  // Appending a popup whose submenu handle does not exist fails and adds nothing.
  EXPECT_FALSE(sim.AppendMenu(bar, {MF_POPUP, 0, 12345, "Bad"}));
  const auto items = sim.MenuItems(bar);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].subItems.size(), 1u);
  EXPECT_EQ(items[0].subItems[0].text, "Inner\tCtrl+I");
  const Rect before = sim.GetClientRect(win);
  EXPECT_TRUE(sim.SetMenu(win, bar));
  EXPECT_EQ(sim.GetMenu(win), bar);
  // A menu with items takes 20 pixels of the client's height for the bar. An empty menu takes
  // none.
  EXPECT_EQ(sim.GetClientRect(win).Height(), before.Height() - 20);  // a menu bar
  const Hmenu empty = sim.CreateMenu();
  EXPECT_TRUE(sim.SetMenu(win, empty));
  EXPECT_EQ(sim.GetClientRect(win), before);  // an empty menu shows no bar
  // Destroying the bar also destroys its submenu. The empty menu still set on win is destroyed
  // with the window, so no menus remain live.
  EXPECT_TRUE(sim.DestroyMenu(bar));
  EXPECT_EQ(sim.MenuItems(sub).size(), 0u);  // destroyed with its parent
  sim.DestroyWindow(win);
  EXPECT_EQ(sim.LiveMenus(), 0u);  // a window's menu goes with it
}

}  // namespace
}  // namespace wintrel::sim::test
