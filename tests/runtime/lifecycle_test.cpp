// The runtime's life cycle driven on the simulated desktop with a small test program:
// one window like the overlay, a spawn-like timer and a tray menu, but no stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/definition.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/runtime_impl.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/checked_desktop.h"

namespace wintrel::runtime {
namespace {

using sim::SimDesktop;

// Ids of the test window and its units, as TestDefinitions stores them. The scheduled actions and
// handlers name units through these.
constexpr uint32_t kWin = 0x52010001;
constexpr uint32_t kWinUnit = 0x06010000;
constexpr uint32_t kMenuTop = 0x260100E6;
constexpr uint32_t kMenuAbout = 0x260100E7;
constexpr uint32_t kMenuExit = 0x260100E8;
constexpr uint32_t kTimer = 0x16010025;
// The exit entry's stored text. Tests find and choose that entry by comparing menu item text with
// it, so it must match the text given to MenuUnit byte for byte.
const std::string kExitText = "\xCD\xCB\xB3\xF6";

// Handler numbers that the stored event bindings refer to; Run maps each one to its function in
// image.handlers. They start at 1, so no binding uses 0.
enum Offsets : int32_t {
  kCreated = 1,
  kSize,
  kTray,
  kExit,
  kTick,
  kAbout,
  kQuery,
  kCloseQuery,
  kMoved,
  kDestroyed,
  kUnitEvent
};

// The window's size as one size-changed event saw it.
struct SizeSeen {
  // The size as the program sees it, read through properties 2 and 3. visible and maximized come
  // from the desktop at the same moment.
  int32_t width = 0, height = 0;
  bool visible = false;
  bool maximized = false;
};

// What the handlers saw, reset for every process.
struct Log {
  // The handlers are plain functions with no context, so everything they see or are told to do
  // goes through the single global g. Fresh replaces it whole before each process.
  std::vector<std::string> events;
  uint32_t createdAtMs = 0;
  std::vector<uint32_t> tickTimesMs;
  int32_t freeCalls = 0;
  // Whether the window handle still named a window when the exit routine ran.
  bool windowAliveAtFree = false;
  // Top-level windows other than the runtime's owner window that were still there when the exit
  // routine ran.
  size_t topLevelAtFree = 0;
  // Set by the created handler. Scheduled actions, the destroyed handler and the exit routine
  // reach the window through this handle.
  ws::Hwnd window = 0;
  // Set in the created handler. Actions scheduled with At use it from outside any handler, so it
  // is only usable while RunProcess is running.
  Runtime* rt = nullptr;
  // Behaviour switches.
  bool setPeriod = true;
  bool trayIcon = true;
  bool destroyInCreated = false;
  // -1 means no error. Any value from 0 up is raised as that run-time error number.
  int32_t errorInCreated = -1;
  int32_t errorInTick = -1;
  bool registerTwice = false;
  bool quitBeforeLoad = false;  // a quit message (code 7) waits when the window is loaded
  // An index into image.externals: 0 is GetWindowLongA, 1 Mismatched, 2 Missing, and 3 lies past
  // the last one.
  int32_t badExternal = -1;     // external routine number to call in the created handler
  std::vector<std::intptr_t> externalArgs;
  std::function<void(Runtime&)> inCreated;  // runs last in the created handler
  // The answers of the two close queries (events 12 and 1); non-zero keeps the window.
  int32_t queryAnswer = 0;
  int32_t closeQueryAnswer = 0;
  // One entry per size-changed event, with the visibility of that moment, so tests can tell sizes
  // seen while hidden from sizes seen once shown.
  std::vector<SizeSeen> sizes;
  std::vector<std::string> observed;  // events of library units, as the observer saw them
};
Log g;
// Points at the fixture's desktop during a run, and TearDown clears it. The handlers read the
// clock and window state through it.
SimDesktop* gDesk = nullptr;

// The directory entry says 32 x 32 at 32 bits. The image is 40 + 4096 + 128 = 4264 bytes at offset
// 22: a header giving a height of 64 (the picture and its mask), 1024 pixels of one value, and 32
// rows of 4 mask bytes.
std::vector<uint8_t> TestIco() {
  // One 32 x 32 32-bit image with an all-zero mask.
  ByteWriter w;
  w.Data() = {0, 0, 1, 0, 1, 0};
  const uint32_t imageSize = 40 + 32 * 32 * 4 + 32 * 4;
  w.Data().insert(w.Data().end(), {32, 32, 0, 0, 0, 0, 32, 0});
  w.U32(imageSize);
  w.U32(22);
  w.U32(40);
  w.I32(32);
  w.I32(64);
  w.Data().insert(w.Data().end(), {1, 0, 32, 0});
  w.U32(0);
  w.U32(32 * 32 * 4);
  w.Zeros(16);
  for (int i = 0; i < 32 * 32; ++i) w.U32(0xFF80C0FF);
  w.Zeros(32 * 4);
  return std::move(w.Data());
}

// The steps run in a fixed order. The handle is stored before anything can end the window, the
// period is written before any error or destroy request, and inCreated runs last, so a scenario
// sees everything above already done.
int32_t OnCreated(Runtime& rt, std::span<const int32_t>) {
  g.events.push_back("created");
  g.rt = &rt;
  g.createdAtMs = gDesk->ElapsedMs();
  g.window = rt.GetWindowHandle(kWin, kWinUnit);
  if (g.badExternal >= 0) rt.CallExternalRoutine(g.badExternal, g.externalArgs);
  // Property 8 is the timer's period. The timer is stored stopped, so this write is what starts
  // it, and the first tick falls 200 ms after creation.
  if (g.setPeriod) rt.WriteUnitProperty(kWin, kTimer, 8, PropertyValue::Int(200));
  if (g.trayIcon) {
    // Built once and kept for every process of the test binary, so the span handed to SetTrayIcon
    // stays valid.
    static const std::vector<uint8_t> ico = TestIco();
    rt.SetTrayIcon(kWin, ico, "Test");
  }
  if (g.errorInCreated >= 0) rt.RaiseRuntimeError(g.errorInCreated);
  if (g.destroyInCreated) rt.RequestDestroy(kWin, true);
  if (g.inCreated) g.inCreated(rt);
  return 0;
}

// Width and height come through the window unit's properties 2 and 3. The log thus shows the
// program's view, e.g. "size 279x217" while the window still has its stored size.
int32_t OnSize(Runtime& rt, std::span<const int32_t>) {
  const int32_t w = rt.ReadUnitProperty(kWin, kWinUnit, 2).value;
  const int32_t h = rt.ReadUnitProperty(kWin, kWinUnit, 3).value;
  g.events.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  // Info can be empty when the handle names no window. The size is then logged in events but left
  // out of sizes.
  if (const auto info = gDesk->Info(rt.GetWindowHandle(kWin, kWinUnit)))
    g.sizes.push_back({w, h, info->visible, info->maximized});
  return 0;
}

// Logs the event's first argument, or -1 if there is none. Code 3 is what a right click on the
// icon gives, and only then is the hidden top menu popped up.
int32_t OnTray(Runtime& rt, std::span<const int32_t> args) {
  g.events.push_back("tray " + std::to_string(args.empty() ? -1 : args[0]));
  if (!args.empty() && args[0] == 3) rt.PopupTrayMenu(kWin, kMenuTop);
  return 0;
}

// RequestDestroy does not end the window before it returns. The second log entry is written while
// the window still exists, which ExitHandlerReturnsBeforeTheWindowGoes checks.
int32_t OnExit(Runtime& rt, std::span<const int32_t>) {
  g.events.push_back("exit selected");
  rt.RequestDestroy(kWin);
  g.events.push_back("exit handler returns");
  return 0;
}

// Opens a message box with flags 64. Scenarios that choose "about" or post its command have to
// close the box themselves.
int32_t OnAbout(Runtime& rt, std::span<const int32_t>) {
  g.events.push_back("about");
  rt.ShowMessageBox("text", 64, "title");
  return 0;
}

// Records the desktop's clock at each tick; timing tests compare these times with createdAtMs.
int32_t OnTick(Runtime& rt, std::span<const int32_t>) {
  g.events.push_back("tick");
  g.tickTimesMs.push_back(gDesk->ElapsedMs());
  if (g.errorInTick >= 0) rt.RaiseRuntimeError(g.errorInTick);
  return 0;
}

// Event 12, asked first when the window is to close. A non-zero answer stops the close before
// event 1 is asked.
int32_t OnQuery(Runtime&, std::span<const int32_t>) {
  g.events.push_back("query 12");
  return g.queryAnswer;
}

int32_t OnCloseQuery(Runtime&, std::span<const int32_t>) {
  g.events.push_back("query 1");
  return g.closeQueryAnswer;
}

int32_t OnMoved(Runtime&, std::span<const int32_t>) {
  g.events.push_back("moved");
  return 0;
}

// Each argument is appended, so a raise with (1, 42) logs "unit event 1 42".
int32_t OnUnitEvent(Runtime&, std::span<const int32_t> args) {
  std::string e = "unit event";
  for (int32_t a : args) e += " " + std::to_string(a);
  g.events.push_back(e);
  return 0;
}

// The window's destroyed event, with what was still there when it ran.
int32_t OnDestroyed(Runtime&, std::span<const int32_t>) {
  // Written while the destroyed event runs. It says how many tray icons the desktop still has and
  // whether the window still has a menu bar, to show what the runtime has not yet taken away.
  g.events.push_back("destroyed, " + std::to_string(gDesk->TrayIcons().size()) + " icon, " +
                     (gDesk->Info(g.window) && gDesk->Info(g.window)->menu != 0 ? "a" : "no") +
                     " menu bar");
  return 0;
}

// The exit routine. A second registration must not make it run twice, and a fatal error must not
// run it at all.
void FreeRoutine(Runtime&) {
  ++g.freeCalls;
  g.windowAliveAtFree = gDesk->IsWindow(g.window);
  // Only the runtime's hidden owner window may still be there.
  for (ws::Hwnd h : gDesk->TopLevelWindows())
    if (gDesk->Info(h)->className != "WintrelOwner") ++g.topLevelAtFree;
}

// The exit routine is added before the window loads, so a window destroyed during creation still
// reaches it. A quit posted here waits in the queue while LoadStartupWindow builds the window.
int32_t Entry(Runtime& rt) {
  rt.StartRuntime();
  rt.AddExitRoutine(&FreeRoutine);
  if (g.registerTwice) rt.AddExitRoutine(&FreeRoutine);
  if (g.quitBeforeLoad) rt.Windows().PostQuitMessage(7);
  rt.LoadStartupWindow(kWin);
  rt.RunMessageLoop();
  return 0;
}

// Settings like the overlay's: no border, no boxes, start state 3 (shown maximised over the work
// area), Esc closes, no taskbar button, always on top.
WindowSettings OverlayLike() {
  WindowSettings s;
  s.borderStyle = 0;
  s.backgroundColor = 0x00F0F0F0;
  s.maxButton = 0;
  s.minButton = 0;
  s.startState = 3;
  s.escCloses = 1;
  s.showInTaskbar = 0;
  s.alwaysOnTop = 1;
  return s;
}

// Stores the units in a fixed order: 0 the window, 1 to 3 the menus, 4 the timer. MenusLast,
// ControlAmidMenus and the tests that edit units[0] or units[4] depend on these positions.
WindowDefinitions TestDefinitions(WindowSettings settings = OverlayLike(),
                                  std::vector<uint8_t> timerData = {}) {
  StoredWindow w;
  w.id = kWin;
  // Stored at 50, 50 with a size of 279 x 217. Events 0, 1, 4, 9 and 12 are bound to the created,
  // close-query, size, tray and query handlers.
  w.units.push_back(
      ControlUnit(kWinUnit, kTypeWindow, "", 50, 50, 279, 217, kUnitVisible,
                  {{0, kCreated}, {1, kCloseQuery}, {4, kSize}, {9, kTray}, {12, kQuery}},
                  WriteWindowSettings(settings)));
  // MenuUnit takes id, text, level, flags and handler. The top menu is hidden and has no handler,
  // so the window gets no menu bar and its level-1 entries serve only as the tray menu.
  w.units.push_back(MenuUnit(kMenuTop, "\xB2\xCB\xB5\xA5", 0, kMenuHidden, kNoHandler));
  w.units.push_back(MenuUnit(kMenuAbout, "\xB9\xD8\xD3\xDA", 1, 0, kAbout));
  w.units.push_back(MenuUnit(kMenuExit, kExitText, 1, 0, kExit));
  // Flags 0, so the timer is hidden. With no timer data its period keeps the default 0, so it
  // never ticks until property 8 is written.
  w.units.push_back(
      ControlUnit(kTimer, kTypeTimer, "", 168, 144, 56, 48, 0, {{0, kTick}}, std::move(timerData)));
  WindowDefinitions d;
  d.windows.push_back(std::move(w));
  return d;
}

// Two library unit types of the test's own, beside the runtime's timer: units without a
// window, and units with one that end with it.
constexpr uint32_t kTypeBare = 0x00040001;
// Unit types of the test's own. The ids differ from kTypeTimer, so the runtime finds these types
// only through image.libraryTypes.
constexpr uint32_t kTypeOwnWindow = 0x00040002;

// A unit that makes no window: the runtime must leave it out of everything that needs one.
class BareUnit final : public LibraryUnit {
 public:
  // Window() returns 0, so this unit has no window: it stays out of the child list and the tab
  // order, yet FindLibraryUnit still finds it.
  uint32_t TypeId() const override { return kTypeBare; }
  ws::Hwnd Window() const override { return 0; }
  bool IsPropertyAvailable(int32_t) override { return true; }
  int32_t PropertyChanged(int32_t, const PropertyValue&) override { return 0; }
  std::optional<std::vector<uint8_t>> SaveUnitData() override { return std::vector<uint8_t>{}; }
  int32_t ReadProperty(int32_t, PropertyValue&) override { return 1; }
};

class BareType final : public LibraryUnitType {
 public:
  uint32_t TypeId() const override { return kTypeBare; }
  // The type keeps ownership of every unit it creates. A test can count them through units after
  // the run.
  LibraryUnit* CreateUnit(UnitHost&, const UnitCreateParams&) override {
    units.push_back(std::make_unique<BareUnit>());
    return units.back().get();
  }
  // Without a window nothing ends their life; the type keeps them.
  std::vector<std::unique_ptr<BareUnit>> units;
};

// A unit with a window of its own, which tells the runtime it is gone and deletes itself
// after its window's last message, as the stage does.
// What the units of the own-window type do while the window is built.
bool gUnitEventAtCreation = false;  // raise event 5 (7) from their creation
// Posted to the parent window, not to the unit, so the Esc arrives at the window being built.
bool gEscAtCreation = false;        // press Esc on the window being built

class OwnWindowUnit final : public LibraryUnit {
 public:
  // On any failure the unit is deleted and null returned, which the runtime must treat as a failed
  // load. The window's context is the unit itself, so Proc can find it.
  static LibraryUnit* Create(UnitHost& host, const UnitCreateParams& p) {
    ws::WindowServices& windows = host.Roles().windows;
    if (!windows.RegisterClass({"TestOwnWindowUnit", 0, true})) return nullptr;
    auto* unit = new OwnWindowUnit(host, p);
    unit->hwnd_ = windows.CreateWindow(
        ControlWindowDesc(p, "TestOwnWindowUnit", p.style, &OwnWindowUnit::Proc, unit));
    if (unit->hwnd_ == 0) {
      delete unit;
      return nullptr;
    }
    if (gUnitEventAtCreation) {
      const int32_t args[] = {7};
      // Raised from inside creation, while the window is still being built. The observer must see
      // this event, and the bound handler must not run for it.
      host.RaiseUnitEvent(p.windowId, p.unitId, 5, args);
    }
    if (gEscAtCreation) gDesk->PostMessage(p.parent, ws::WM_KEYDOWN, ws::VK_ESCAPE, 0);
    return unit;
  }
  uint32_t TypeId() const override { return kTypeOwnWindow; }
  ws::Hwnd Window() const override { return hwnd_; }
  bool IsPropertyAvailable(int32_t) override { return true; }
  // Every change is told as event 5 (own index, value); a block is played as a sound.
  int32_t PropertyChanged(int32_t ownIndex, const PropertyValue& value) override {
    if (value.isBytes) {
      host_.PlaySound(value.bytes);
      return 0;
    }
    const int32_t args[] = {ownIndex, value.value};
    host_.RaiseUnitEvent(windowId_, unitId_, 5, args);
    return 0;
  }
  std::optional<std::vector<uint8_t>> SaveUnitData() override { return std::vector<uint8_t>{}; }
  int32_t ReadProperty(int32_t, PropertyValue&) override { return 1; }

