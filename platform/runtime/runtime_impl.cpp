/*
 * Implements the window runtime over the window system seam. StartRuntime reads and checks the
 * stored window definitions and creates a hidden owner window. LoadStartupWindow then builds a
 * window with its menu bar and controls while events are held back, and raises its first events.
 * Messages go through Deliver, which follows the user-busy notice, takes Esc, Tab and Enter, and
 * dispatches the rest to WindowUnitProc, TimerUnitProc or library units, whose events RaiseEvent
 * maps through the stored bindings to the program's handlers. The suppression counter, ended_ and
 * each window's open flag gate events and commands, and FinishProcess or Fatal runs the exit
 * processing once.
 */
#include "platform/runtime/runtime_impl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/ico.h"
#include "platform/runtime/runtime_messages.h"

namespace wintrel::runtime {

using namespace wintrel::ws;

namespace {

constexpr const char* kWindowClass = "WintrelWindow";
constexpr const char* kTimerClass = "WintrelTimer";
constexpr const char* kOwnerClass = "WintrelOwner";
constexpr uint32_t kTrayIconId = 100;
// Menu entries get command ids counting up from here in stored order, so WM_COMMAND can map an id
// back to its unit.
constexpr uint32_t kFirstMenuCommand = 1000;
// The only timer id a timer unit's window uses; TimerUnitProc passes WM_TIMER with any other id to
// the default procedure.
constexpr std::uintptr_t kTimerId = 1;

// Event numbers of the window unit.
constexpr int32_t kEventCreated = 0;
constexpr int32_t kEventCloseQuery = 1;
constexpr int32_t kEventDestroyed = 2;
constexpr int32_t kEventMoved = 3;
constexpr int32_t kEventSizeChanged = 4;
constexpr int32_t kEventTray = 9;
// On WM_CLOSE this query is raised before kEventCloseQuery, and either can keep the window.
constexpr int32_t kEventQueryClose = 12;
// Event of the timer unit.
constexpr int32_t kEventTimer = 0;

// The high bit of the key state is set while the key is held down.
bool KeyDown(WindowSystem& ws, int32_t vk) { return (ws.GetKeyState(vk) & 0x8000) != 0; }

// Maps the mouse message in a tray notification's lParam to the tray event's argument: 1 left
// click, 2 left double click, 3 right click or context menu, and 0 for anything else, which raises
// no event.
int32_t TrayCode(std::intptr_t mouseMessage) {
  switch (static_cast<uint32_t>(mouseMessage & 0xFFFF)) {
    case WM_LBUTTONUP: return 1;
    case WM_LBUTTONDBLCLK: return 2;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: return 3;
    default: return 0;
  }
}

}  // namespace

// Text shown after a tab in a popup entry for a stored shortcut number. For example 3 gives
// Ctrl+C, 30 gives F4 and 41 gives Ctrl+F3; 0 or any number outside 1 to 77 gives an empty string,
// which adds no tab.
std::string ShortcutName(int32_t shortcut) {
  if (shortcut >= 1 && shortcut <= 26)
    return std::string("Ctrl+") + static_cast<char>('A' + shortcut - 1);
  if (shortcut >= 27 && shortcut <= 38) return "F" + std::to_string(shortcut - 26);
  if (shortcut >= 39 && shortcut <= 50) return "Ctrl+F" + std::to_string(shortcut - 38);
  if (shortcut >= 51 && shortcut <= 62) return "Shift+F" + std::to_string(shortcut - 50);
  if (shortcut >= 63 && shortcut <= 74) return "Ctrl+Shift+F" + std::to_string(shortcut - 62);
  switch (shortcut) {
    case 75: return "Ins";
    case 76: return "Del";
    case 77: return "Alt+Bksp";
    default: return "";
  }
}

// Linear search by stored id over every unit, menu entries included; if ids repeat, the first
// match wins.
LiveUnit* LiveWindow::Unit(uint32_t unitId) {
  for (auto& u : units)
    if (u->stored->id == unitId) return u.get();
  return nullptr;
}

// The handler table is keyed by stored offset, so a repeated offset keeps the last binding. Each
// external starts at 0, meaning not yet resolved; CallExternalRoutine resolves it on first use.
RuntimeImpl::RuntimeImpl(WindowSystem& windows, const ProgramImage& program)
    : ws_(windows), program_(program) {
  for (const auto& b : program.handlers) handlers_[b.offset] = b.handler;
  externals_.assign(program.externals.size(), 0);
}

RuntimeImpl::~RuntimeImpl() = default;

// ---------------------------------------------------------------- life cycle

void RuntimeImpl::StartRuntime() {
  // Every command is inert once the process has ended.
  if (ended_) return;
  defs_ = ReadWindowDefinitions(program_.windowDefinitions);
  if (!defs_) return Fatal(kErrorGeneral);
  // Every binding must name a handler of the program.
  auto known = [&](int32_t offset) { return offset == kNoHandler || handlers_.count(offset) != 0; };
  for (const auto& w : defs_->windows)
    for (const auto& u : w.units) {
      if (u.isMenu ? !known(u.menu.handler)
                   : !std::all_of(u.unit.events.begin(), u.unit.events.end(),
                                  [&](const EventBinding& e) { return known(e.handler); }))
        return Fatal(kErrorGeneral);
    }

  ws_.RegisterClass({kWindowClass, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, true});
  ws_.RegisterClass({kTimerClass, 0, true});
  ws_.RegisterClass({kOwnerClass, 0, true});
  // A hidden tool popup. Windows stored without a taskbar entry are created owned by it (see
  // CreateWindowUnit), and owned windows get no taskbar button.
  CreateDesc owner;
  owner.exStyle = WS_EX_TOOLWINDOW;
  owner.className = kOwnerClass;
  owner.style = WS_POPUP;
  owner.proc = &RuntimeImpl::OwnerProc;
  owner.context = this;
  owner_ = ws_.CreateWindow(owner);
  if (owner_ == 0) return Fatal(kErrorGeneral);
  // The shell broadcasts this registered message when the taskbar is recreated;
  // HandleWindowMessage compares against it to add the tray icon again.
  taskbarCreated_ = ws_.RegisterWindowMessage("TaskbarCreated");
}

void RuntimeImpl::AddExitRoutine(ExitRoutine routine) {
  if (ended_ || routine == nullptr) return;
  // Each routine is registered once; a duplicate is ignored, and ExitProcessing calls them in the
  // order added.
  if (std::find(exitRoutines_.begin(), exitRoutines_.end(), routine) == exitRoutines_.end())
    exitRoutines_.push_back(routine);
}

void* RuntimeImpl::Allocate(std::size_t bytes) {
  if (ended_) return nullptr;
  // malloc(0) may return null, so a zero-byte request asks for one byte and null keeps meaning
  // failure.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) Fatal(kErrorGeneral);
  return p;
}

void RuntimeImpl::Free(void* block) { std::free(block); }

void RuntimeImpl::RaiseRuntimeError(int32_t code) { Fatal(code); }

void RuntimeImpl::Fatal(int32_t code) {
  // Only the first error is reported; a Fatal raised during its own exit processing, or after the
  // end, does nothing.
  if (ended_ || failed_) return;
  failed_ = true;
  // Events are held back from here on and never released, so no handler runs while the box is up
  // or while windows are torn down.
  ++suppression_;
  const std::string text = "Run-time error " + std::to_string(code);
  ws_.MessageBox(0, text, "Wintrel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  // On a fatal error the program's exit routines are dropped; only the runtime's own teardown
  // runs.
  exitRoutines_.clear();
  ExitProcessing();
  ended_ = true;
  exitCode_ = 0xFFFFFFFFu;
  ws_.ExitProcess(exitCode_);
}

// Runs the exit routines, frees the external libraries, then destroys every open window and
// finally the owner. The swap empties the list first, so a routine that ends up here again finds
// nothing to run, and the raised suppression keeps destroyed events from reaching handlers.
void RuntimeImpl::ExitProcessing() {
  ++suppression_;
  std::vector<ExitRoutine> routines;
  routines.swap(exitRoutines_);
  for (ExitRoutine r : routines) r(*this);
  ws_.FreeExternalLibraries();
  for (auto& w : windows_)
    if (w->open && w->hwnd != 0) ws_.DestroyWindow(w->hwnd);
  if (owner_ != 0) ws_.DestroyWindow(owner_);
  owner_ = 0;
}

// Normal end after the entry routine returns. The exit code is quitCode_, which RunMessageLoop
// sets from WM_QUIT. A call after Fatal or a second call returns the code already set without
// running anything.
uint32_t RuntimeImpl::FinishProcess() {
  if (ended_) return exitCode_;
  ExitProcessing();
  ended_ = true;
  exitCode_ = quitCode_;
  ws_.ExitProcess(exitCode_);
  return exitCode_;
}

// One message of the thread's queue, in both loops: the user-busy notice is followed here,
// the rest is pre-translated (keys and the tray) or translated and dispatched.
void RuntimeImpl::Deliver(const Message& m) {
  // The busy notice is a thread message with no window; it is followed here and never dispatched.
  if (m.hwnd == 0 && m.message == ws::kUserBusyChangedMessage) {
    FollowUserBusy();
    return;
  }
  // Keys the runtime takes (Esc, Tab, Enter) go no further.
  if (PreTranslate(m)) return;
  ws_.TranslateMessage(m);
  ws_.DispatchMessage(m);
}

// Drains the queue without waiting. A WM_QUIT taken here is posted again, so the main loop's
// GetMessage still sees it and ends with the same code.
void RuntimeImpl::DispatchPending() {
  Message m;
  while (!ended_ && ws_.PeekMessage(m, true)) {
    if (m.message == WM_QUIT) {
      ws_.PostQuitMessage(static_cast<int32_t>(m.wParam));
      return;
    }
    Deliver(m);
  }
}

bool RuntimeImpl::AnyWindowOpen() const {
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w->open; });
}

