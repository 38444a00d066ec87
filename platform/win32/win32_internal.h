// Shared by the back end's sources: the system headers, the back end's state and the
// text conversion. The interface's headers come first: the system headers define macros
// (CreateWindow, SendMessage, the WM_ and WS_ numbers, ...) that would otherwise rewrite
// the interface's own names. After this header the system's macros are in force, so the
// back end's sources use the system's spelling of the numbers.
#pragma once
#include "platform/seam/window_system.h"
#include "platform/win32/win32_window_system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <ole2.h>
#include <olectl.h>
#include <shellapi.h>

// Names of the interface that the system's headers turn into macros.
#undef AppendMenu
#undef CreateWindow
#undef DefWindowProc
#undef DispatchMessage
#undef GetMessage
#undef GetWindowLong
#undef MessageBox
#undef PeekMessage
#undef PlaySound
#undef PostMessage
#undef RegisterClass
#undef RegisterWindowMessage
#undef SendMessage
#undef SetWindowLong

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wintrel::win32 {

// GBK (code page 936) to UTF-16. Invalid sequences become the system's replacement
// character; nothing is lost before the first of them.
std::wstring WideFromGbk(std::string_view gbk);

// The work area of `monitor`: the system's, kept within the monitor, without a taskbar
// that lies along one of the monitor's edges (unless it hides itself). Wine keeps a
// running process's work area from before the last change of the display: it can be
// larger than the new screen and still include the place the taskbar has moved to.
bool WorkAreaOf(HMONITOR monitor, RECT& work);

// One window created through the interface: its portable procedure and context. The
// window keeps a pointer to it in GWLP_USERDATA from WM_NCCREATE to WM_NCDESTROY.
struct WindowRoute {
  ws::WindowProc proc = nullptr;
  void* context = nullptr;
  bool gone = false;  // WM_NCDESTROY seen: the record may be released
};

// An off-screen 32-bit top-down surface: a DIB section selected into its own DC.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* bits = nullptr;
};

// A 32-bit top-down DIB section of width x height with its memory.
struct DibSection {
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
};
DibSection CreateTopDownDib(int32_t width, int32_t height);
BITMAPINFO TopDownHeader(int32_t width, int32_t height);

struct OpenPaint {
  HWND hwnd = nullptr;
  PAINTSTRUCT ps{};
};

struct ResolvedRoutine {
  std::string name;
  FARPROC address = nullptr;
};

struct Win32WindowSystem::State {
  bool comInitialised = false;
  std::vector<std::unique_ptr<WindowRoute>> routes;
  std::vector<OpenPaint> paints;
  std::unordered_map<ws::Hsurface, Surface> surfaces;
  ws::Hsurface nextSurface = 1;
  HDC textDc = nullptr;                   // memory DC for measuring text, made on first use
  std::vector<uint8_t> sound;             // the memory sound being played, kept while it plays
  std::vector<ResolvedRoutine> routines;  // reference = index + 1
  std::vector<HMODULE> libraries;         // loaded for routines, freed at exit
  MSG lastMessage{};                      // the last message fetched, with its point
  // The work area last seen, and when it was last looked at (see WatchWorkArea).
  RECT workArea{};
  bool workAreaKnown = false;
  DWORD workAreaChecked = 0;

  // Wine moves its taskbar after a change of the display without announcing the new
  // work area: no WM_SETTINGCHANGE (SPI_SETWORKAREA) reaches the programs, which saw
  // WM_DISPLAYCHANGE while the old work area still held. Called as messages are fetched,
  // this looks at the primary monitor's work area (WorkAreaOf) at most every
  // kWorkAreaCheckMs and, when it has changed, sends that announcement to the thread's
  // top-level windows, as the system does (it cannot be posted: its lParam may point).
  void WatchWorkArea();
  static constexpr DWORD kWorkAreaCheckMs = 250;

  // The user busy elsewhere, looked at by a hidden window of the back end's own every
  // kBusyCheckMs and told by the display's power notifications (win32_busy.cpp).
  HWND busyWatch = nullptr;
  HANDLE displayNotification = nullptr;
  HWND firstTopLevel = nullptr;  // the process's first top-level window: its monitor counts
  bool displayOff = false;
  bool busy = false;
  void StartBusyWatch();
  void StopBusyWatch();
  void LookAtBusy();  // posts kUserBusyChangedMessage when the answer changed
  static LRESULT CALLBACK WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static constexpr UINT kBusyCheckMs = 250;

  // The process's clock, held or going: the timers set through the interface (killed
  // while it is held) and the time it was held.
  std::map<std::pair<ws::Hwnd, std::uintptr_t>, uint32_t> timers;  // elapse in ms
  bool held = false;
  DWORD heldSince = 0;
  DWORD heldTotal = 0;
  uint32_t ProcessTicks(DWORD system) const;
};

}  // namespace wintrel::win32