 private:
  OwnWindowUnit(UnitHost& host, const UnitCreateParams& p)
      : host_(host), windowId_(p.windowId), unitId_(p.unitId) {}
  // DefWindowProc runs first and its result is kept in a local, so nothing reads the unit after it
  // is deleted. WM_NCDESTROY is the window's last message, so no later message reaches the freed
  // unit.
  static std::intptr_t Proc(void* context, ws::Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    auto* unit = static_cast<OwnWindowUnit*>(context);
    const std::intptr_t r =
        unit->host_.Roles().windows.DefWindowProc(hwnd, message, wParam, lParam);
    if (message == ws::WM_NCDESTROY) {
      // Tells the runtime before deleting, so the runtime drops the unit while the pointer it
      // holds is still valid.
      unit->host_.UnitGone(unit->windowId_, unit->unitId_);
      delete unit;
    }
    return r;
  }
  UnitHost& host_;
  uint32_t windowId_, unitId_;
  ws::Hwnd hwnd_ = 0;
};

class OwnWindowType final : public LibraryUnitType {
 public:
  uint32_t TypeId() const override { return kTypeOwnWindow; }
  LibraryUnit* CreateUnit(UnitHost& host, const UnitCreateParams& p) override {
    return OwnWindowUnit::Create(host, p);
  }
};

class Lifecycle : public ::testing::Test {
 protected:
  // A fresh desktop and log for every process the test runs.
  void SetUp() override { Fresh(); }
  // checked refers to the old desktop, so it is destroyed before deskPtr is replaced. gDesk is
  // repointed before anything can run against the new desktop.
  void Fresh(sim::SimConfig config = {}) {
    g = Log{};
    gUnitEventAtCreation = gEscAtCreation = false;
    checked.reset();
    deskPtr = std::make_unique<SimDesktop>(config);
    gDesk = deskPtr.get();
    checked = std::make_unique<test_support::CheckedDesktop>(*deskPtr);
    // A run stopped at 60 s is a hung scenario, which StoppedByLimit reports. The tests check
    // their runs end long before it.
    desk().SetTimeLimit(60000);  // a guard: every scenario ends well before
  }
  // Cleared so no handler or routine can reach a desktop the fixture no longer owns.
  void TearDown() override { gDesk = nullptr; }

  uint32_t Run(const WindowDefinitions& defs) { return Run(WriteWindowDefinitions(defs)); }
  // Runs the process over the checking layer: whatever the scenario, the runtime uses the
  // window system as a strict one allows, and ends every paint it begins.
  uint32_t Run(std::vector<uint8_t> bytes) {
    // The process runs with the given bytes as its window definitions. Tests with broken
    // definitions call this overload directly.
    stored = std::move(bytes);
    image.entry = &Entry;
    image.windowDefinitions = stored;
    image.handlers = {{kCreated, &OnCreated},    {kSize, &OnSize},
                      {kTray, &OnTray},          {kExit, &OnExit},
                      {kTick, &OnTick},          {kAbout, &OnAbout},
                      {kQuery, &OnQuery},        {kCloseQuery, &OnCloseQuery},
                      {kMoved, &OnMoved},        {kDestroyed, &OnDestroyed},
                      {kUnitEvent, &OnUnitEvent}};
    // Logs "observed", then 1 or 0 for whether the window is kWin, the unit id, the event number
    // and each argument. The unit's bound handler is logged separately in events, so the two can
    // be compared.
    image.unitEventObserver = [](uint32_t windowId, uint32_t unitId, int32_t number,
                                 std::span<const int32_t> args) {
      std::string e = "observed " + std::to_string(windowId == kWin) + " " +
                      std::to_string(unitId) + " " + std::to_string(number);
      for (int32_t a : args) e += " " + std::to_string(a);
      g.observed.push_back(e);
    };
    // The last number is the count of arguments each routine is declared with. Mismatched is
    // declared with 2 while the desktop's version consumes 3, and Missing is provided by no
    // library.
    image.externals = {{"GetWindowLongA", "", 2}, {"Mismatched", "", 2}, {"Missing", "", 1}};
    image.libraryTypes = {&bareType, &ownWindowType};
    // The process runs over the checking layer, not the bare desktop. The layer records misuse and
    // counts paints, and the two EXPECTs below hold for every test.
    const uint32_t code = RunProcess(*checked, image);
    EXPECT_EQ(checked->Misuse(), std::vector<std::string>{});
    EXPECT_EQ(checked->OpenPaints(), 0u);
    return code;
  }