void RuntimeImpl::RunMessageLoop() {
  // With no open window, nothing would post the quit that ends the loop, so it is not entered.
  if (ended_ || !AnyWindowOpen()) return;
  loopRunning_ = true;
  // Windows shown before the loop started are hidden now if the user is already busy.
  FollowUserBusy();
  Message m;
  while (ws_.GetMessage(m)) Deliver(m);
  loopRunning_ = false;
  // GetMessage returns false only for WM_QUIT, whose wParam becomes the exit code FinishProcess
  // uses.
  if (m.message == WM_QUIT) quitCode_ = static_cast<uint32_t>(m.wParam);
}

// While the user is busy where the snow should not be seen (a full-screen program, the
// session locked, the display off), the process's windows are hidden and its clock is held:
// nothing is drawn and no timer comes, and afterwards everything goes on from where it was.
// Told by a message in the loop; looked at again after every nested loop of the system's
// (a menu, a message box), which may have taken that message.
void RuntimeImpl::FollowUserBusy() {
  if (ended_) return;
  if (ws_.UserBusy()) {
    // The clock is held once per busy spell. The window scan runs on every notice, so windows
    // shown in between are hidden too; already hidden ones are not visible and are not listed
    // twice.
    if (!heldForBusy_) ws_.HoldClock(true);
    heldForBusy_ = true;
    // Also a window shown since the clock was held (the first, at the start).
    for (auto& w : windows_)
      if (w->open && w->hwnd != 0 && ws_.IsWindowVisible(w->hwnd)) {
        hiddenForBusy_.push_back(w->hwnd);
        ws_.ShowWindow(w->hwnd, SW_HIDE);
      }
    return;
  }
  // Coming back from busy, only the windows this runtime hid are shown again, without activating,
  // and only those that still exist; then the clock runs again.
  if (!heldForBusy_) return;
  heldForBusy_ = false;
  for (Hwnd h : hiddenForBusy_)
    if (ws_.IsWindow(h)) ws_.ShowWindow(h, SW_SHOWNA);
  hiddenForBusy_.clear();
  ws_.HoldClock(false);
}

bool RuntimeImpl::PreTranslate(const Message& msg) {
  // Only key presses are taken, and only while events are not held back.
  if (msg.message != WM_KEYDOWN || suppression_ > 0) return false;
  for (auto& w : windows_) {
    if (!w->open) continue;
    bool ours = false;
    // The key belongs to a window when its target or one of the target's ancestors is that window.
    // The first open window that owns it decides, and keys of windows not loaded by the runtime
    // pass through.
    for (Hwnd h = msg.hwnd; h != 0; h = ws_.GetParent(h))
      if (h == w->hwnd) {
        ours = true;
        break;
      }
    if (!ours) continue;
    const int32_t vk = static_cast<int32_t>(msg.wParam);
    const bool modifiers =
        KeyDown(ws_, VK_CONTROL) || KeyDown(ws_, VK_SHIFT) || KeyDown(ws_, VK_MENU);
    // Esc closes only with no modifier held and only when the window's setting allows it. It goes
    // through WM_CLOSE, so the close queries still run.
    if (vk == VK_ESCAPE && w->settings.escCloses != 0 && !modifiers) {
      ws_.SendMessage(w->hwnd, WM_CLOSE, 0, 0);
      return true;
    }
    // Tab moves focus unless Ctrl or Alt is held. Shift+Tab also moves forward, since MoveFocus
    // goes one way only.
    if (vk == VK_TAB && !KeyDown(ws_, VK_CONTROL) && !KeyDown(ws_, VK_MENU)) {
      MoveFocus(*w);
      return true;
    }
    // Enter moves focus when the window's setting asks for it, whatever modifiers are held.
    if (vk == VK_RETURN && w->settings.enterMovesFocus != 0) {
      MoveFocus(*w);
      return true;
    }
    return false;
  }
  return false;
}

