// The window model: what a Win32-like window system keeps and the rules it follows, in
// memory. It holds one thread's message queue (and its order), windows with their
// rectangles, styles, z-order, update regions and client pixels, child windows, timers at
// the system's granularity, colour keys and the screen's composition, the notification
// area, menus and message boxes, and follows the system's rules (message order, timer
// granularity, paint coalescing, colour keys, hit-testing), so that code written against
// the WindowSystem seam behaves on it as on Windows.
//
// A host runs it (model_host.h): a native back end on the system's clock, which shows the
// top-level windows on the user's screen and hands the model the user's input, or the
// tests' deterministic desktop (platform/sim), which moves a virtual clock and scripts the
// input. Time passes only when the host lets it: when a loop is idle (GetMessage with
// nothing to deliver asks the host to wait until the next due timer) or when the host
// moves the clock itself.
//
// Conventions it follows from the window system: WM_NCCREATE and WM_CREATE carry in
// lParam a pointer to the CreateDesc given to CreateWindow; WM_WINDOWPOSCHANGED points to
// a WindowPos and its default processing sends WM_MOVE and WM_SIZE; notifications from
// the shell and the system (tray clicks, WM_DISPLAYCHANGE, WM_SETTINGCHANGE) come from
// "another thread": they are delivered when the program's loop next looks at its queue,
// before its posted messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seam/window_system.h"
#include "platform/window_model/model_host.h"

namespace wintrel::model {

using ws::GbkText;
using ws::Hbitmap;
using ws::Hfont;
using ws::Hicon;
using ws::Hmenu;
using ws::Hsurface;
using ws::Hwnd;
using ws::Message;
using ws::PixelBlock;
using ws::Point;
using ws::Rect;

// The handle WM_SETFONT carries for DEFAULT_GUI_FONT in the model.
inline constexpr Hfont kDefaultGuiFont = 0xF0001;

// The layout of WINDOWPOS, to which WM_WINDOWPOSCHANGING/CHANGED's lParam points.
struct WindowPos {
  Hwnd hwnd = 0;
  Hwnd insertAfter = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t flags = 0;
};
// The layout of STYLESTRUCT (WM_STYLECHANGING/CHANGED's lParam; wParam is the index).
struct StyleStruct {
  uint32_t oldStyle = 0;
  uint32_t newStyle = 0;
};

enum class MouseButton { Left, Right, Middle };

// Modifier keys held during a key press.
enum Modifiers : uint32_t { kNoModifiers = 0, kCtrl = 1, kShift = 2, kAlt = 4 };

struct ModelConfig {
  int32_t screenWidth = 1920;
  int32_t screenHeight = 1080;
  // Work area; by default the screen minus a 40-pixel taskbar at the bottom.
  std::optional<Rect> workArea;
  // The value TickCount() has at the start (e.g. 0xFFFFFFFF - 59999 for 60 s before the wrap).
  uint32_t startTick = 1000000;
  // Timer resolution in microseconds (15.625 ms as on Windows).
  uint64_t timerGranularityUs = 15625;
  uint32_t buttonFaceColor = 0x00F0F0F0;  // GetSysColor(COLOR_BTNFACE), 0x00BBGGRR
  // Draw message boxes, open menus and the taskbar into the captured screen.
  bool drawSystemUi = true;
};

// What a host or a test can read about one window.
struct WindowInfo {
  Hwnd hwnd = 0;
  std::string className;
  GbkText title;
  uint32_t style = 0;  // as GetWindowLong(GWL_STYLE) reports it
  uint32_t exStyle = 0;
  Rect windowRect;        // screen
  Rect clientRectScreen;  // the client area in screen coordinates
  Hwnd parent = 0;
  Hwnd owner = 0;
  bool visible = false;  // its own WS_VISIBLE
  bool enabled = true;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  bool layeredConfigured = false;  // SetLayeredWindowAttributes was called
  uint32_t layeredFlags = 0;       // LWA_*
  uint32_t colorKey = 0;           // 0x00BBGGRR
  uint8_t alpha = 255;
  std::optional<Hfont> font;  // the font set by SetDefaultGuiFont (WM_SETFONT)
  Hmenu menu = 0;
  bool system = false;  // a window of the desktop itself (message box, menu)
};

struct TrayIconInfo {
  Hwnd hwnd = 0;
  uint32_t id = 0;
  uint32_t flags = 0;  // NIF_* given so far
  uint32_t callbackMessage = 0;
  Hicon icon = 0;
  GbkText tip;
  Rect screenRect;         // where it sits in the taskbar's notification area
  bool ownerAlive = true;  // false once its window is gone (a ghost icon)
};

enum class TrayClick { Left, Right, Double, Middle };

struct MenuItemInfo {
  uint32_t flags = 0;
  uint32_t id = 0;
  GbkText text;
  Hmenu submenu = 0;
  std::vector<MenuItemInfo> subItems;  // the sub-menu's items, if any
  Rect screenRect;                     // the item's rectangle on screen (open menu only)
};

struct OpenMenuInfo {
  Hmenu menu = 0;
  Hwnd owner = 0;
  uint32_t flags = 0;  // TPM_*
  Point requested;     // x, y given to TrackPopupMenu
  Rect screenRect;     // where the menu is shown
  std::vector<MenuItemInfo> items;
};

struct MessageBoxInfo {
  Hwnd owner = 0;
  GbkText text;
  GbkText title;
  uint32_t flags = 0;
  uint32_t openedAtMs = 0;        // the model's elapsed time when it opened
  std::optional<int32_t> result;  // the button, once closed
  bool closedByGuard = false;     // closed because nothing else could happen (stall/limit/end)
};

using ExternalRoutineFn = std::function<std::intptr_t(std::span<const std::intptr_t>)>;

class WindowModel : public ws::WindowSystem {
 public:
  // `host` runs the model from the start and outlives it.
  WindowModel(ModelConfig config, ModelHost& host);
  ~WindowModel() override;
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  // ===== WindowSystem =====
  // --- pictures and text
  Hbitmap PictureToBitmap(std::span<const uint8_t> bytes) override;
  std::optional<ws::TextExtent> BitmapSize(Hbitmap bitmap) override;
  std::optional<PixelBlock> BitmapToPixels(Hbitmap bitmap) override;
  void DeleteBitmap(Hbitmap bitmap) override;
  Hfont CreateFontFromLogFont(std::span<const uint8_t> logFont) override;
  void DeleteFont(Hfont font) override;
  ws::TextExtent MeasureText(Hfont font, const GbkText& line) override;
  PixelBlock DrawTextLines(Hfont font, std::span<const GbkText> lines,
                           std::span<const int32_t> tops, uint32_t color, uint32_t background,
                           int32_t width, int32_t height) override;