  SimDesktop& desk() { return *deskPtr; }
  std::unique_ptr<SimDesktop> deskPtr;
  std::unique_ptr<test_support::CheckedDesktop> checked;
  BareType bareType;
  OwnWindowType ownWindowType;
  std::vector<uint8_t> stored;
  ProgramImage image;
};

// Compares first occurrences only, and is false when either event is missing.
bool Before(const std::vector<std::string>& ev, const std::string& a, const std::string& b) {
  auto ia = std::find(ev.begin(), ev.end(), a);
  auto ib = std::find(ev.begin(), ev.end(), b);
  return ia != ev.end() && ib != ev.end() && ia < ib;
}

// Each ending (Esc, a system close, the tray menu's exit entry) must end the run the same way:
// exit code 0, the exit routine run once after the window is gone, and no tray icon left.
TEST_F(Lifecycle, EveryEndingGivesTheSameEnd) {
  struct Ending {
    const char* name;
    std::function<void(SimDesktop&)> act;
  };
  const Ending endings[] = {
      {"Esc", [](SimDesktop& d) { d.PressKey(ws::VK_ESCAPE); }},
      {"system close",
       [](SimDesktop& d) { d.PostMessage(g.window, ws::WM_SYSCOMMAND, ws::SC_CLOSE, 0); }},
      {"tray exit",
       [](SimDesktop& d) { d.ClickTrayIcon(ws::Hwnd{g.window}, 100, sim::TrayClick::Right); }},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    // A fresh desktop and log for each ending. The fixture's own SetUp gave the first one, and
    // calling it again replaces it.
    SetUp();
    desk().At(1000, [&] { e.act(desk()); });
    // The tray menu opens inside the handler; choose its exit item once it is up.
    desk().At(1200, [&] {
      if (desk().MenuOpen()) desk().ChooseMenuItemByText(kExitText);
    });
    const uint32_t code = Run(TestDefinitions());
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(desk().ExitCode(), std::optional<uint32_t>(0));
    EXPECT_EQ(g.freeCalls, 1);
    EXPECT_FALSE(g.windowAliveAtFree);
    EXPECT_EQ(g.topLevelAtFree, 0u);
    EXPECT_TRUE(desk().TrayIcons().empty());
    EXPECT_FALSE(desk().StoppedByLimit());
    // Well under the 60 s guard: the ending, not the time limit, finished the run.
    EXPECT_LT(desk().ElapsedMs(), 2000u);
  }
}

TEST_F(Lifecycle, ExitHandlerReturnsBeforeTheWindowGoes) {
  desk().At(500, [&] { desk().ClickTrayIcon(ws::Hwnd{g.window}, 100, sim::TrayClick::Right); });
  desk().At(600, [&] {
    ASSERT_TRUE(desk().MenuOpen());
    desk().ChooseMenuItemByText(kExitText);
  });
  desk().SetTrace(true);
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  ASSERT_GE(g.events.size(), 2u);
  EXPECT_TRUE(Before(g.events, "exit selected", "exit handler returns"));
  // No logged event comes after the handler returns, so the destroy it requested ran no handler of
  // the test.
  EXPECT_EQ(g.events.back(), "exit handler returns");
  EXPECT_FALSE(desk().IsWindow(g.window));
}

TEST_F(Lifecycle, CreatedRunsOnceBeforeTheFirstSizeChangeAtTheStoredSize) {
  desk().At(1000, [&] { desk().PressKey(ws::VK_ESCAPE); });
  Run(TestDefinitions());
  ASSERT_GE(g.events.size(), 3u);
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "created"), 1);
  EXPECT_EQ(g.events[0], "created");
  // The first size change comes while the window still has its stored size, 279 x 217. The work
  // area's size comes later, with the showing.
  EXPECT_EQ(g.events[1], "size 279x217");
  const ws::Rect area = desk().WorkArea();
  const std::string shown =
      "size " + std::to_string(area.Width()) + "x" + std::to_string(area.Height());
  EXPECT_NE(std::find(g.events.begin(), g.events.end(), shown), g.events.end());
}

// Sampled at 500 ms while the window is up. Esc then ends the run so the checks can follow.
TEST_F(Lifecycle, WindowCoversTheWorkAreaWithoutFrameOrTaskbarButton) {
  sim::WindowInfo info;
  std::optional<sim::WindowInfo> owner;
  desk().At(500, [&] {
    info = *desk().Info(g.window);
    owner = desk().Info(info.owner);
    desk().PressKey(ws::VK_ESCAPE);
  });
  Run(TestDefinitions());
  EXPECT_EQ(info.windowRect, desk().WorkArea());
  EXPECT_EQ(info.style & ws::WS_CAPTION, 0u);
  EXPECT_NE(info.style & ws::WS_POPUP, 0u);
  EXPECT_TRUE(info.topmost);
  // The window has an owner.
  EXPECT_NE(info.owner, 0u);  // owned by the hidden owner: no taskbar button
  EXPECT_EQ(info.menu, 0u);   // no menu bar entries, so no bar
  // The owner keeps the window out of the taskbar only as an invisible tool window.
  ASSERT_TRUE(owner.has_value());
  EXPECT_NE(owner->exStyle & ws::WS_EX_TOOLWINDOW, 0u);
  EXPECT_FALSE(owner->visible);
}