// Cycles focus forward through the controls marked as tab stops that are visible and enabled, in
// stored order, skipping menu entries and the window unit. From the last stop, or when focus is on
// none of them, it goes to the first; for example stops A, B, C with focus on C gives A.
void RuntimeImpl::MoveFocus(LiveWindow& w) {
  std::vector<Hwnd> stops;
  for (auto& u : w.units)
    if (!u->stored->isMenu && u.get() != w.units[0].get() && u->hwnd != 0 &&
        (u->stored->unit.flags & kUnitTabStop) != 0 && ws_.IsWindowVisible(u->hwnd) &&
        ws_.IsWindowEnabled(u->hwnd))
      stops.push_back(u->hwnd);
  if (stops.empty()) return;
  const Hwnd focus = ws_.GetFocus();
  auto it = std::find(stops.begin(), stops.end(), focus);
  ws_.SetFocus(it == stops.end() || std::next(it) == stops.end() ? stops.front() : *std::next(it));
}

// ---------------------------------------------------------------- loading

LiveWindow* RuntimeImpl::FindWindow(uint32_t windowId) {
  // Finds open windows only. A closed window keeps its LiveWindow in windows_ but is no longer
  // found, so commands naming it act as if it were not loaded.
  for (auto& w : windows_)
    if (w->stored->id == windowId && w->open) return w.get();
  return nullptr;
}

void RuntimeImpl::LoadStartupWindow(uint32_t windowId) {
  if (ended_) return;
  const StoredWindow* stored = nullptr;
  if (defs_)
    for (const auto& w : defs_->windows)
      if (w.id == windowId) stored = &w;
  // The first stored unit must be the window unit itself; every later use of units[0] relies on
  // that.
  if (stored == nullptr || stored->units.empty() || stored->units[0].isMenu ||
      UnitClass(stored->units[0].id) != kUnitClassWindow)
    return Fatal(kErrorGeneral);

  // Pending messages are delivered first. Events are then held back while building, so no handler
  // sees a half-built window.
  DispatchPending();
  ++suppression_;
  auto live = std::make_unique<LiveWindow>();
  live->runtime = this;
  live->stored = stored;
  for (const auto& su : stored->units) {
    auto u = std::make_unique<LiveUnit>();
    u->runtime = this;
    u->window = live.get();
    u->stored = &su;
    live->units.push_back(std::move(u));
  }
  LiveWindow& w = *live;
  // The window is listed before it is built; on failure it stays listed, marked closed.
  windows_.push_back(std::move(live));
  if (!BuildWindow(w)) {
    // Discard what was built, then report.
    if (w.hwnd != 0) ws_.DestroyWindow(w.hwnd);
    if (w.menuBar != 0) ws_.DestroyMenu(w.menuBar);
    w.menuBar = 0;
    w.open = false;
    return Fatal(kErrorGeneral);
  }
  // Messages produced by creation are delivered while events are still held back, so the created
  // event is the first a handler hears.
  DispatchPending();
  if (ended_) return;
  --suppression_;

  LiveUnit& self = *w.units[0];
  // Created, moved, then size-changed. Any handler may close the window or end the process, so
  // each step checks before the next.
  RaiseEvent(w, self, kEventCreated, {});
  if (ended_ || !w.open) return;
  RaiseEvent(w, self, kEventMoved, {});
  if (ended_ || !w.open) return;
  RaiseEvent(w, self, kEventSizeChanged, {});
  if (ended_ || !w.open) return;
  // A window stored as not visible stays hidden until the program shows it.
  if ((self.stored->unit.flags & kUnitVisible) != 0) ShowInStartState(w);
}