  // --- time
  uint32_t TickCount() override;

  // --- classes and windows
  bool RegisterClass(const ws::ClassDesc& desc) override;
  Hwnd CreateWindow(const ws::CreateDesc& desc) override;
  bool DestroyWindow(Hwnd hwnd) override;
  bool IsWindow(Hwnd hwnd) override;
  std::intptr_t DefWindowProc(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  // A top-level window of the class `className` (registered for it) whose procedure is
  // DefWindowProc: a plain host for controls in tests and tools.
  Hwnd CreateHostWindow(const std::string& className, uint32_t style, const Rect& rect);
  int32_t GetWindowLong(Hwnd hwnd, int32_t index) override;
  int32_t SetWindowLong(Hwnd hwnd, int32_t index, int32_t value) override;
  bool SetWindowPos(Hwnd hwnd, std::intptr_t insertAfter, int32_t x, int32_t y, int32_t cx,
                    int32_t cy, uint32_t flags) override;
  bool ShowWindow(Hwnd hwnd, int32_t command) override;
  bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                  bool repaint) override;
  Rect GetWindowRect(Hwnd hwnd) override;
  Rect GetWindowRectInParent(Hwnd hwnd) override;
  Rect GetClientRect(Hwnd hwnd) override;
  Hwnd SetParent(Hwnd child, Hwnd parent) override;
  Hwnd GetParent(Hwnd hwnd) override;
  bool IsWindowVisible(Hwnd hwnd) override;
  bool IsIconic(Hwnd hwnd) override;
  bool IsZoomed(Hwnd hwnd) override;
  bool EnableWindow(Hwnd hwnd, bool enable) override;
  bool IsWindowEnabled(Hwnd hwnd) override;
  Hwnd SetFocus(Hwnd hwnd) override;
  Hwnd GetFocus() override;
  Hwnd GetActiveWindow() override;
  bool SetForegroundWindow(Hwnd hwnd) override;
  void SetDefaultGuiFont(Hwnd hwnd) override;
  bool SetLayeredWindowAttributes(Hwnd hwnd, uint32_t colorKey, uint8_t alpha,
                                  uint32_t flags) override;
  bool SetMenu(Hwnd hwnd, Hmenu menu) override;
  Hmenu GetMenu(Hwnd hwnd) override;