TEST_F(Lifecycle, WindowIsShownMaximisedBeforeItIsPlacedOverTheWorkArea) {
  // A taskbar at the top, so that the work area does not start at the screen's corner.
  sim::SimConfig config;
  // A 60-pixel band at the top, so a window placed at the screen's origin would not match the
  // expected rectangle.
  config.workArea = ws::Rect{0, 60, 1920, 1080};
  Fresh(config);
  std::optional<sim::WindowInfo> info;
  desk().At(500, [&] {
    info = desk().Info(g.window);
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->windowRect, (ws::Rect{0, 60, 1920, 1080}));
  EXPECT_TRUE(info->maximized);
  // While hidden the window keeps its stored size; the work area's size comes with the
  // showing, so no handler sees the window at its final size before it is on screen.
  ASSERT_GE(g.sizes.size(), 2u);
  for (const SizeSeen& s : g.sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    if (!s.visible) {
      EXPECT_EQ(s.width, 279);
      EXPECT_EQ(s.height, 217);
    } else {
      EXPECT_TRUE(s.maximized);
    }
  }
  EXPECT_EQ(g.sizes.back().width, 1920);
  // The work area is 1920 wide and 1080 - 60 = 1020 high.
  EXPECT_EQ(g.sizes.back().height, 1020);
}

TEST_F(Lifecycle, BackgroundColourAndTheButtonFaceMarker) {
  // The button face differs from every stored colour below, so that each is told apart.
  constexpr uint32_t kFace = 0x00406080;  // 0x00BBGGRR
  struct Case {
    const char* what;
    uint32_t stored;
    uint32_t shownRgb;  // 0x00RRGGBB on the screen
  };
  // Stored colours are 0x00BBGGRR and the screen reads 0x00RRGGBB, e.g. 0x00123456 shows as
  // 0x00563412. The marker 0xFF000000 shows the button face 0x00406080 as 0x00806040.
  const Case cases[] = {
      {"the marker means the button face", 0xFF000000u, 0x00806040},
      {"the overlay's own colour", 0x00F0F0F0u, 0x00F0F0F0},
      {"any other colour as stored", 0x00123456u, 0x00563412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimConfig config;
    config.buttonFaceColor = kFace;
    Fresh(config);
    WindowSettings settings = OverlayLike();
    settings.backgroundColor = c.stored;
    uint32_t centre = 0, corner = 0;
    desk().At(500, [&] {
      const ws::Rect area = desk().WorkArea();
      // The centre and the far corner of the work area are both sampled, so the whole window must
      // be filled, not just one part of it.
      centre = desk().ScreenPixel(area.left + area.Width() / 2, area.top + area.Height() / 2);
      corner = desk().ScreenPixel(area.right - 1, area.bottom - 1);
      desk().PressKey(ws::VK_ESCAPE);
    });
    EXPECT_EQ(Run(TestDefinitions(settings)), 0u);
    EXPECT_EQ(centre, c.shownRgb);
    EXPECT_EQ(corner, c.shownRgb);
  }
}

TEST_F(Lifecycle, NoTickBeforeThePeriodIsSetAndTheFirstComesAfter200ms) {
  desk().At(1000, [&] { desk().PressKey(ws::VK_ESCAPE); });
  Run(TestDefinitions());
  ASSERT_FALSE(g.tickTimesMs.empty());
  EXPECT_TRUE(Before(g.events, "created", "tick"));
  // The first tick comes 200 ms after creation, no earlier, and within 20 ms of it.
  EXPECT_GE(g.tickTimesMs[0], g.createdAtMs + 200);
  EXPECT_LT(g.tickTimesMs[0], g.createdAtMs + 200 + 20);
  // Five ticks a second, give or take the timer's granularity.
  EXPECT_GE(g.tickTimesMs.size(), 4u);
  // Esc at 1000 ms leaves room for ticks at about 200, 400, 600 and 800 ms after creation, and one
  // at 1000 if creation was early enough.
  EXPECT_LE(g.tickTimesMs.size(), 5u);
}

TEST_F(Lifecycle, TimerStoredStoppedNeverTicksWithoutAPeriod) {
  // Without the created handler's write the timer keeps its stored period 0, so two seconds pass
  // without a tick.
  g.setPeriod = false;
  desk().At(2000, [&] { desk().PressKey(ws::VK_ESCAPE); });
  Run(TestDefinitions());
  EXPECT_TRUE(g.tickTimesMs.empty());
}

TEST_F(Lifecycle, RegisteringAnExitRoutineTwiceCallsItOnce) {
  g.registerTwice = true;
  desk().At(300, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  EXPECT_EQ(g.freeCalls, 1);
}

// The destroy request in the created handler ends the run before any size event, before the 100 ms
// mark, and with the tray icon just set already removed.
TEST_F(Lifecycle, WindowDestroyedDuringCreationEndsTheRunAtOnce) {
  g.destroyInCreated = true;
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  EXPECT_EQ(g.freeCalls, 1);
  EXPECT_EQ(g.events, std::vector<std::string>{"created"});
  EXPECT_LT(desk().ElapsedMs(), 100u);
  EXPECT_TRUE(desk().TrayIcons().empty());
}

// Error 1 in the created handler opens one box owned by no window. Nothing runs while it is open,
// and closing it at 1500 ms ends the process with 0xFFFFFFFF (-1) without the exit routine.
TEST_F(Lifecycle, FatalErrorShowsOneBoxRunsNoHandlerAndExitsMinusOne) {
  g.errorInCreated = 1;
  uint32_t ticksWhileOpen = 0;
  desk().At(1500, [&] {
    ticksWhileOpen = static_cast<uint32_t>(g.tickTimesMs.size());
    EXPECT_TRUE(desk().MessageBoxOpen());
    desk().CloseMessageBox();
  });
  EXPECT_EQ(Run(TestDefinitions()), 0xFFFFFFFFu);
  EXPECT_EQ(desk().ExitCode(), std::optional<uint32_t>(0xFFFFFFFFu));
  EXPECT_EQ(desk().MessageBoxCount(), 1);
  EXPECT_EQ(desk().MessageBoxes()[0].owner, 0u);
  // The timer had its period before the error was raised, yet no tick reached the handler while
  // the box was open.
  EXPECT_EQ(ticksWhileOpen, 0u);
  EXPECT_TRUE(g.tickTimesMs.empty());
  EXPECT_EQ(g.freeCalls, 0);
  EXPECT_TRUE(desk().TopLevelWindows().empty());
  EXPECT_TRUE(desk().TrayIcons().empty());
}

TEST_F(Lifecycle, FatalErrorInARunningHandlerEndsTheRun) {
  // Error 4 raised in the first tick, about 200 ms after creation. The box stays open until 3000
  // ms, so any tick the timer still delivered in that time would show up.
  g.errorInTick = 4;
  desk().At(3000, [&] { desk().CloseMessageBox(); });
  EXPECT_EQ(Run(TestDefinitions()), 0xFFFFFFFFu);
  EXPECT_EQ(g.tickTimesMs.size(), 1u);  // the one that raised it; none while the box was open
  EXPECT_EQ(desk().MessageBoxCount(), 1);
  EXPECT_EQ(g.freeCalls, 0);
}

TEST_F(Lifecycle, ExternalRoutineArgumentsAreChecked) {
  struct Case {
    const char* what;
    int32_t routine;
    std::vector<std::intptr_t> args;
    uint32_t exitCode;
    const char* error = "";  // the run-time error reported
  };
  // Routine 0 declared with 2 arguments and passed 2 runs. Mismatched consumes 3 of its 2, and 0
  // passed only 1: both are error 6. Missing and number 3 are error 0.
  const Case cases[] = {
      {"consumes what it is passed", 0, {0, -20}, 0u},
      {"consumes more than passed", 1, {0, 0}, 0xFFFFFFFFu, "error 6"},
      {"passed fewer than declared", 0, {0}, 0xFFFFFFFFu, "error 6"},
      {"no library provides it", 2, {0}, 0xFFFFFFFFu, "error 0"},
      {"a number past the last declared", 3, {0}, 0xFFFFFFFFu, "error 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Consumes 3 arguments while image.externals declares 2 for it, so a call that passes both
    // declared arguments is still a mismatch.
    desk().AddExternalRoutine("Mismatched", 3, [](std::span<const std::intptr_t>) { return 0; });
    g.badExternal = c.routine;
    g.externalArgs = c.args;
    desk().At(500, [&] { desk().PressKey(ws::VK_ESCAPE); });
    // The error's box closes with OK by itself, so a failing case cannot hold the run.
    desk().SetMessageBoxAutoClose(ws::IDOK);
    EXPECT_EQ(Run(TestDefinitions()), c.exitCode);
    // Only the failing cases show a box, exactly one.
    EXPECT_EQ(desk().MessageBoxCount(), c.exitCode == 0 ? 0 : 1);
    if (desk().MessageBoxCount() > 0) {
      EXPECT_NE(desk().MessageBoxes()[0].text.find(c.error), std::string::npos);
    }
  }
}

// Declared here so the load-failure cases can use it; it is defined with the menu-bar tests.
WindowDefinitions MenuBarOfEveryKind();

// Each broken definition must fail the load with one box and exit code 0xFFFFFFFF. No handler
// runs, no exit routine runs, and nothing built for the window, menus included, may be left.
TEST_F(Lifecycle, DefinitionsThatCannotBeLoadedAreFatal) {
  WindowSettings seven = OverlayLike();
  seven.version = 7;
  WindowDefinitions badWindow = TestDefinitions(seven);
  WindowDefinitions badTimer = TestDefinitions(OverlayLike(), WriteTimerSettings({2, 100}));
  WindowDefinitions unknownType = TestDefinitions();
  // units[4] is the timer, given a type no runtime or library type has.
  unknownType.windows[0].units[4].unit.unitType = 0x00030001;
  WindowDefinitions otherId = TestDefinitions();
  otherId.windows[0].id = 0x52010009;
  WindowDefinitions parentNotStored = TestDefinitions();
  // The timer is placed inside an id no unit of the window has.
  parentNotStored.windows[0].units[4].unit.parent = 0x16010077;
  WindowDefinitions parentWithoutWindow = TestDefinitions();
  // A menu entry has no window, so a control cannot be placed inside it.
  parentWithoutWindow.windows[0].units[4].unit.parent = kMenuAbout;
  WindowDefinitions barAndBadSettings = MenuBarOfEveryKind();
  barAndBadSettings.windows[0].units[0].unit.unitData = WriteWindowSettings(seven);
  WindowDefinitions unknownHandler = TestDefinitions();
  // Event 7 is bound to a number with no handler in image.handlers.
  unknownHandler.windows[0].units[0].unit.events.push_back({7, 0x7777});
  std::vector<uint8_t> truncated = WriteWindowDefinitions(TestDefinitions());
  truncated.resize(truncated.size() - 10);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"window settings above version 6", WriteWindowDefinitions(badWindow)},
      {"timer settings above version 1", WriteWindowDefinitions(badTimer)},
      {"unknown unit type", WriteWindowDefinitions(unknownType)},
      {"start-up window missing", WriteWindowDefinitions(otherId)},
      {"binding to no handler", WriteWindowDefinitions(unknownHandler)},
      {"a control inside a unit that is not stored", WriteWindowDefinitions(parentNotStored)},
      {"a control inside a unit without a window", WriteWindowDefinitions(parentWithoutWindow)},
      {"a menu bar and window settings that cannot be read",
       WriteWindowDefinitions(barAndBadSettings)},
      {"truncated definitions", truncated},
      {"empty definitions", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // While the error is reported, what was built of the window is gone already.
    std::size_t windowsWhileReported = 9;
    desk().At(10, [&] {
      windowsWhileReported = 0;
      for (ws::Hwnd h : desk().TopLevelWindows())
        if (desk().Info(h)->className == "WintrelWindow") ++windowsWhileReported;
      desk().CloseMessageBox();
    });
    EXPECT_EQ(Run(c.bytes), 0xFFFFFFFFu);
    EXPECT_EQ(windowsWhileReported, 0u);
    EXPECT_EQ(desk().MessageBoxCount(), 1);
    EXPECT_EQ(g.freeCalls, 0);
    EXPECT_TRUE(g.events.empty());
    EXPECT_TRUE(desk().TopLevelWindows().empty());
    // Menus are counted separately from windows, as a menu left over would not show among the
    // top-level windows.
    EXPECT_EQ(desk().LiveMenus(), 0u) << "what was built for the window is discarded";
  }
}

// Esc with Ctrl, Shift and Alt at 300, 400 and 500 ms, then plain Esc at 600 ms. Only the last one
// may close the window.
TEST_F(Lifecycle, EscWithModifiersDoesNotClose) {
  const uint32_t mods[] = {sim::kCtrl, sim::kShift, sim::kAlt};
  uint32_t when = 300;
  for (uint32_t m : mods) {
    desk().At(when, [this, m] { desk().PressKey(ws::VK_ESCAPE, m); });
    when += 100;
  }
  bool aliveAfterModifiers = false;
  desk().At(when, [&] {
    aliveAfterModifiers = desk().IsWindow(g.window);
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  EXPECT_TRUE(aliveAfterModifiers);
  EXPECT_FALSE(desk().IsWindow(g.window));
  // The modifiers were each pressed once and are up again: Esc alone ends the run at once.
  EXPECT_LT(desk().ElapsedMs(), when + 50);
}

// Left, double and right clicks on the icon. The right click opens the tray menu, which is read
// and then dismissed without a choice, so neither "about" nor the exit handler runs.
TEST_F(Lifecycle, TrayEventCodesAndMenuDismissal) {
  std::vector<std::string> shown;
  desk().At(300, [&] { desk().ClickTrayIcon(ws::Hwnd{g.window}, 100, sim::TrayClick::Left); });
  desk().At(400, [&] { desk().ClickTrayIcon(ws::Hwnd{g.window}, 100, sim::TrayClick::Double); });
  desk().At(500, [&] { desk().ClickTrayIcon(ws::Hwnd{g.window}, 100, sim::TrayClick::Right); });
  desk().At(600, [&] {
    auto menu = desk().OpenMenu();
    ASSERT_TRUE(menu.has_value());
    for (const auto& item : menu->items) shown.push_back(item.text);
    // The tray menu is shown right-aligned.
    EXPECT_EQ(menu->flags, ws::TPM_RIGHTALIGN);
    desk().DismissMenu();
  });
  desk().At(800, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  // Only the hidden top menu's two entries, in stored order.
  EXPECT_EQ(shown, (std::vector<std::string>{"\xB9\xD8\xD3\xDA", kExitText}));
  std::vector<std::string> tray;
  for (const auto& e : g.events)
    if (e.rfind("tray", 0) == 0) tray.push_back(e);
  // A double click also releases the button twice.
  EXPECT_EQ(tray, (std::vector<std::string>{"tray 1", "tray 1", "tray 2", "tray 1", "tray 3"}));
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "about"), 0);
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "exit selected"), 0);
}

// After a restart the notification area has no icons of its own. The runtime has to add its icon
// again, and the count of one shows it was added once.
TEST_F(Lifecycle, TrayIconComesBackWhenTheNotificationAreaRestarts) {
  size_t afterRestart = 0;
  desk().At(300, [&] { desk().RestartShell(); });
  desk().At(400, [&] {
    afterRestart = desk().TrayIcons().size();
    desk().PressKey(ws::VK_ESCAPE);
  });
  Run(TestDefinitions());
  EXPECT_EQ(afterRestart, 1u);
}

TEST_F(Lifecycle, TimerPeriodRules) {
  // Writes from outside any handler, through the runtime the created handler saw.
  auto period = [&](int32_t v) { g.rt->WriteUnitProperty(kWin, kTimer, 8, PropertyValue::Int(v)); };
  desk().At(100, [&] { period(200); });  // equal: keeps counting from creation
  desk().At(500, [&] { period(300); });  // restarts from now
  desk().At(1000, [&] { period(-5); });  // stops
  desk().At(1500, [&] { desk().PressKey(ws::VK_ESCAPE); });
  Run(TestDefinitions());
  // With creation near 0: ticks at about 200 and 400, a restart at 500 gives the next at 800, and
  // -5 at 1000 stops it. So three ticks, all before 1000.
  ASSERT_GE(g.tickTimesMs.size(), 3u);
  const uint32_t c = g.createdAtMs;
  EXPECT_LT(g.tickTimesMs[0], c + 220);  // not pushed back by the equal write
  EXPECT_LT(g.tickTimesMs[1], c + 420);
  EXPECT_GE(g.tickTimesMs[2], 800u);  // the restart at 500 counts 300 from there
  EXPECT_LT(g.tickTimesMs[2], 820u);
  for (uint32_t t : g.tickTimesMs) EXPECT_LT(t, 1000u);
}

// The test window with its menu entries stored last, so that the last unit is a menu.
WindowDefinitions MenusLast() {
  WindowDefinitions d = TestDefinitions();
  auto& units = d.windows[0].units;
  std::rotate(units.begin() + 1, units.begin() + 4, units.end());  // window, timer, menus
  return d;
}

// The timer stored between the top menu and its entries: a control followed by units of
// a greater level.
WindowDefinitions ControlAmidMenus() {
  WindowDefinitions d = TestDefinitions();
  auto& units = d.windows[0].units;
  std::rotate(units.begin() + 2, units.begin() + 4, units.end());  // window, top, timer, entries
  return d;
}

// The menus stored last, the top menu with its exit entry alone: the entry is the last unit.
WindowDefinitions OneEntryLast() {
  WindowDefinitions d = MenusLast();
  auto& units = d.windows[0].units;
  // Removes the about entry, leaving the exit entry as the top menu's only child and the last
  // unit.
  units.erase(units.begin() + 3);  // window, timer, top, exit
  return d;
}

// Only a menu unit followed by units of a deeper level is shown. Controls, the window unit,
// entries without children, ids the window lacks and windows not loaded show nothing, and none of
// these is fatal: each run still ends normally.
TEST_F(Lifecycle, PopupTrayMenuShowsOnlyAMenuOfTheWindowWithChildren) {
  struct Case {
    const char* what;
    uint32_t window;
    uint32_t unit;
    bool shown;
    // The default layout puts the menus last, so the end of the unit list is part of what is
    // tested.
    WindowDefinitions (*layout)() = &MenusLast;
    std::vector<std::string> items = {"\xB9\xD8\xD3\xDA", kExitText};
  };
  const Case cases[] = {
      {"the hidden top menu with its two entries", kWin, kMenuTop, true},
      {"a menu whose one entry is the window's last unit",
       kWin,
       kMenuTop,
       true,
       &OneEntryLast,
       {kExitText}},
      {"a control", kWin, kTimer, false},
      {"a control followed by entries", kWin, kTimer, false, &ControlAmidMenus},
      {"the window unit", kWin, kWinUnit, false},
      {"an entry followed by one of its own level", kWin, kMenuAbout, false},
      {"the last unit of the window", kWin, kMenuExit, false},
      {"a unit the window does not have", kWin, 0x260100F0, false},
      {"a window that is not loaded", 0x52010009, kMenuTop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::vector<std::string> items;
    desk().At(300, [&] { g.rt->PopupTrayMenu(c.window, c.unit); });
    desk().At(400, [&] {
      if (auto menu = desk().OpenMenu()) {
        for (const auto& item : menu->items) items.push_back(item.text);
        desk().DismissMenu();
      }
    });
    desk().At(500, [&] { desk().PressKey(ws::VK_ESCAPE); });
    EXPECT_EQ(Run(c.layout()), 0u);
    // The desktop's count of shown menus tells whether anything came up at all, not just what the
    // menu held.
    EXPECT_EQ(desk().MenusShown(), c.shown ? 1 : 0);
    if (c.shown) {
      EXPECT_EQ(items, c.items);
    }
    EXPECT_FALSE(desk().IsWindow(g.window));
    EXPECT_EQ(g.freeCalls, 1);
  }
}

// Esc and a system close ask event 12, then event 1. A non-zero answer to either keeps the window,
// and a true answer to 12 stops 1 from being asked.
TEST_F(Lifecycle, CloseQueriesAskInOrderAndATrueAnswerKeepsTheWindow) {
  struct Case {
    const char* what;
    int32_t answer12, answer1;
    std::function<void(SimDesktop&)> request;
    std::vector<std::string> asked;
    bool kept;
  };
  const auto esc = [](SimDesktop& d) { d.PressKey(ws::VK_ESCAPE); };
  const auto systemClose = [](SimDesktop& d) {
    d.PostMessage(g.window, ws::WM_SYSCOMMAND, ws::SC_CLOSE, 0);
  };
  const std::vector<std::string> both = {"query 12", "query 1"};
  const Case cases[] = {
      {"both answer false", 0, 0, esc, both, false},
      {"the first answers true", 1, 0, esc, {"query 12"}, true},
      {"the second answers true", 0, 1, esc, both, true},
      {"a system close asks the same", 0, 7, systemClose, both, true},
      // The program's own destroy request asks nothing.
      {"a destroy request", 1, 1, [](SimDesktop&) { g.rt->RequestDestroy(kWin); }, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g.queryAnswer = c.answer12;
    g.closeQueryAnswer = c.answer1;
    bool alive = false;
    desk().At(300, [&] { c.request(desk()); });
    // The answers are reset and a kept window gets Esc, so every case ends and the second request
    // asks nothing that is counted.
    desk().At(400, [&] {
      alive = desk().IsWindow(g.window);
      g.events.push_back("checked");
      // Let the next request through, so that every run ends.
      g.queryAnswer = 0;
      g.closeQueryAnswer = 0;
      if (alive) desk().PressKey(ws::VK_ESCAPE);
    });
    EXPECT_EQ(Run(TestDefinitions()), 0u);
    // Only the queries logged before the "checked" marker come from the request at 300 ms.
    std::vector<std::string> asked;  // by the request at 300
    for (const auto& e : g.events) {
      if (e == "checked") break;
      if (e.rfind("query", 0) == 0) asked.push_back(e);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(alive, c.kept);
    EXPECT_FALSE(desk().IsWindow(g.window));
    EXPECT_EQ(g.freeCalls, 1);
  }
}

// Each command names a unit or window that is not loaded, from inside the created handler. Each is
// fatal with error 0: no handler after it, no exit routine, and every window gone.
TEST_F(Lifecycle, CommandsNamingWhatIsNotLoadedAreFatalWithCodeZero) {
  constexpr uint32_t kOtherWindow = 0x52010009;
  constexpr uint32_t kNoSuchUnit = 0x16010077;
  struct Case {
    const char* what;
    std::function<void(Runtime&)> command;
  };
  const Case cases[] = {
      {"handle of an unknown unit", [](Runtime& rt) { rt.GetWindowHandle(kWin, kNoSuchUnit); }},
      {"handle in a window not loaded",
       [](Runtime& rt) { rt.GetWindowHandle(kOtherWindow, kWinUnit); }},
      {"read of an unknown unit", [](Runtime& rt) { rt.ReadUnitProperty(kWin, kNoSuchUnit, 2); }},
      {"read in a window not loaded",
       [](Runtime& rt) { rt.ReadUnitProperty(kOtherWindow, kTimer, 8); }},
      {"write to an unknown unit",
       [](Runtime& rt) { rt.WriteUnitProperty(kWin, kNoSuchUnit, 8, PropertyValue::Int(200)); }},
      {"write in a window not loaded",
       [](Runtime& rt) { rt.WriteUnitProperty(kOtherWindow, kTimer, 8, PropertyValue::Int(200)); }},
      {"move of an unknown unit",
       [](Runtime& rt) { rt.MoveControl(kWin, kNoSuchUnit, 0, 0, 10, 10); }},
      {"move in a window not loaded",
       [](Runtime& rt) { rt.MoveControl(kOtherWindow, kTimer, 0, 0, 10, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g.inCreated = c.command;
    desk().SetMessageBoxAutoClose(ws::IDOK);
    desk().At(500, [&] { desk().PressKey(ws::VK_ESCAPE); });
    EXPECT_EQ(Run(TestDefinitions()), 0xFFFFFFFFu);
    ASSERT_EQ(desk().MessageBoxCount(), 1);
    EXPECT_NE(desk().MessageBoxes()[0].text.find("error 0"), std::string::npos);
    EXPECT_EQ(g.events, std::vector<std::string>{"created"});  // no handler after it
    EXPECT_EQ(g.freeCalls, 0);
    EXPECT_TRUE(desk().TopLevelWindows().empty());
  }
}

TEST_F(Lifecycle, MessageBoxFlagsOwnerAndResult) {
  struct Case {
    const char* what;
    uint32_t flags;
    std::optional<uint32_t> owner;
    uint32_t shownFlags;
  };
  // The task-modal bit 0x2000 is added only when neither it nor the system-modal bit 0x1000 is
  // set: 0x40 becomes 0x2040, and 0x1040 and 0x3000 pass unchanged.
  const Case cases[] = {
      {"task-modal added", 0x40, std::nullopt, 0x2040},
      {"system-modal passed without task-modal", 0x1040, std::nullopt, 0x1040},
      {"task-modal already there", 0x2040, std::nullopt, 0x2040},
      {"both passed as they are", 0x3000, std::nullopt, 0x3000},
      {"owned by the window", 0x40, kWin, 0x2040},
  };
  std::vector<int32_t> results;
  // Every box closes with Cancel at once, so all five show within one action. Each call returns
  // that button.
  desk().SetMessageBoxAutoClose(ws::IDCANCEL);
  desk().At(300, [&] {
    for (const Case& c : cases)
      results.push_back(g.rt->ShowMessageBox("text", c.flags, "title", c.owner));
  });
  desk().At(400, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  ASSERT_EQ(desk().MessageBoxCount(), static_cast<int32_t>(std::size(cases)));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    const sim::MessageBoxInfo& box = desk().MessageBoxes()[k];
    EXPECT_EQ(box.flags, cases[k].shownFlags);
    EXPECT_EQ(box.owner, cases[k].owner ? g.window : 0u);
    EXPECT_EQ(box.text, "text");
    EXPECT_EQ(box.title, "title");
    EXPECT_EQ(results[k], ws::IDCANCEL);
  }
}

// Each case puts the timer back at 168, 144, 56 x 48 first, so it starts from the stored place.
// The expected rectangles are left, top, right, bottom.
TEST_F(Lifecycle, MoveControlKeepsWhatIsNotGiven) {
  using Opt = std::optional<int32_t>;
  constexpr Opt no = std::nullopt;
  struct Case {
    const char* what;
    Opt left, top, width, height;
    ws::Rect expected;  // in the window's client area; the timer starts at 168, 144, 56 x 48
  };
  // A value not given keeps the current one. Moving to left 10 keeps the width 56, giving a right
  // edge of 66, and -1 keeps width and height like an omission.
  const Case cases[] = {
      {"left only keeps the width", 10, no, no, no, {10, 144, 66, 192}},
      {"top only keeps the height", no, 20, no, no, {168, 20, 224, 68}},
      {"width only", no, no, 100, no, {168, 144, 268, 192}},
      {"height only", no, no, no, 70, {168, 144, 224, 214}},
      {"-1 keeps width and height", 5, 6, -1, -1, {5, 6, 61, 54}},
      {"a new place and size", 1, 2, 3, 4, {1, 2, 4, 6}},
      {"nothing given", no, no, no, no, {168, 144, 224, 192}},
  };
  std::vector<ws::Rect> seen;
  g.inCreated = [&](Runtime& rt) {
    const ws::Hwnd timer = rt.GetWindowHandle(kWin, kTimer);
    for (const Case& c : cases) {
      rt.MoveControl(kWin, kTimer, 168, 144, 56, 48);
      rt.MoveControl(kWin, kTimer, c.left, c.top, c.width, c.height);
      const ws::Rect client = desk().Info(g.window)->clientRectScreen;
      // The screen rectangle is turned into client coordinates by subtracting the window's client
      // origin.
      ws::Rect r = desk().Info(timer)->windowRect;
      seen.push_back(
          {r.left - client.left, r.top - client.top, r.right - client.left, r.bottom - client.top});
    }
  };
  desk().At(300, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_EQ(seen[k], cases[k].expected);
  }
}

// Random numbers follow the C run-time generator and its bound rules.
struct RandomCase {
  int32_t lo, hi;
};

int32_t DrawOnce(Runtime& rt, int32_t lo, int32_t hi) { return rt.RandomNumber(lo, hi); }

std::vector<int32_t> gDraws;
// Runs with no window definitions: only the random-number calls, straight from the entry point.
int32_t RandomEntry(Runtime& rt) {
  rt.SetRandomSeed(1u);
  for (int i = 0; i < 5; ++i) gDraws.push_back(DrawOnce(rt, 0, 32767));
  // Equal bounds consume no draw; swapped bounds are exchanged; negatives become 0.
  rt.SetRandomSeed(1u);
  gDraws.push_back(rt.RandomNumber(7, 7));
  gDraws.push_back(rt.RandomNumber(32767, 0));  // the first draw of seed 1 again: 41
  gDraws.push_back(rt.RandomNumber(-5, -1));    // both 0: no draw
  // 18467 % 8 is 3, so the draw gives 4.
  gDraws.push_back(rt.RandomNumber(1, 8));      // 18467 % 8 + 1
  return 0;
}

// Runs the process on a bare desktop without the checking layer.
TEST(RandomNumber, MatchesTheCRuntimeGeneratorAndItsBoundRules) {
  SimDesktop desk;
  ProgramImage image;
  image.entry = &RandomEntry;
  gDraws.clear();
  EXPECT_EQ(RunProcess(desk, image), 0u);
  // The C run-time's rand() after srand(1).
  EXPECT_EQ(gDraws, (std::vector<int32_t>{41, 18467, 6334, 26500, 19169, 7, 41, 0, 18467 % 8 + 1}));
}

// ---------------------------------------------------------------- painting

TEST_F(Lifecycle, EveryPaintOfTheWindowIsEndedOnce) {
  // Paints that the showing brings, and two more asked for while it runs. The checking
  // layer (see Run) counts each BeginPaint and its EndPaint.
  for (uint32_t t : {300u, 400u})
    desk().At(t, [&] {
      // Invalidates the whole window without erasing, then forces the paint at once instead of
      // leaving it to the queue.
      desk().InvalidateRect(g.window, nullptr, false);
      desk().UpdateWindow(g.window);
    });
  desk().At(500, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  // At least the showing's paint and the two forced ones. The checks in Run make sure each paint
  // begun was also ended.
  EXPECT_GE(checked->PaintsEnded(), 3);
}

// ---------------------------------------------------------------- controls and menus

constexpr uint32_t kShown = 0x16010026;         // a timer unit stored visible, with a tab stop
constexpr uint32_t kNested = 0x16010027;        // a timer unit inside kShown
constexpr uint32_t kNested2 = 0x1601002C;       // and another after it
constexpr uint32_t kBare = 0x16010028;          // a unit that makes no window
constexpr uint32_t kOwnWindow = 0x16010029;     // a unit with a window of its own
constexpr uint32_t kDisabledStop = 0x1601002A;  // visible and disabled, with a tab stop
constexpr uint32_t kHiddenStop = 0x1601002B;    // a tab stop that is not visible

// The test window with controls of every kind after its menus: the hidden timer, a visible
// one with a tab stop, one inside it, a unit without a window, a unit with its own window,
// and two tab stops that cannot take the focus.
WindowDefinitions UnitsOfEveryKind() {
  // The new units are appended, so indexes 0 to 4 stay as TestDefinitions left them.
  WindowDefinitions d = TestDefinitions();
  auto& units = d.windows[0].units;
  units.push_back(
      ControlUnit(kShown, kTypeTimer, "", 10, 20, 30, 40, kUnitVisible | kUnitTabStop, {}, {}));
  units.push_back(ControlUnit(kNested, kTypeTimer, "", 2, 3, 8, 9, kUnitVisible, {}, {}));
  units.back().unit.parent = kShown;
  // Flags 0: hidden, with no tab stop, after kNested inside the same parent.
  units.push_back(ControlUnit(kNested2, kTypeTimer, "", 4, 3, 8, 9, 0, {}, {}));
  units.back().unit.parent = kShown;
  units.push_back(
      ControlUnit(kBare, kTypeBare, "", 0, 0, 5, 5, kUnitVisible | kUnitTabStop, {}, {}));
  units.push_back(ControlUnit(kOwnWindow, kTypeOwnWindow, "", 40, 40, 20, 20,
                              kUnitVisible | kUnitTabStop, {}, {}));
  units.push_back(ControlUnit(kDisabledStop, kTypeTimer, "", 70, 40, 5, 5,
                              kUnitVisible | kUnitDisabled | kUnitTabStop, {}, {}));
  units.push_back(ControlUnit(kHiddenStop, kTypeTimer, "", 80, 40, 5, 5, kUnitTabStop, {}, {}));
  return d;
}

// Read in the created handler, before the window is shown. The window's children are the windowed
// top-level controls in stored order, the nested ones stand inside kShown, and each is visible and
// enabled as its flags say.
TEST_F(Lifecycle, ControlsStandUnderTheirParentsInStoredOrderAndShowAsStored) {
  struct Seen {
    std::vector<ws::Hwnd> children, nestedChildren;
    ws::Hwnd nestedParent = 0;
    std::vector<std::pair<uint32_t, bool>> visible, enabled;
  } seen;
  std::vector<ws::Hwnd> expectedOrder;
  ws::Hwnd shown = 0, nested = 0, nested2 = 0;
  g.inCreated = [&](Runtime& rt) {
    // Loaded, not yet shown: every control as the load left it.
    shown = rt.GetWindowHandle(kWin, kShown);
    nested = rt.GetWindowHandle(kWin, kNested);
    nested2 = rt.GetWindowHandle(kWin, kNested2);
    for (uint32_t unit : {kTimer, kShown, kOwnWindow, kDisabledStop, kHiddenStop})
      expectedOrder.push_back(rt.GetWindowHandle(kWin, unit));
    seen.children = desk().Children(g.window);
    seen.nestedChildren = desk().Children(shown);
    seen.nestedParent = desk().GetParent(nested);
    for (uint32_t unit : {kTimer, kShown, kNested, kOwnWindow, kDisabledStop, kHiddenStop}) {
      const auto info = desk().Info(rt.GetWindowHandle(kWin, unit));
      seen.visible.push_back({unit, info && info->visible});
      seen.enabled.push_back({unit, info && info->enabled});
    }
    EXPECT_NE(rt.FindLibraryUnit(kWin, kBare), nullptr);
  };
  desk().At(300, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(UnitsOfEveryKind()), 0u);
  // The first stored control on top; the nested ones inside their parent only.
  EXPECT_EQ(seen.children, expectedOrder);
  EXPECT_EQ(seen.nestedChildren, (std::vector<ws::Hwnd>{nested, nested2}));
  EXPECT_EQ(seen.nestedParent, shown);
  const std::vector<std::pair<uint32_t, bool>> visible = {
      {kTimer, false},    {kShown, true},        {kNested, true},
      {kOwnWindow, true}, {kDisabledStop, true}, {kHiddenStop, false}};
  EXPECT_EQ(seen.visible, visible);
  const std::vector<std::pair<uint32_t, bool>> enabled = {
      {kTimer, true},     {kShown, true},         {kNested, true},
      {kOwnWindow, true}, {kDisabledStop, false}, {kHiddenStop, true}};
  EXPECT_EQ(seen.enabled, enabled);
  // One bare unit was created and is still held by its type.
  EXPECT_EQ(bareType.units.size(), 1u);
}

TEST_F(Lifecycle, TabMovesTheFocusThroughTheTabStopsThatCanTakeIt) {
  struct Case {
    const char* what;
    int32_t enterMovesFocus;
    std::vector<std::pair<int32_t, uint32_t>> keys;  // key, modifiers
    std::vector<uint32_t> focus;                     // the unit with the focus after each key
  };
  constexpr uint32_t kWindow = kWinUnit;
  // Of the tab stops, kBare has no window, kDisabledStop is disabled and kHiddenStop is hidden, so
  // only kShown and kOwnWindow take the focus, and Tab cycles between them.
  const Case cases[] = {
      {"Tab goes round the stops in stored order",
       0,
       {{ws::VK_TAB, 0}, {ws::VK_TAB, 0}, {ws::VK_TAB, 0}},
       {kShown, kOwnWindow, kShown}},
      {"Shift+Tab goes the same way", 0, {{ws::VK_TAB, sim::kShift}}, {kShown}},
      {"Ctrl+Tab and Alt+Tab do not move it",
       0,
       {{ws::VK_TAB, sim::kCtrl}, {ws::VK_TAB, sim::kAlt}},
       {kWindow, kWindow}},
      {"Enter moves it only when the window says so", 0, {{ws::VK_RETURN, 0}}, {kWindow}},
      {"Enter moving the focus", 1, {{ws::VK_RETURN, 0}, {ws::VK_RETURN, 0}}, {kShown, kOwnWindow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WindowSettings settings = OverlayLike();
    settings.enterMovesFocus = c.enterMovesFocus;
    WindowDefinitions d = UnitsOfEveryKind();
    d.windows[0].units[0].unit.unitData = WriteWindowSettings(settings);
    d.windows[0].units[0].unit.flags |= kUnitTabStop;  // the window itself is no stop
    std::vector<uint32_t> focus;
    uint32_t when = 300;
    for (const auto& [key, modifiers] : c.keys) {
      // key and modifiers are copied because the binding goes away after this iteration, long
      // before the action runs.
      desk().At(when, [&, key = key, modifiers = modifiers] { desk().PressKey(key, modifiers); });
      // Read 50 ms after the key, with the focused handle turned back into the unit whose window
      // it is (0 if none).
      desk().At(when + 50, [&] {
        const ws::Hwnd f = desk().GetFocus();
        uint32_t unit = 0;
        for (uint32_t u :
             {kWinUnit, kTimer, kShown, kNested, kOwnWindow, kDisabledStop, kHiddenStop})
          if (g.rt->GetWindowHandle(kWin, u) == f) unit = u;
        focus.push_back(unit);
      });
      when += 100;
    }
    // A plain close message ends each case.
    desk().At(when, [&] { desk().PostMessage(g.window, ws::WM_CLOSE, 0, 0); });
    EXPECT_EQ(Run(d), 0u);
    EXPECT_EQ(focus, c.focus);
  }
}

// A window whose menu bar holds entries of every kind, with a control amid them and a
// top-level entry as its last unit.
WindowDefinitions MenuBarOfEveryKind() {
  // Keeps only the window unit, then adds entries whose levels give the nesting. The saved timer
  // goes between the last two entries, so a control sits amid them and a top-level entry comes
  // last.
  WindowDefinitions d = TestDefinitions();
  auto& units = d.windows[0].units;
  StoredUnit timer = units[4];
  units.resize(1);
  auto menu = [&](uint32_t serial, std::string text, int32_t level, int32_t flags,
                  int32_t shortcut = 0, int32_t handler = kNoHandler) {
    // Entry ids follow the serial, and each entry binds no handler unless one is given.
    units.push_back(MenuUnit(0x26010100 + serial, std::move(text), level, flags, handler));
    units.back().menu.shortcut = shortcut;
  };
  menu(1, "File", 0, 0);
  // Shortcut 15 is the fifteenth of the Ctrl+letter codes, Ctrl+O, and this entry runs the about
  // handler.
  menu(2, "Open", 1, 0, 15, kAbout);
  menu(3, "Recent", 1, 0);
  menu(4, "a.txt", 2, 0);
  menu(5, "-", 1, 0);
  menu(6, "Gone", 1, kMenuHidden);
  menu(7, "Under gone", 2, 0);
  // Shortcut 76 is Del.
  menu(8, "Quit", 1, kMenuDisabled | kMenuChecked, 76);
  menu(9, "Secret", 0, kMenuHidden);
  menu(10, "Inside secret", 1, 0);
  menu(11, "Help", 0, kMenuDisabled);
  menu(12, "View", 0, 0);
  menu(13, "Zoom", 1, kMenuChecked);
  units.push_back(timer);
  menu(14, "Last", 0, 0);
  return d;
}

// A menu as text: an item per line, indented by its depth, with its flags.
std::string Describe(const std::vector<sim::MenuItemInfo>& items, int depth = 0) {
  // Item text with [grayed], [checked] and [popup] marks for each flag, separators as "----", and
  // sub-items indented two spaces per level.
  std::string out;
  for (const auto& item : items) {
    out += std::string(depth * 2, ' ') +
           ((item.flags & ws::MF_SEPARATOR) != 0 ? std::string("----") : item.text);
    if ((item.flags & ws::MF_GRAYED) != 0) out += " [grayed]";
    if ((item.flags & ws::MF_CHECKED) != 0) out += " [checked]";
    if ((item.flags & ws::MF_POPUP) != 0) out += " [popup]";
    out += "\n" + Describe(item.subItems, depth + 1);
  }
  return out;
}

TEST_F(Lifecycle, MenuBarFollowsTheLevelsOfNeighbouringEntries) {
  std::vector<sim::MenuItemInfo> bar;
  g.inCreated = [&](Runtime&) {
    if (const auto info = desk().Info(g.window)) bar = desk().MenuItems(info->menu);
  };
  // Two commands that come from no menu: one with 1 in the high word (an accelerator's) and one
  // with a control's handle in lParam. Only the plain command at 300 ms may reach the about
  // handler.
  desk().At(250, [&] {
    // Commands that come from no menu: an accelerator's, a control's notification.
    ASSERT_FALSE(bar.empty());
    ASSERT_FALSE(bar[0].subItems.empty());
    const uint32_t open = bar[0].subItems[0].id;
    desk().PostMessage(g.window, ws::WM_COMMAND, open | (1u << 16), 0);
    desk().PostMessage(g.window, ws::WM_COMMAND, open, static_cast<std::intptr_t>(g.window));
  });
  desk().At(300, [&] {
    // The entry "Open" is bound to the about handler: its command reaches it.
    ASSERT_FALSE(bar.empty());
    ASSERT_FALSE(bar[0].subItems.empty());
    desk().PostMessage(g.window, ws::WM_COMMAND, bar[0].subItems[0].id, 0);
  });
  // The about handler's box is closed, or Esc at 500 ms would not reach the window.
  desk().At(400, [&] { desk().CloseMessageBox(); });
  desk().At(500, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(MenuBarOfEveryKind()), 0u);
  EXPECT_EQ(Describe(bar),
            "File [popup]\n"
            "  Open\tCtrl+O\n"
            "  Recent [popup]\n"
            "    a.txt\n"
            "  ----\n"
            "  Quit\tDel [grayed] [checked]\n"
            "Help [grayed]\n"
            "View [popup]\n"
            "  Zoom [checked]\n"
            "Last\n");
  // Every entry has its own command, counted from 1000 in stored order.
  ASSERT_EQ(bar.size(), 4u);
  // Every stored entry takes a number, hidden ones included, and the timer takes none. File is
  // 1000, Open 1001, a.txt 1003, Quit 1007, and Last 1013 after the 13 entries before it.
  EXPECT_EQ(bar[0].subItems[0].id, 1001u);
  EXPECT_EQ(bar[0].subItems[1].subItems[0].id, 1003u);
  EXPECT_EQ(bar[0].subItems[3].id, 1007u);
  EXPECT_EQ(bar[3].id, 1013u);
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "about"), 1);
}

TEST(ShortcutNames, EveryCodeAndTheEdgesOfEachRange) {
  // The ranges of codes 1 to 77, each with the name of its first key and how a key's name
  // goes on from there.
  struct Range {
    int32_t first, last;
    std::string prefix;
    bool letters;  // Ctrl+A.. rather than F1..
  };
  // Codes 1 to 74 form five ranges. 75 to 77 are single names, and every code outside 1 to 77 has
  // the empty name.
  const Range ranges[] = {
      {1, 26, "Ctrl+", true},          {27, 38, "F", false},
      {39, 50, "Ctrl+F", false},       {51, 62, "Shift+F", false},
      {63, 74, "Ctrl+Shift+F", false},
  };
  for (const Range& r : ranges)
    for (int32_t code = r.first; code <= r.last; ++code) {
      const int32_t n = code - r.first;
      // n counts from the range's first code: code 41 gives n = 2 and so "Ctrl+F3", and code 3
      // gives "Ctrl+C".
      const std::string key =
          r.letters ? std::string(1, static_cast<char>('A' + n)) : std::to_string(n + 1);
      EXPECT_EQ(ShortcutName(code), r.prefix + key) << code;
    }
  const std::pair<int32_t, std::string> edges[] = {
      {-1, ""},         {0, ""},           {1, "Ctrl+A"},         {26, "Ctrl+Z"},
      {27, "F1"},       {38, "F12"},       {39, "Ctrl+F1"},       {50, "Ctrl+F12"},
      {51, "Shift+F1"}, {62, "Shift+F12"}, {63, "Ctrl+Shift+F1"}, {74, "Ctrl+Shift+F12"},
      {75, "Ins"},      {76, "Del"},       {77, "Alt+Bksp"},      {78, ""},
      {1000, ""},
  };
  for (const auto& [code, name] : edges) EXPECT_EQ(ShortcutName(code), name) << code;
}

// ---------------------------------------------------------------- the window's own settings

TEST_F(Lifecycle, WindowStyleFollowsTheStoredSettings) {
  // Only these bits are compared, so other style bits the runtime may add do not matter.
  constexpr uint32_t kBits = ws::WS_POPUP | ws::WS_CAPTION | ws::WS_SYSMENU | ws::WS_MINIMIZEBOX |
                             ws::WS_MAXIMIZEBOX | ws::WS_THICKFRAME | ws::WS_DISABLED |
                             ws::WS_CLIPCHILDREN;
  constexpr uint32_t kFramed = ws::WS_CAPTION | ws::WS_CLIPCHILDREN;  // WS_CAPTION has the border
  struct Case {
    const char* what;
    int32_t border, controlBox, minButton, maxButton, showInTaskbar, alwaysOnTop;
    int32_t flags;  // of the window unit
    uint32_t style;
    bool owned, topmost;
  };
  const Case cases[] = {
      {"no border: no caption and no boxes, whatever they say", 0, 1, 1, 1, 0, 1, kUnitVisible,
       ws::WS_POPUP | ws::WS_CLIPCHILDREN, true, true},
      {"a fixed border with every box", 1, 1, 1, 1, 0, 0, kUnitVisible,
       kFramed | ws::WS_SYSMENU | ws::WS_MINIMIZEBOX | ws::WS_MAXIMIZEBOX, true, false},
      {"a sizable border, no boxes", 2, 0, 0, 0, 1, 0, kUnitVisible, kFramed | ws::WS_THICKFRAME,
       false, false},
      {"the minimise box alone", 1, 0, 1, 0, 1, 1, kUnitVisible, kFramed | ws::WS_MINIMIZEBOX,
       false, true},
      {"the maximise box alone", 2, 0, 0, 1, 0, 0, kUnitVisible,
       kFramed | ws::WS_THICKFRAME | ws::WS_MAXIMIZEBOX, true, false},
      {"the system menu alone", 3, 1, 0, 0, 0, 0, kUnitVisible, kFramed | ws::WS_SYSMENU, true,
       false},
      {"stored disabled", 0, 0, 0, 0, 0, 0, kUnitVisible | kUnitDisabled,
       ws::WS_POPUP | ws::WS_CLIPCHILDREN | ws::WS_DISABLED, true, false},
  };
  // Start state 0 and a destroy request in the created handler: the style is read while the window
  // keeps its stored rectangle, before any showing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WindowSettings s = OverlayLike();
    s.borderStyle = c.border;
    s.controlBox = c.controlBox;
    s.minButton = c.minButton;
    s.maxButton = c.maxButton;
    s.showInTaskbar = c.showInTaskbar;
    s.alwaysOnTop = c.alwaysOnTop;
    s.startState = 0;
    WindowDefinitions d = TestDefinitions(s);
    d.windows[0].units[0].unit.flags = c.flags;
    std::optional<sim::WindowInfo> info;
    g.inCreated = [&](Runtime& rt) {
      info = desk().Info(g.window);
      rt.RequestDestroy(kWin, true);
    };
    EXPECT_EQ(Run(d), 0u);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->style & kBits, c.style);
    EXPECT_EQ(info->owner != 0, c.owned);
    EXPECT_EQ(info->topmost, c.topmost);
    // The stored place and size: 50 + 279 = 329 and 50 + 217 = 267.
    EXPECT_EQ(info->windowRect, (ws::Rect{50, 50, 329, 267}));
  }
}

TEST_F(Lifecycle, VisibleAndDisableWrittenAtRunTime) {
  // Each write, then what the unit shows: visible, enabled, the properties read back, and
  // whether the window (made inactive beforehand) became the active one.
  struct Step {
    const char* what;
    uint32_t unit;
    int32_t property, value;
    bool visible, enabled, active;
  };
  // Property 5 is visible and 6 disabled. Each step writes one of them, and any non-zero value
  // counts as set.
  const Step steps[] = {
      {"the window hidden", kWinUnit, 5, 0, false, true, false},
      {"and shown again, without taking the activation", kWinUnit, 5, 1, true, true, false},
      {"the hidden timer shown", kTimer, 5, 1, true, true, false},
      {"and hidden again", kTimer, 5, 0, false, true, false},
      {"any value but 0 shows it", kTimer, 5, -7, true, true, false},
      {"disabled", kTimer, 6, 1, true, false, false},
      {"and enabled again", kTimer, 6, 0, true, true, false},
      {"any value but 0 disables it", kTimer, 6, 9, true, false, false},
  };
  struct Seen {
    bool visible, enabled, active;
    int32_t readVisible, readDisabled;
    ws::Rect rect;  // where it stands, in screen coordinates
  };
  std::vector<Seen> seen;
  desk().At(300, [&] {
    // The window is made inactive first, so a show that activated it would be seen.
    desk().ActivationLost();
    for (const Step& s : steps) {
      g.rt->WriteUnitProperty(kWin, s.unit, s.property, PropertyValue::Int(s.value));
      const ws::Hwnd h = g.rt->GetWindowHandle(kWin, s.unit);
      const auto info = desk().Info(h);
      seen.push_back(
          {info && info->visible, info && info->enabled, desk().GetActiveWindow() == g.window,
           g.rt->ReadUnitProperty(kWin, s.unit, 5).value,
           g.rt->ReadUnitProperty(kWin, s.unit, 6).value, info ? info->windowRect : ws::Rect{}});
    }
  });
  // The program's own destroy request ends the run, as it asks no close query.
  desk().At(400, [&] { g.rt->RequestDestroy(kWin); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(steps[k].what);
    EXPECT_EQ(seen[k].visible, steps[k].visible);
    EXPECT_EQ(seen[k].enabled, steps[k].enabled);
    EXPECT_EQ(seen[k].active, steps[k].active);
    EXPECT_EQ(seen[k].readVisible, steps[k].visible ? 1 : 0);
    EXPECT_EQ(seen[k].readDisabled, steps[k].enabled ? 0 : 1);
    // Shown as it was: neither moved nor made smaller (the window still over the work area).
    const ws::Rect client = desk().WorkArea();
    // The window has no frame, so its client area is the work area. The timer then stands at 168,
    // 144 to 224, 192 inside it.
    EXPECT_EQ(seen[k].rect, steps[k].unit == kWinUnit
                                ? client
                                : (ws::Rect{client.left + 168, client.top + 144, client.left + 224,
                                            client.top + 192}));
  }
}

// ---------------------------------------------------------------- units that go

TEST_F(Lifecycle, AControlWhoseWindowIsDestroyedIsNoLongerLoaded) {
  // Its window destroyed on its own, a control is gone: a command naming it is the fatal
  // error of any unit that is not loaded, and its library unit is not handed out any more.
  struct Case {
    // The unit's window is destroyed directly on the desktop, then the command runs. It must fail
    // with error 0, and FindLibraryUnit must return null.
    const char* what;
    uint32_t unit;
    std::function<void(Runtime&)> command;
  };
  const Case cases[] = {
      {"a library unit's handle", kOwnWindow,
       [](Runtime& rt) { rt.GetWindowHandle(kWin, kOwnWindow); }},
      {"a library unit's size", kOwnWindow,
       [](Runtime& rt) { rt.ReadUnitProperty(kWin, kOwnWindow, 2); }},
      {"the timer's handle", kTimer, [](Runtime& rt) { rt.GetWindowHandle(kWin, kTimer); }},
      {"the timer's period", kTimer,
       [](Runtime& rt) { rt.WriteUnitProperty(kWin, kTimer, 8, PropertyValue::Int(300)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A non-null marker, so the null expected below can only come from FindLibraryUnit.
    LibraryUnit* libraryAfter = reinterpret_cast<LibraryUnit*>(1);
    std::vector<std::string> eventsBefore;
    desk().SetMessageBoxAutoClose(ws::IDOK);
    desk().At(300, [&] {
      desk().DestroyWindow(g.rt->GetWindowHandle(kWin, c.unit));
      libraryAfter = g.rt->FindLibraryUnit(kWin, c.unit);
      eventsBefore = g.events;
      c.command(*g.rt);
    });
    // Only reached if the command did not end the run.
    desk().At(500, [&] { desk().PressKey(ws::VK_ESCAPE); });  // ends a run that went on
    EXPECT_EQ(Run(UnitsOfEveryKind()), 0xFFFFFFFFu);
    EXPECT_EQ(libraryAfter, nullptr);
    EXPECT_EQ(desk().MessageBoxCount(), 1);
    if (desk().MessageBoxCount() > 0) {
      EXPECT_NE(desk().MessageBoxes()[0].text.find("error 0"), std::string::npos);
    }
    EXPECT_EQ(g.events, eventsBefore);  // no handler after it
  }
}

TEST_F(Lifecycle, LoadingRaisesCreatedMovedAndSizeChangedInOrder) {
  WindowDefinitions d = TestDefinitions();
  // Event 3 is bound to the moved handler.
  d.windows[0].units[0].unit.events.push_back({3, kMoved});
  std::vector<std::string> afterMove;
  desk().At(300, [&] {
    g.events.clear();
    // Moves without resizing or changing the z-order. Only the moved handler may run.
    desk().SetWindowPos(g.window, 0, 10, 10, 0, 0, ws::SWP_NOSIZE | ws::SWP_NOZORDER);
    afterMove = g.events;
  });
  std::vector<std::string> first;
  // The first three events, taken at 200 ms: created, moved, then the size change at the stored
  // size.
  desk().At(200, [&] { first.assign(g.events.begin(), g.events.begin() + 3); });
  desk().At(400, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(d), 0u);
  EXPECT_EQ(first, (std::vector<std::string>{"created", "moved", "size 279x217"}));
  EXPECT_EQ(afterMove, std::vector<std::string>{"moved"}) << "a move is no size change";
}

TEST_F(Lifecycle, ATrayIconTakenAwayStaysAwayWhenTheNotificationAreaRestarts) {
  std::size_t iconsAfterRemoval = 9, iconsAfterRestart = 9;
  desk().At(300, [&] {
    // Bytes with no icon in them take the icon away. The removal must hold through a restart, and
    // no icon handle may be left.
    g.rt->SetTrayIcon(kWin, {}, "no icon in these bytes");  // takes the icon away
    iconsAfterRemoval = desk().TrayIcons().size();
    desk().RestartShell();
  });
  desk().At(400, [&] {
    iconsAfterRestart = desk().TrayIcons().size();
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  EXPECT_EQ(iconsAfterRemoval, 0u);
  EXPECT_EQ(iconsAfterRestart, 0u);
  EXPECT_EQ(desk().LiveIcons(), 0u);
}

// The destroyed handler still sees the tray icon and the menu bar. No event follows it, although
// taking the bar away changes the window's size and place.
TEST_F(Lifecycle, TheDestroyedEventRunsBeforeTheMenuBarAndTheIconGo) {
  WindowDefinitions d = MenuBarOfEveryKind();
  d.windows[0].units[0].unit.events.push_back({2, kDestroyed});
  d.windows[0].units[0].unit.events.push_back({3, kMoved});
  desk().At(300, [&] {
    g.events.clear();
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(d), 0u);
  // Esc asks the two close queries; then the destroyed event, and no other after it (taking
  // the menu bar away changes the window's size and place).
  EXPECT_EQ(g.events,
            (std::vector<std::string>{"query 12", "query 1", "destroyed, 1 icon, a menu bar"}));
  EXPECT_TRUE(desk().TrayIcons().empty());
  EXPECT_EQ(desk().LiveMenus(), 0u);
}

TEST_F(Lifecycle, AUnitThatSharesAnothersEventsRunsItsHandlers) {
  // A second timer, stored running every 100 ms with no bindings of its own, shares those
  // of the unit named; the first timer is left stopped.
  constexpr uint32_t kSecondTimer = 0x16010030;
  struct Case {
    const char* what;
    uint32_t shares;
    bool ticks;
  };
  const Case cases[] = {
      {"the first timer's", kTimer, true},
      {"none: its own, which are none", 0, false},
      {"a unit that is not stored", 0x16010077, false},
      {"a menu entry's", kMenuAbout, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g.setPeriod = false;
    WindowDefinitions d = TestDefinitions();
    d.windows[0].units.push_back(
        ControlUnit(kSecondTimer, kTypeTimer, "", 0, 0, 5, 5, 0, {}, WriteTimerSettings({1, 100})));
    // 0 means the unit's own bindings, of which this timer has none. An id not stored, or a menu
    // entry's, must not give it the first timer's tick handler.
    d.windows[0].units.back().unit.sharedEvents = c.shares;
    desk().At(550, [&] { desk().PressKey(ws::VK_ESCAPE); });
    EXPECT_EQ(Run(d), 0u);
    // Running every 100 ms until Esc at 550 ms gives ticks at about 100, 200, 300, 400 and 500.
    EXPECT_EQ(g.tickTimesMs.size(), c.ticks ? 5u : 0u);
  }
}

TEST_F(Lifecycle, TheTrayIconIsBroughtUpToDateWhateverTheShellDidMeanwhile) {
  struct Case {
    const char* what;
    std::function<void(SimDesktop&)> meanwhile;
  };
  // Whatever happened before, a later SetTrayIcon must leave exactly one icon, with the latest
  // tip.
  const Case cases[] = {
      {"the shell refused an update and kept the icon",
       [](SimDesktop& d) {
         static const std::vector<uint8_t> ico = TestIco();
         d.SetShellNotifyIconFails(true);
         g.rt->SetTrayIcon(kWin, ico, "refused");
         d.SetShellNotifyIconFails(false);
       }},
      {"the shell lost the icon and has not said so yet",
       [](SimDesktop& d) {
         static const std::vector<uint8_t> ico = TestIco();
         d.RestartShell();
         g.rt->SetTrayIcon(kWin, ico, "lost");
       }},
      {"nothing", [](SimDesktop&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::vector<std::string> tips;
    desk().At(300, [&] {
      static const std::vector<uint8_t> ico = TestIco();
      c.meanwhile(desk());
      g.rt->SetTrayIcon(kWin, ico, "now");
      for (const auto& icon : desk().TrayIcons()) tips.push_back(icon.tip);
    });
    desk().At(400, [&] { desk().PressKey(ws::VK_ESCAPE); });
    EXPECT_EQ(Run(TestDefinitions()), 0u);
    EXPECT_EQ(tips, std::vector<std::string>{"now"});
    EXPECT_EQ(desk().LiveIcons(), 0u);
  }
}

TEST_F(Lifecycle, ControlsWhoseWindowsCannotBeMadeFailTheLoad) {
  // Window creation fails for the timer's class, then for the own-window unit's class. Either
  // failure fails the whole load before any handler runs.
  for (const char* cls : {"WintrelTimer", "TestOwnWindowUnit"}) {
    SCOPED_TRACE(cls);
    SetUp();
    desk().FailCreateWindowForClass(cls);
    desk().SetMessageBoxAutoClose(ws::IDOK);
    EXPECT_EQ(Run(UnitsOfEveryKind()), 0xFFFFFFFFu);
    EXPECT_EQ(desk().MessageBoxCount(), 1);
    EXPECT_TRUE(g.events.empty());
    EXPECT_TRUE(desk().TopLevelWindows().empty());
  }
}

// The creation-time event (7) reaches the observer but never the bound handler, not even later.
// The event from the write of 42 reaches both.
TEST_F(Lifecycle, EventsOfLibraryUnitsAreObservedAndHeldBackWhileTheWindowIsBuilt) {
  gUnitEventAtCreation = true;
  WindowDefinitions d = UnitsOfEveryKind();
  for (auto& u : d.windows[0].units)
    if (u.id == kOwnWindow) u.unit.events.push_back({5, kUnitEvent});
  desk().At(300, [&] {
    g.rt->WriteUnitProperty(kWin, kOwnWindow, 9, PropertyValue::Int(42));
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(d), 0u);
  const std::string unit = std::to_string(kOwnWindow);
  EXPECT_EQ(g.observed, (std::vector<std::string>{"observed 1 " + unit + " 5 7",
                                                  "observed 1 " + unit + " 5 1 42"}));
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "unit event 7"), 0)
      << "raised while the window was built";
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "unit event 1 42"), 1);
}

// The Esc posted while the window was built must not close it: the window is still there at 300
// ms.
TEST_F(Lifecycle, EscPressedWhileTheWindowIsBuiltDoesNotCloseIt) {
  gEscAtCreation = true;
  bool alive = false;
  desk().At(300, [&] {
    alive = desk().IsWindow(g.window);
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(UnitsOfEveryKind()), 0u);
  EXPECT_TRUE(alive);
  EXPECT_EQ(g.events.front(), "created");
}

TEST_F(Lifecycle, AQuitMessageWaitingWhileTheWindowLoadsEndsTheLoopWithItsCode) {
  g.quitBeforeLoad = true;
  // Esc is only there to end the run if the quit message were lost. The run is expected to end
  // long before it.
  desk().At(1000, [&] { desk().PressKey(ws::VK_ESCAPE); });  // were it lost
  // The code posted with the quit message becomes the process's exit code, and the exit routine
  // still runs once.
  EXPECT_EQ(Run(TestDefinitions()), 7u);
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "created"), 1);
  EXPECT_LT(desk().ElapsedMs(), 100u);
  EXPECT_EQ(g.freeCalls, 1);
}

TEST_F(Lifecycle, AClickBesideTheTrayMenuClosesIt) {
  bool openBefore = false, openAfter = true;
  desk().At(300, [&] { desk().ClickTrayIcon(g.window, 100, sim::TrayClick::Right); });
  desk().At(400, [&] {
    openBefore = desk().MenuOpen();
    // Clicks at a point off the tray menu. The menu closes without choosing, so the exit handler
    // never runs.
    desk().Click(20, 20);
  });
  desk().At(500, [&] { openAfter = desk().MenuOpen(); });
  desk().At(600, [&] { desk().PressKey(ws::VK_ESCAPE); });
  EXPECT_EQ(Run(TestDefinitions()), 0u);
  EXPECT_TRUE(openBefore);
  EXPECT_FALSE(openAfter);
  EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "exit selected"), 0);
}

TEST_F(Lifecycle, AUnitsSoundReachesTheDesktopAndAnEmptyOnePlaysNothing) {
  const std::vector<uint8_t> sound = {1, 2, 3};
  desk().At(300, [&] {
    // Property 10 carries a block that PropertyChanged plays. The empty block written next must
    // not reach the desktop, leaving one played sound.
    g.rt->WriteUnitProperty(kWin, kOwnWindow, 10, PropertyValue::Bytes(sound));
    g.rt->WriteUnitProperty(kWin, kOwnWindow, 10, PropertyValue::Bytes({}));
    desk().PressKey(ws::VK_ESCAPE);
  });
  EXPECT_EQ(Run(UnitsOfEveryKind()), 0u);
  EXPECT_EQ(desk().PlayedSounds(), std::vector<std::vector<uint8_t>>{sound});
}

TEST_F(Lifecycle, ARunningTimerIsKilledWithItsWindowAndAStoppedOneIsLeftAlone) {
  // The desktop would drop the timers of a window that is gone; the runtime kills a running
  // timer's own while its window is still there.
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    SetUp();
    g.setPeriod = running;
    ws::Hwnd timer = 0;
    desk().At(300, [&] {
      timer = g.rt->GetWindowHandle(kWin, kTimer);
      desk().PressKey(ws::VK_ESCAPE);
    });
    EXPECT_EQ(Run(TestDefinitions()), 0u);
    using Killed = test_support::CheckedDesktop::KilledTimer;
    // A running timer is killed exactly once, for the timer unit's window, before the window goes.
    // A stopped one is not killed at all.
    const std::vector<Killed> expected =
        running ? std::vector<Killed>{{timer, 1, true}} : std::vector<Killed>{};
    EXPECT_EQ(checked->KilledTimers(), expected);
  }
}

}  // namespace
}  // namespace wintrel::runtime