bool RuntimeImpl::BuildWindow(LiveWindow& w) {
  // The menu bar is built first because CreateWindowUnit attaches it as the window is created.
  BuildMenuBar(w);
  if (!CreateWindowUnit(w)) return false;
  // Controls in the reverse of their stored order.
  for (std::size_t k = w.units.size(); k-- > 1;) {
    LiveUnit& u = *w.units[k];
    if (u.stored->isMenu) continue;
    if (!CreateControl(w, u)) return false;
  }
  // Parents, stacking order, visibility.
  for (std::size_t k = 1; k < w.units.size(); ++k) {
    LiveUnit& u = *w.units[k];
    if (u.stored->isMenu || u.hwnd == 0) continue;
    Hwnd parent = w.hwnd;
    if (u.stored->unit.parent != 0) {
      LiveUnit* p = w.Unit(u.stored->unit.parent);
      if (p == nullptr || p->hwnd == 0) return false;
      parent = p->hwnd;
    }
    if (ws_.GetParent(u.hwnd) != parent) ws_.SetParent(u.hwnd, parent);
    ws_.SetWindowPos(u.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Visibility is applied last, once parents and order are set; SW_SHOWNA keeps a control from
  // taking activation.
  for (std::size_t k = 1; k < w.units.size(); ++k) {
    LiveUnit& u = *w.units[k];
    if (u.stored->isMenu || u.hwnd == 0) continue;
    ws_.ShowWindow(u.hwnd, (u.stored->unit.flags & kUnitVisible) != 0 ? SW_SHOWNA : SW_HIDE);
  }
  return true;
}

bool RuntimeImpl::CreateWindowUnit(LiveWindow& w) {
  LiveUnit& self = *w.units[0];
  const UnitRecord& rec = self.stored->unit;
  if (rec.unitType != kTypeWindow) return false;
  auto settings = ReadWindowSettings(rec.unitData);
  if (!settings) return false;
  w.settings = *settings;
  const WindowSettings& s = w.settings;

  uint32_t style = WS_CLIPCHILDREN;
  // Border style 0 gives a popup without a caption. Any other value gives a captioned frame with
  // the buttons the settings ask for, and 2 adds a sizing frame.
  if (s.borderStyle == 0) {
    style |= WS_POPUP;
  } else {
    style |= WS_OVERLAPPED | WS_CAPTION | WS_BORDER;
    if (s.controlBox != 0) style |= WS_SYSMENU;
    if (s.minButton != 0) style |= WS_MINIMIZEBOX;
    if (s.maxButton != 0) style |= WS_MAXIMIZEBOX;
    if (s.borderStyle == 2) style |= WS_THICKFRAME;
  }
  if ((rec.flags & kUnitDisabled) != 0) style |= WS_DISABLED;

  // A window stored without a taskbar entry is owned by the hidden owner window and so gets no
  // button there.
  CreateDesc d{.className = kWindowClass,
               .title = s.title,
               .style = style,
               .x = rec.left,
               .y = rec.top,
               .width = rec.width,
               .height = rec.height,
               .parentOrOwner = s.showInTaskbar == 0 ? owner_ : 0,
               .menuOrId = w.menuBar,
               .proc = &RuntimeImpl::WindowUnitProc,
               .context = &w};
  w.hwnd = ws_.CreateWindow(d);
  if (w.hwnd == 0) return false;
  self.hwnd = w.hwnd;
  w.open = true;

  // If the window system still gave a border-style-0 window a caption, the caption is stripped and
  // the frame recomputed.
  if (s.borderStyle == 0 &&
      (ws_.GetWindowLong(w.hwnd, GWL_STYLE) & static_cast<int32_t>(WS_CAPTION)) != 0) {
    ws_.SetWindowLong(w.hwnd, GWL_STYLE,
                      ws_.GetWindowLong(w.hwnd, GWL_STYLE) & ~static_cast<int32_t>(WS_CAPTION));
    ws_.SetWindowPos(w.hwnd, 0, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  const Rect r = ws_.GetWindowRect(w.hwnd);
  // The stored size is applied again whenever the created window's outer size differs from it.
  if (r.Width() != rec.width || r.Height() != rec.height)
    ws_.MoveWindow(w.hwnd, rec.left, rec.top, rec.width, rec.height, true);
  ws_.SetDefaultGuiFont(w.hwnd);
  if (s.alwaysOnTop != 0)
    ws_.SetWindowPos(w.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

bool RuntimeImpl::CreateControl(LiveWindow& w, LiveUnit& u) {
  const UnitRecord& rec = u.stored->unit;
  // Only ids of the control class may be created here; any other id in a control slot fails the
  // build.
  if (UnitClass(u.stored->id) != kUnitClassControl) return false;
  uint32_t style = WS_CHILD;
  if ((rec.flags & kUnitDisabled) != 0) style |= WS_DISABLED;
  if ((rec.flags & kUnitTabStop) != 0) style |= WS_TABSTOP;
  // Every control stands where its record places it, a child of the window under its id.
  UnitCreateParams p;
  p.stored = rec.unitData;
  p.style = style;
  p.parent = w.hwnd;
  // The child id is the low 16 bits of the unit id.
  p.controlId = static_cast<int32_t>(u.stored->id & 0xFFFF);
  p.left = rec.left;
  p.top = rec.top;
  p.width = rec.width;
  p.height = rec.height;
  p.windowId = w.stored->id;
  p.unitId = u.stored->id;
  p.designer = false;

  // Timer units are the runtime's own: a window of the timer class whose procedure raises the
  // timer event. The timer starts at the stored period, where 0 or less means none.
  if (rec.unitType == kTypeTimer) {
    auto settings = ReadTimerSettings(rec.unitData);
    if (!settings) return false;
    u.hwnd =
        ws_.CreateWindow(ControlWindowDesc(p, kTimerClass, style, &RuntimeImpl::TimerUnitProc, &u));
    if (u.hwnd == 0) return false;
    SetTimerPeriod(u, settings->period);
    return true;
  }
  // Any other type is created by the first library type with a matching id, and a type no library
  // provides fails the build. The library unit owns its window, which becomes the unit's hwnd.
  for (LibraryUnitType* type : program_.libraryTypes) {
    if (type == nullptr || type->TypeId() != rec.unitType) continue;
    u.library = type->CreateUnit(*this, p);
    if (u.library == nullptr) return false;
    u.hwnd = u.library->Window();
    return true;
  }
  return false;
}

void RuntimeImpl::BuildMenuBar(LiveWindow& w) {
  // Every menu entry gets a command id, hidden ones too, counting from 1000 in stored order; for
  // example the third menu entry gets 1002.
  uint32_t next = kFirstMenuCommand;
  for (auto& u : w.units)
    if (u->stored->isMenu) u->commandId = next++;
  w.menuBar = ws_.CreateMenu();
  bool any = false;
  for (std::size_t k = 0; k < w.units.size(); ++k) {
    const StoredUnit& su = *w.units[k]->stored;
    // Only visible entries of level 0 go on the bar; deeper entries are collected by BuildPopup.
    if (!su.isMenu || su.menu.level != 0 || (su.menu.flags & kMenuHidden) != 0) continue;
    MenuItem item;
    item.text = su.menu.text;
    item.id = w.units[k]->commandId;
    // An entry has a submenu when the next stored unit is a menu entry of a deeper level.
    const bool hasChildren = k + 1 < w.units.size() && w.units[k + 1]->stored->isMenu &&
                             w.units[k + 1]->stored->menu.level > su.menu.level;
    if (hasChildren) {
      item.flags |= MF_POPUP;
      item.submenu = BuildPopup(w, k);
    }
    if ((su.menu.flags & kMenuDisabled) != 0) item.flags |= MF_GRAYED;
    ws_.AppendMenu(w.menuBar, item);
    any = true;
  }
  // A bar without entries is kept but not attached: an empty bar would still take a
  // strip of the window.
  if (!any) {
    ws_.DestroyMenu(w.menuBar);
    w.menuBar = 0;
  }
}

// Builds the popup for the entry at index from the run of following menu entries that are deeper
// than it. Each direct child spans itself plus the deeper entries after it; a span longer than one
// gets its own popup recursively, and the loop jumps past it. For example, with levels 0,1,2,2,1
// and index 0, entry 1 becomes a popup of entries 2 and 3, and entry 4 is a plain item.
Hmenu RuntimeImpl::BuildPopup(LiveWindow& w, std::size_t index) {
  Hmenu popup = ws_.CreatePopupMenu();
  const int32_t level = w.units[index]->stored->menu.level;
  std::size_t j = index + 1;
  while (j < w.units.size() && w.units[j]->stored->isMenu &&
         w.units[j]->stored->menu.level > level) {
    std::size_t next = j + 1;
    const int32_t childLevel = w.units[j]->stored->menu.level;
    while (next < w.units.size() && w.units[next]->stored->isMenu &&
           w.units[next]->stored->menu.level > childLevel)
      ++next;
    const MenuRecord& m = w.units[j]->stored->menu;
    // A hidden entry is skipped together with its whole span.
    if ((m.flags & kMenuHidden) == 0) {
      MenuItem item;
      item.id = w.units[j]->commandId;
      // An entry whose text is a single dash becomes a separator and takes no other flag or
      // submenu.
      if (m.text == "-") {
        item.flags = MF_SEPARATOR;
      } else {
        item.text = m.text;
        const std::string shortcut = ShortcutName(m.shortcut);
        if (!shortcut.empty()) item.text += "\t" + shortcut;
        if ((m.flags & kMenuDisabled) != 0) item.flags |= MF_GRAYED;
        if ((m.flags & kMenuChecked) != 0) item.flags |= MF_CHECKED;
        if (next > j + 1) {
          item.flags |= MF_POPUP;
          item.submenu = BuildPopup(w, j);
        }
      }
      ws_.AppendMenu(popup, item);
    }
    j = next;
  }
  return popup;
}

// Start state 3 maximises the window and then places it exactly over the nearest work area; 2
// shows it minimised, and any other value shows it normally. Each show or move can raise events
// whose handlers destroy the window, so state 3 checks w.open between steps.
void RuntimeImpl::ShowInStartState(LiveWindow& w) {
  switch (w.settings.startState) {
    case 3: {
      if (ws_.IsIconic(w.hwnd) || ws_.IsZoomed(w.hwnd)) ws_.ShowWindow(w.hwnd, SW_RESTORE);
      if (!w.open) return;
      ws_.ShowWindow(w.hwnd, SW_SHOWMAXIMIZED);
      if (!w.open) return;
      const Rect area = ws_.WorkAreaNearest(w.hwnd);
      ws_.SetWindowPos(w.hwnd, 0, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER);
      if (!w.open) return;
      ws_.ShowWindow(w.hwnd, SW_SHOW);
      break;
    }
    case 2: ws_.ShowWindow(w.hwnd, SW_SHOWMINIMIZED); break;
    default: ws_.ShowWindow(w.hwnd, SW_SHOW); break;
  }
}

// A window shown maximised over the work area goes on covering it when the screen or the
// work area changes: the system re-fits a maximised window by its own rules (one without
// a caption may get the whole monitor, or be left where it was), so it is placed over
// the new work area of its monitor again. Its size change raises the size-changed event,
// and the handlers make the controls follow.
void RuntimeImpl::FollowWorkArea(LiveWindow& w) {
  // Acts only for windows started maximised over the work area that are visible and not minimised.
  // An empty area, or a window already over it, changes nothing, so repeated notices do not move
  // it.
  if (!w.open || w.hwnd == 0 || w.settings.startState != 3) return;
  if (!ws_.IsWindowVisible(w.hwnd) || ws_.IsIconic(w.hwnd)) return;
  const Rect area = ws_.WorkAreaNearest(w.hwnd);
  if (area.Empty() || ws_.GetWindowRect(w.hwnd) == area) return;
  ws_.SetWindowPos(w.hwnd, 0, area.left, area.top, area.Width(), area.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- events

EventOutcome RuntimeImpl::RaiseEvent(LiveWindow& w, const LiveUnit& u, int32_t eventNumber,
                                     std::span<const int32_t> args) {
  // Nothing runs while events are held back, after the end, once the window's destroyed event has
  // passed, or for a menu entry; each of these returns an outcome of not handled.
  if (suppression_ > 0 || ended_ || w.destroyed || u.stored->isMenu) return {};
  const UnitRecord* rec = &u.stored->unit;
  // A unit with sharedEvents uses the event table of the unit it names; if that unit is missing or
  // is a menu entry, the event is dropped.
  if (rec->sharedEvents != 0) {
    LiveUnit* shared = w.Unit(rec->sharedEvents);
    if (shared == nullptr || shared->stored->isMenu) return {};
    rec = &shared->stored->unit;
  }
  // The first binding for the event number decides, and a binding to no handler counts as not
  // handled. A non-zero result counts as true; for example a close-query handler returning 1 keeps
  // the window.
  for (const auto& b : rec->events) {
    if (b.eventNumber != eventNumber) continue;
    if (b.handler == kNoHandler) return {};
    auto it = handlers_.find(b.handler);
    if (it == handlers_.end()) return {};
    const int32_t result = it->second(*this, args);
    return {true, result != 0};
  }
  return {};
}

// The menu's handler runs with no arguments, and its result is ignored.
void RuntimeImpl::RaiseMenuSelected(LiveWindow&, const LiveUnit& menu) {
  if (suppression_ > 0 || ended_ || !menu.stored->isMenu) return;
  auto it = handlers_.find(menu.stored->menu.handler);
  if (it != handlers_.end()) it->second(*this, {});
}

EventOutcome RuntimeImpl::RaiseUnitEvent(uint32_t windowId, uint32_t unitId, int32_t eventNumber,
                                         std::span<const int32_t> args) {
  // The observer sees every unit event, including ones for windows not loaded and ones held back.
  if (program_.unitEventObserver) program_.unitEventObserver(windowId, unitId, eventNumber, args);
  LiveWindow* w = FindWindow(windowId);
  if (w == nullptr) return {};
  LiveUnit* u = w->Unit(unitId);
  if (u == nullptr) return {};
  return RaiseEvent(*w, *u, eventNumber, args);
}

void RuntimeImpl::PlaySound(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) ws_.PlaySoundFromMemory(bytes);
}

// Detaches the gone unit in every window with that id, open or not. Later commands then find no
// library unit and, with hwnd 0, fail as for a unit not loaded.
void RuntimeImpl::UnitGone(uint32_t windowId, uint32_t unitId) {
  for (auto& w : windows_)
    if (w->stored->id == windowId)
      if (LiveUnit* u = w->Unit(unitId)) {
        u->library = nullptr;
        u->hwnd = 0;
      }
}

// Null for an unknown or closed window, an unknown unit, or a unit of the runtime's own such as a
// timer.
LibraryUnit* RuntimeImpl::FindLibraryUnit(uint32_t windowId, uint32_t unitId) {
  LiveWindow* w = FindWindow(windowId);
  if (w == nullptr) return nullptr;
  LiveUnit* u = w->Unit(unitId);
  return u == nullptr ? nullptr : u->library;
}

// ---------------------------------------------------------------- window procedures

std::intptr_t RuntimeImpl::WindowUnitProc(void* context, Hwnd hwnd, uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam) {
  auto* w = static_cast<LiveWindow*>(context);
  return w->runtime->HandleWindowMessage(*w, hwnd, message, wParam, lParam);
}

// The stored value 0xFF000000 selects the system's button-face colour; any other value uses its
// low 24 bits as the colour.
uint32_t RuntimeImpl::BackgroundColor(const LiveWindow& w) {
  return w.settings.backgroundColor == 0xFF000000u ? ws_.GetSysColor(COLOR_BTNFACE)
                                                   : w.settings.backgroundColor & 0x00FFFFFFu;
}

std::intptr_t RuntimeImpl::HandleWindowMessage(LiveWindow& w, Hwnd hwnd, uint32_t message,
                                               std::uintptr_t wParam, std::intptr_t lParam) {
  LiveUnit& self = *w.units[0];
  switch (message) {
    // The window paints only its background. WM_ERASEBKGND reports erasing as done, so the
    // background is drawn once, here.
    case WM_PAINT: {
      PaintContext pc = ws_.BeginPaint(hwnd);
      if (!pc.clip.Empty()) ws_.FillRect(pc, pc.clip, BackgroundColor(w));
      ws_.EndPaint(pc);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      // The default processing runs first, then the event is raised.
      ws_.DefWindowProc(hwnd, message, wParam, lParam);
      if (w.open) RaiseEvent(w, self, kEventSizeChanged, {});
      return 0;
    case WM_MOVE:
      ws_.DefWindowProc(hwnd, message, wParam, lParam);
      if (w.open) RaiseEvent(w, self, kEventMoved, {});
      return 0;
    case WM_CLOSE: {
      // Close queries: a handler answering true keeps the window.
      const EventOutcome first = RaiseEvent(w, self, kEventQueryClose, {});
      // Each handler may destroy the window, hence the open checks; only when neither query keeps
      // it is it destroyed.
      if ((first.handled && first.result) || !w.open) return 0;
      const EventOutcome second = RaiseEvent(w, self, kEventCloseQuery, {});
      if ((second.handled && second.result) || !w.open) return 0;
      if (w.open) ws_.DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      RaiseEvent(w, self, kEventDestroyed, {});
      // The destroyed event is the window's last: taking its menu bar away changes its size,
      // and its controls go after it, but no handler hears of a window that is gone.
      w.destroyed = true;
      if (w.menuBar != 0) {
        ws_.SetMenu(hwnd, 0);
        ws_.DestroyMenu(w.menuBar);
        w.menuBar = 0;
      }
      // The tray icon goes with the window.
      RemoveTrayIcon(w);
      return 0;
    case WM_NCDESTROY: {
      // After WM_NCDESTROY nothing of the window remains. Its handles are cleared so commands
      // naming it or its units fail, and closing the last open window while the loop runs ends the
      // loop with code 0.
      const std::intptr_t r = ws_.DefWindowProc(hwnd, message, wParam, lParam);
      w.open = false;
      w.hwnd = 0;
      for (auto& u : w.units) u->hwnd = 0;
      if (!AnyWindowOpen() && loopRunning_) ws_.PostQuitMessage(0);
      return r;
    }
    case WM_TRAYNOTIFY: {
      const int32_t code = TrayCode(lParam);
      if (code != 0) {
        const int32_t args[] = {code};
        RaiseEvent(w, self, kEventTray, args);
      }
      return 0;
    }
    // The screen's size or the work area changed.
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
      // Of the setting changes, only work-area changes are followed; both messages still get
      // default processing.
      if (message == WM_DISPLAYCHANGE || wParam == SPI_SETWORKAREA) FollowWorkArea(w);
      return ws_.DefWindowProc(hwnd, message, wParam, lParam);
    case WM_DEFERREDCLOSE:
      // A deferred close posted by RequestDestroy acts only if it is still pending, and it
      // destroys the window directly, with no close queries.
      if (w.closing) {
        w.closing = false;
        ws_.DestroyWindow(hwnd);
      }
      return 0;
    case WM_COMMAND:
      // A menu command has a high word of 0 and no control handle. Its id is matched against the
      // ids given in BuildMenuBar, which tray popups built from the same units share.
      if (((wParam >> 16) & 0xFFFF) == 0 && lParam == 0) {
        const uint32_t id = static_cast<uint32_t>(wParam & 0xFFFF);
        for (auto& u : w.units)
          if (u->stored->isMenu && u->commandId == id) {
            RaiseMenuSelected(w, *u);
            return 0;
          }
      }
      return 0;
    default: break;
  }
  // The taskbar-created message has a registered id, not a constant one, so it is tested after the
  // switch; 0 means the registration failed.
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // The notification area came back: show the icon again.
    if (w.trayIcon != 0) w.trayShown = ws_.ShellNotifyIcon(NIM_ADD, w.trayData);
    return 0;
  }
  return ws_.DefWindowProc(hwnd, message, wParam, lParam);
}

std::intptr_t RuntimeImpl::OwnerProc(void* context, Hwnd hwnd, uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
  return static_cast<RuntimeImpl*>(context)->ws_.DefWindowProc(hwnd, message, wParam, lParam);
}

std::intptr_t RuntimeImpl::TimerUnitProc(void* context, Hwnd hwnd, uint32_t message,
                                         std::uintptr_t wParam, std::intptr_t lParam) {
  auto* u = static_cast<LiveUnit*>(context);
  RuntimeImpl& rt = *u->runtime;
  // The timer event is raised only while the unit's window is open.
  if (message == WM_TIMER && wParam == kTimerId) {
    if (u->window->open) rt.RaiseEvent(*u->window, *u, kEventTimer, {});
    return 0;
  }
  // A running timer is killed as its window is destroyed.
  if (message == WM_DESTROY && u->period > 0) rt.ws_.KillTimer(hwnd, kTimerId);
  if (message == WM_NCDESTROY) {
    // The unit goes with its window, as a library unit does: commands naming it find no
    // unit loaded rather than a window handle that is no longer one.
    const std::intptr_t r = rt.ws_.DefWindowProc(hwnd, message, wParam, lParam);
    u->hwnd = 0;
    return r;
  }
  return rt.ws_.DefWindowProc(hwnd, message, wParam, lParam);
}

// Negative periods count as 0, which stops the timer. Setting the same period does nothing; a
// change kills the running timer and starts one at the new period, for example 100 to 250 ms.
void RuntimeImpl::SetTimerPeriod(LiveUnit& timer, int32_t period) {
  if (period < 0) period = 0;
  if (period == timer.period) return;
  if (timer.period > 0 && timer.hwnd != 0) ws_.KillTimer(timer.hwnd, kTimerId);
  timer.period = period;
  if (period > 0 && timer.hwnd != 0)
    ws_.SetTimer(timer.hwnd, kTimerId, static_cast<uint32_t>(period));
}

// ---------------------------------------------------------------- commands

int32_t* RuntimeImpl::ArrayElement(ArrayBlock* block, int32_t index) {
  if (ended_) return nullptr;
  if (block == nullptr) {
    Fatal(kErrorGeneral);
    return nullptr;
  }
  // Indices start at 1, and element k is Elements()[k - 1]. For example, with size 3, indices 1 to
  // 3 are accepted, 0 raises error 4 and 4 raises error 1.
  if (index < 1) {
    Fatal(kErrorIndexBelowOne);
    return nullptr;
  }
  if (index > block->size) {
    Fatal(kErrorIndexAboveSize);
    return nullptr;
  }
  return block->Elements() + (index - 1);
}

// A command naming a window not loaded, a unit not in it, a menu entry, or a unit whose window is
// gone ends the process with the general error.
LiveUnit* RuntimeImpl::FindUnitOrFail(uint32_t windowId, uint32_t unitId) {
  if (ended_) return nullptr;
  LiveWindow* w = FindWindow(windowId);
  LiveUnit* u = w == nullptr ? nullptr : w->Unit(unitId);
  if (u == nullptr || u->stored->isMenu || u->hwnd == 0) {
    Fatal(kErrorGeneral);
    return nullptr;
  }
  return u;
}

Hwnd RuntimeImpl::GetWindowHandle(uint32_t windowId, uint32_t unitId) {
  LiveUnit* u = FindUnitOrFail(windowId, unitId);
  return u == nullptr ? 0 : u->hwnd;
}

std::intptr_t RuntimeImpl::CallExternalRoutine(int32_t number,
                                               std::span<const std::intptr_t> args) {
  if (ended_) return 0;
  // The number indexes the declarations. The routine address is looked up by name on first use and
  // cached in externals_; a failed lookup is fatal.
  if (number < 0 || static_cast<std::size_t>(number) >= program_.externals.size()) {
    Fatal(kErrorGeneral);
    return 0;
  }
  const ExternalDeclaration& decl = program_.externals[static_cast<std::size_t>(number)];
  if (static_cast<int32_t>(args.size()) != decl.argumentCount) {
    Fatal(kErrorExternalArguments);
    return 0;
  }
  std::uintptr_t& routine = externals_[static_cast<std::size_t>(number)];
  if (routine == 0) routine = ws_.ResolveExternalRoutine(decl.name);
  if (routine == 0) {
    Fatal(kErrorGeneral);
    return 0;
  }
  const ExternalCallResult r = ws_.CallExternalRoutine(routine, args);
  // The call reports how many arguments the routine took; a count different from the declaration
  // is the same arguments error as a wrong count passed in.
  if (r.consumed != decl.argumentCount) {
    Fatal(kErrorExternalArguments);
    return 0;
  }
  return r.result;
}

PropertyValue RuntimeImpl::ReadUnitProperty(uint32_t windowId, uint32_t unitId, int32_t property) {
  LiveUnit* u = FindUnitOrFail(windowId, unitId);
  if (u == nullptr) return {};
  // The window unit reports its rectangle on the screen, and a control reports its rectangle in
  // its parent.
  const bool isWindow = u == u->window->units[0].get();
  const Rect r = isWindow ? ws_.GetWindowRect(u->hwnd) : ws_.GetWindowRectInParent(u->hwnd);
  // Properties 0 to 7 are common to all units: left, top, width, height, tag bytes, visible,
  // disabled (1 when disabled), and 7, which always reads 0. From 8 on they belong to the type: a
  // timer's 8 is its period, and a library unit gets the index minus 8.
  switch (property) {
    case 0: return PropertyValue::Int(r.left);
    case 1: return PropertyValue::Int(r.top);
    case 2: return PropertyValue::Int(r.Width());
    case 3: return PropertyValue::Int(r.Height());
    case 4:
      // The returned span refers to the tag held in the stored definition.
      return PropertyValue::Bytes(
          std::span(reinterpret_cast<const uint8_t*>(u->stored->unit.tag.data()),
                    u->stored->unit.tag.size()));
    case 5: return PropertyValue::Int(ws_.IsWindowVisible(u->hwnd) ? 1 : 0);
    case 6: return PropertyValue::Int(ws_.IsWindowEnabled(u->hwnd) ? 0 : 1);
    case 7: return PropertyValue::Int(0);
    default: break;
  }
  if (u->stored->unit.unitType == kTypeTimer)
    return PropertyValue::Int(property == 8 ? u->period : 0);
  if (u->library != nullptr) {
    PropertyValue out;
    u->library->ReadProperty(property - 8, out);
    return out;
  }
  return {};
}

void RuntimeImpl::WriteUnitProperty(uint32_t windowId, uint32_t unitId, int32_t property,
                                    const PropertyValue& value) {
  LiveUnit* u = FindUnitOrFail(windowId, unitId);
  if (u == nullptr) return;
  // Position and size go through MoveControl one value at a time. The tag, property 7 and any
  // other index below 8 cannot be written.
  switch (property) {
    case 0:
      return MoveControl(windowId, unitId, value.value, std::nullopt, std::nullopt, std::nullopt);
    case 1:
      return MoveControl(windowId, unitId, std::nullopt, value.value, std::nullopt, std::nullopt);
    case 2:
      return MoveControl(windowId, unitId, std::nullopt, std::nullopt, value.value, std::nullopt);
    case 3:
      return MoveControl(windowId, unitId, std::nullopt, std::nullopt, std::nullopt, value.value);
    case 5: ws_.ShowWindow(u->hwnd, value.value != 0 ? SW_SHOWNA : SW_HIDE); return;
    // Property 6 is written as disabled, so a non-zero value disables the window.
    case 6: ws_.EnableWindow(u->hwnd, value.value == 0); return;
    default: break;
  }
  if (property < 8) return;
  if (u->stored->unit.unitType == kTypeTimer) {
    if (property == 8) SetTimerPeriod(*u, value.value);
    return;
  }
  if (u->library != nullptr) u->library->PropertyChanged(property - 8, value);
}

void RuntimeImpl::MoveControl(uint32_t windowId, uint32_t unitId, std::optional<int32_t> left,
                              std::optional<int32_t> top, std::optional<int32_t> width,
                              std::optional<int32_t> height) {
  LiveUnit* u = FindUnitOrFail(windowId, unitId);
  if (u == nullptr) return;
  // Left or top moves the rectangle and keeps its size. Width or height then resize from the
  // possibly new left or top, and -1 means keep. For example, 10,10 at 100x50 with left 40 and
  // width -1 gives 40,10 at 100x50.
  const bool isWindow = u == u->window->units[0].get();
  const Rect current = isWindow ? ws_.GetWindowRect(u->hwnd) : ws_.GetWindowRectInParent(u->hwnd);
  Rect r = current;
  if (left) {
    r.right = *left + current.Width();
    r.left = *left;
  }
  if (top) {
    r.bottom = *top + current.Height();
    r.top = *top;
  }
  if (width && *width != -1) r.right = r.left + *width;
  if (height && *height != -1) r.bottom = r.top + *height;
  // Nothing is moved when the result equals the current rectangle.
  if (r == current) return;
  ws_.MoveWindow(u->hwnd, r.left, r.top, r.Width(), r.Height(), true);
}

void RuntimeImpl::SetRandomSeed(std::optional<uint32_t> seed) {
  if (seed) {
    randomState_ = *seed;
    return;
  }
  // With no seed given, the tick count plus a counter is used. The counter grows by 100 to 355 on
  // each call, so two seeds taken in the same tick differ.
  const uint32_t value = ws_.TickCount() + seedCounter_;
  randomState_ = value;
  seedCounter_ += (value % 256) + 100;
}

int32_t RuntimeImpl::RandomNumber(int32_t lo, int32_t hi) {
  // Negative bounds are raised to 0 and put in order, and equal bounds return that value.
  if (lo < 0) lo = 0;
  if (hi < 0) hi = 0;
  if (lo > hi) std::swap(lo, hi);
  if (lo == hi) return lo;
  int64_t range = static_cast<int64_t>(hi) - lo;
  if (range > 2147483646) range = 2147483646;
  // One linear congruential step updates the state; bits 16 to 30 give r in 0 to 32767, which is
  // reduced modulo the inclusive range. For example, lo 1 and hi 6 give range 5 and the result 1 +
  // r % 6.
  randomState_ = randomState_ * 214013u + 2531011u;
  const int64_t r = (randomState_ >> 16) & 0x7FFF;
  return static_cast<int32_t>(lo + r % (range + 1));
}

int32_t RuntimeImpl::ScreenWidth() { return ws_.GetSystemMetrics(SM_CXSCREEN); }
int32_t RuntimeImpl::ScreenHeight() { return ws_.GetSystemMetrics(SM_CYSCREEN); }

// ---------------------------------------------------------------- tray, menus, boxes

void RuntimeImpl::RemoveTrayIcon(LiveWindow& w) {
  // Without an icon there is nothing to remove. Otherwise the shell entry and the icon handle both
  // go, so a later SetTrayIcon starts with an add.
  if (w.trayIcon == 0) return;
  NotifyIconData d;
  d.hwnd = w.hwnd;
  d.id = kTrayIconId;
  ws_.ShellNotifyIcon(NIM_DELETE, d);
  ws_.DestroyIcon(w.trayIcon);
  w.trayIcon = 0;
  w.trayShown = false;
}

void RuntimeImpl::SetTrayIcon(uint32_t windowId, std::span<const uint8_t> icon,
                              const GbkText& tooltip) {
  if (ended_) return;
  LiveWindow* w = FindWindow(windowId);
  if (w == nullptr) return Fatal(kErrorGeneral);

  Hicon handle = 0;
  // The icon is tried with a wanted width of 16, then 32 if that gives no icon; PickIcoImage falls
  // back to the last image when no width matches. If no icon can be made, the current tray icon is
  // removed instead.
  if (auto image = PickIcoImage(icon, 16))
    handle = ws_.CreateIconFromResourceEx(image->bytes, image->width, image->height);
  if (handle == 0)
    if (auto image = PickIcoImage(icon, 32))
      handle = ws_.CreateIconFromResourceEx(image->bytes, image->width, image->height);
  if (handle == 0) {
    RemoveTrayIcon(*w);
    return;
  }
  NotifyIconData d;
  d.hwnd = w->hwnd;
  d.id = kTrayIconId;
  d.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.callbackMessage = WM_TRAYNOTIFY;
  d.icon = handle;
  // The tooltip is cut to 62 bytes.
  std::memcpy(d.tip, tooltip.data(), std::min<std::size_t>(tooltip.size(), 62));
  const Hicon previous = w->trayIcon;
  // The shell may have lost the icon (a restart it has not told of yet) or refused the last
  // change and kept it: when the one operation fails, the other is tried.
  const uint32_t first = w->trayShown ? NIM_MODIFY : NIM_ADD;
  const uint32_t second = w->trayShown ? NIM_ADD : NIM_MODIFY;
  w->trayShown = ws_.ShellNotifyIcon(first, d) || ws_.ShellNotifyIcon(second, d);
  // The previous icon handle is freed only after the shell has been given the new one.
  if (previous != 0) ws_.DestroyIcon(previous);
  w->trayIcon = handle;
  // The notification data is kept so the icon can be added again when the taskbar is recreated.
  w->trayData = d;
}

void RuntimeImpl::PopupTrayMenu(uint32_t windowId, uint32_t menuUnitId) {
  if (ended_) return;
  LiveWindow* w = FindWindow(windowId);
  if (w == nullptr) return;
  std::size_t k = 0;
  while (k < w->units.size() && w->units[k]->stored->id != menuUnitId) ++k;
  // Only a menu entry that has deeper entries after it can pop up. The popup is built fresh from
  // the stored units, shown at the cursor shifted by 5 pixels, and destroyed afterwards.
  if (k >= w->units.size() || !w->units[k]->stored->isMenu) return;
  if (k + 1 >= w->units.size() || !w->units[k + 1]->stored->isMenu ||
      w->units[k + 1]->stored->menu.level <= w->units[k]->stored->menu.level)
    return;
  const Hmenu popup = BuildPopup(*w, k);
  const Point cursor = ws_.GetCursorPos();
  const Hwnd hwnd = w->hwnd;
  // The window is made foreground first and posted WM_NULL after, so the tray menu closes when the
  // user clicks elsewhere.
  ws_.SetForegroundWindow(hwnd);
  ws_.TrackPopupMenu(popup, TPM_RIGHTALIGN, cursor.x - 5, cursor.y - 5, hwnd);
  if (ws_.IsWindow(hwnd)) ws_.PostMessage(hwnd, WM_NULL, 0, 0);
  ws_.DestroyMenu(popup);
  FollowUserBusy();
}

int32_t RuntimeImpl::ShowMessageBox(const GbkText& text, uint32_t flags, const GbkText& title,
                                    std::optional<uint32_t> ownerWindowId) {
  if (ended_) return 0;
  // A box not asked to be system-modal is made task-modal. An owner id naming no open window gives
  // a box with no owner.
  if ((flags & MB_SYSTEMMODAL) == 0) flags |= MB_TASKMODAL;
  Hwnd owner = 0;
  if (ownerWindowId)
    if (LiveWindow* w = FindWindow(*ownerWindowId)) owner = w->hwnd;
  const int32_t pressed = ws_.MessageBox(owner, text, title, flags);
  FollowUserBusy();
  return pressed;
}

void RuntimeImpl::RequestDestroy(uint32_t windowId, bool immediately) {
  if (ended_) return;
  LiveWindow* w = FindWindow(windowId);
  if (w == nullptr) return;
  // Immediate destruction happens at once. Otherwise the window is marked closing and
  // WM_DEFERREDCLOSE is posted, so it goes once the queue reaches that message. Close queries are
  // raised in neither case.
  if (immediately) {
    ws_.DestroyWindow(w->hwnd);
    return;
  }
  w->closing = true;
  ws_.PostMessage(w->hwnd, WM_DEFERREDCLOSE, 0, 0);
}

// ---------------------------------------------------------------- the process

uint32_t RunProcess(WindowSystem& windows, const ProgramImage& program) {
  // The program's statics are set before the runtime exists. The entry routine then drives the
  // runtime, and FinishProcess runs the exit processing unless a fatal error already did.
  if (program.processStart != nullptr) program.processStart();
  RuntimeImpl rt(windows, program);
  if (program.entry != nullptr) program.entry(rt);
  return rt.FinishProcess();
}

}  // namespace wintrel::runtime