  // --- messages and the loop
  std::intptr_t SendMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  bool PostMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  void PostQuitMessage(int32_t exitCode) override;
  bool GetMessage(Message& msg) override;
  bool PeekMessage(Message& msg, bool remove) override;
  void TranslateMessage(const Message& msg) override;
  std::intptr_t DispatchMessage(const Message& msg) override;
  int16_t GetKeyState(int32_t virtualKey) override;
  uint32_t RegisterWindowMessage(std::string_view name) override;

  // --- timers
  bool SetTimer(Hwnd hwnd, std::uintptr_t id, uint32_t milliseconds) override;
  bool KillTimer(Hwnd hwnd, std::uintptr_t id) override;

  // --- painting
  bool InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase) override;
  bool UpdateWindow(Hwnd hwnd) override;
  ws::PaintContext BeginPaint(Hwnd hwnd) override;
  void EndPaint(const ws::PaintContext& paint) override;
  void SetDIBitsToDevice(const ws::PaintContext& paint, int32_t x, int32_t y, int32_t width,
                         int32_t height, const uint32_t* pixels, int32_t stride) override;
  void FillRect(const ws::PaintContext& paint, const Rect& rect, uint32_t color) override;

  // --- off-screen surfaces
  Hsurface CreateSurface(int32_t width, int32_t height, uint32_t** pixels) override;
  void DestroySurface(Hsurface surface) override;
  void FillSurface(Hsurface surface, const Rect& rect, uint32_t color) override;
  void DrawBitmap(Hsurface surface, Hbitmap bitmap, int32_t x, int32_t y) override;
  void StretchBitmap(Hsurface surface, Hbitmap bitmap, const Rect& dest, bool halftone) override;
  std::optional<int32_t> DisplayBitsPerPixel() override;

  // --- system information
  int32_t GetSystemMetrics(int32_t index) override;
  uint32_t GetSysColor(int32_t index) override;
  Rect WorkAreaNearest(Hwnd hwnd) override;
  Point GetCursorPos() override;

  // --- menus and message boxes
  Hmenu CreateMenu() override;
  Hmenu CreatePopupMenu() override;
  bool AppendMenu(Hmenu menu, const ws::MenuItem& item) override;
  bool DestroyMenu(Hmenu menu) override;
  bool TrackPopupMenu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) override;
  int32_t MessageBox(Hwnd owner, const GbkText& text, const GbkText& title,
                     uint32_t flags) override;

  // --- notification area
  Hicon CreateIconFromResourceEx(std::span<const uint8_t> imageBytes, int32_t width,
                                 int32_t height) override;
  bool DestroyIcon(Hicon icon) override;
  bool ShellNotifyIcon(uint32_t operation, const ws::NotifyIconData& data) override;

  // --- sounds
  void PlaySoundFromMemory(std::span<const uint8_t> bytes) override;

  // --- external routines
  std::uintptr_t ResolveExternalRoutine(std::string_view name) override;
  ws::ExternalCallResult CallExternalRoutine(std::uintptr_t routine,
                                             std::span<const std::intptr_t> args) override;
  void FreeExternalLibraries() override;

  // --- the process
  void ExitProcess(uint32_t code) override;

  // ===== What hosts (and tests) use =====
  // --- the clock
  uint64_t NowUs() const;      // microseconds (startTick * 1000 at the start)
  uint32_t ElapsedMs() const;  // milliseconds since the start
  uint64_t ElapsedUs() const;
  // Time passed up to `us` (nothing when it is not later than now): timers that fell due
  // are marked pending; the loop delivers them when it next looks at its queue.
  void AdvanceTo(uint64_t us);
  // Something a host changed (outside a message) should be looked at: the loop's next
  // step comes at once, and a nested loop checks whether it is done.
  void Wake();
  // Composes the visible top-level window `hwnd` (frame, client area and children) within
  // `area` (window coordinates) into `dst`, 0x00RRGGBB words, as the screen would show it
  // before its colour key applies: `dst` is the area's top-left pixel and its rows are
  // `stride` pixels apart (0: the area's width). False when it is no such window.
  bool ComposeTopLevel(Hwnd hwnd, const Rect& area, uint32_t* dst, int32_t stride = 0) const;
  // Composes the screen within `area` (the desktop, the taskbar, the windows with their
  // keys and alpha applied) into `dst`, area-sized, 0x00RRGGBB words.
  void ComposeScreen(const Rect& area, uint32_t* dst) const;

  // --- running a loop (Get/Translate/Dispatch) for code that is not a whole program.
  // PumpFor returns after `ms` of the model's time (or at a quit, the end of the process
  // or a stop; a WM_QUIT it meets stays pending for the outer loop).
  void PumpFor(uint32_t ms);
  // Runs until `done()` holds (checked after every message and whatever the host ran) or
  // `deadlineMs` of the model's time passed; returns whether `done()` held.
  bool PumpUntil(const std::function<bool()>& done, uint32_t deadlineMs);
  // Delivers everything that is due now without letting time pass.
  void PumpPending();

  // --- stops: a host's Idle or StopNow stopped the loops
  bool LoopsStopped() const;
  void ClearStop();  // loops run again

  // --- the process
  bool ProcessEnded() const;
  std::optional<uint32_t> ExitCode() const;
  std::optional<int32_t> QuitCode() const;  // the code of the last WM_QUIT retrieved

  // --- input, as a user gives it
  // A click goes to the window WindowFromPoint names and activates its top-level window
  // when the button-down message is retrieved. On the desktop it takes the activation
  // away from the program; on a disabled window it is refused (an enabled pop-up that
  // window owns comes forward); on a tray icon it is ClickTrayIcon; while a menu is open
  // it chooses the item under it or, outside the menu, dismisses it.
  void Click(int32_t x, int32_t y, MouseButton button = MouseButton::Left);
  void DoubleClick(int32_t x, int32_t y, MouseButton button = MouseButton::Left);
  // A button pressed and released as two steps, as a real pointer gives them. Each goes to
  // the window under the point (a window that is disabled refuses it; the press activates
  // as a click does); where no window is, a press on a taskbar icon reaches the icon's
  // owner and one elsewhere takes the activation to the desktop. While a menu is open, a
  // press outside it dismisses it and a release on an item chooses the item.
  // `on`: the top-level window a real screen gave the step to, having shown a drawn pixel
  // of it there. The step goes to it (its deepest child under the point) even where its
  // colour key hides the pixel it has painted since: what the user pressed is what was on
  // the screen, which the model's pixels may be ahead of; a step at a point where that
  // window is no longer shown is dropped. 0: the window under the point.
  void ButtonDown(int32_t x, int32_t y, MouseButton button = MouseButton::Left, Hwnd on = 0);
  void ButtonUp(int32_t x, int32_t y, MouseButton button = MouseButton::Left, Hwnd on = 0);
  // Another program took the activation (the user switched to it): the active window is
  // deactivated as by a click on the desktop. An open menu is left to its own loop.
  void ActivationLost();
  void MoveMouse(int32_t x, int32_t y);
  // Key down and up to the focus window (or the active window), with the modifier keys
  // pressed before and released after; GetKeyState reports them held meanwhile.
  void PressKey(int32_t virtualKey, uint32_t modifiers = kNoModifiers);
  void KeyDown(int32_t virtualKey);
  void KeyUp(int32_t virtualKey);
  void SetCursorPos(int32_t x, int32_t y);
  // Where a click at (x, y) would go: the topmost visible top-level window under the
  // point whose pixel there is not colour-keyed out, then its deepest visible, enabled
  // child under the point; 0 for the desktop. A disabled top-level window is returned
  // (it takes the click and refuses it, as on Windows).
  Hwnd WindowFromPoint(int32_t x, int32_t y);

  // --- the screen
  void SetDesktopPicture(PixelBlock picture);  // scaled to the screen if its size differs
  // The screen or the work area changed at run time: WM_DISPLAYCHANGE / WM_SETTINGCHANGE
  // go to the top-level windows, and maximised windows are fitted to the new work area.
  void SetScreenSize(int32_t width, int32_t height);
  void SetWorkArea(const Rect& area);
  Rect WorkArea() const;
  void SetSysColor(int32_t index, uint32_t color);
  void SetDisplayBitsPerPixel(std::optional<int32_t> bits);

  // --- windows, as a host or a test reads them
  std::optional<WindowInfo> Info(Hwnd hwnd) const;
  // Top-level windows, topmost first (the program's own unless includeSystem).
  std::vector<Hwnd> TopLevelWindows(bool includeSystem = false) const;
  std::vector<Hwnd> Children(Hwnd hwnd) const;               // top of the z-order first
  Hwnd FindWindowByClass(std::string_view className) const;  // first live one
  PixelBlock ClientPixels(Hwnd hwnd) const;                  // the window's own client surface
  std::vector<Rect> PendingUpdate(Hwnd hwnd) const;          // the update region's rectangles
  Rect PendingUpdateBounds(Hwnd hwnd) const;
  int32_t PaintCount(Hwnd hwnd) const;  // BeginPaint calls on the window
  int32_t UnvalidatedPaints() const;    // WM_PAINTs dispatched that left the region set
  bool HasTimer(Hwnd hwnd, std::uintptr_t id) const;
  size_t TimerCount() const;
  size_t PostedCount() const;  // posted messages waiting
  Hwnd Foreground() const;

  // --- notification area
  std::vector<TrayIconInfo> TrayIcons() const;
  std::optional<TrayIconInfo> FindTrayIcon(Hwnd hwnd, uint32_t id) const;
  // Clicks on an icon as the shell reports it: the callback message with wParam = icon
  // id and lParam = the mouse message (WM_MOUSEMOVE first when the cursor arrives), sent
  // when the loop next runs. The cursor moves to the icon, and the taskbar comes to the
  // foreground: the program's active window is deactivated (call SetForegroundWindow
  // before TrackPopupMenu, or clicks outside the menu will not close it).
  bool ClickTrayIcon(Hwnd hwnd, uint32_t id, TrayClick click = TrayClick::Left);
  bool ClickTrayIcon(TrayClick click = TrayClick::Left);  // the first icon
  void RestartShell();  // icons vanish; "TaskbarCreated" is posted to the top-level windows

  // --- menus
  bool MenuOpen() const;
  std::optional<OpenMenuInfo> OpenMenu() const;
  std::vector<MenuItemInfo> MenuItems(Hmenu menu) const;
  bool ChooseMenuItem(uint32_t id);                  // false if absent, grayed or a separator
  bool ChooseMenuItemByText(std::string_view text);  // text before any tab
  void DismissMenu();                                // as Esc does
  int32_t MenusShown() const;

  // --- message boxes
  bool MessageBoxOpen() const;
  std::optional<MessageBoxInfo> OpenMessageBox() const;  // the innermost open one
  bool CloseMessageBox(int32_t button = ws::IDOK);
  const std::vector<MessageBoxInfo>& MessageBoxes() const;  // every box shown, in order
  int32_t MessageBoxCount() const;
  // Boxes shown from now on close at once with this button (nullopt: wait for the test).
  void SetMessageBoxAutoClose(std::optional<int32_t> button);

  // --- external routines
  // Adds (or replaces) a routine by name that consumes `consumed` argument slots.
  void AddExternalRoutine(std::string name, int32_t consumed, ExternalRoutineFn fn);
  // The name a routine was resolved by; nothing for no routine.
  std::optional<std::string_view> ExternalRoutineName(std::uintptr_t routine) const;

  // --- pictures
  std::optional<PixelBlock> IconPixels(Hicon icon) const;
  std::optional<PixelBlock> SurfacePixels(Hsurface surface) const;
  size_t LiveBitmaps() const;
  size_t LiveSurfaces() const;
  size_t LiveFonts() const;
  size_t LiveIcons() const;
  size_t LiveMenus() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wintrel::model
