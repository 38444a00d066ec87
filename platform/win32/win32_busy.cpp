// Whether the user is busy where the snow should not be seen, as Windows tells it: the
// shell's notification state, the foreground window covering its monitor, the input desktop
// (locked when it is not the user's), the console display's power state. A hidden window of
// the back end's own looks every kBusyCheckMs and takes the display's notifications, so a
// change is noticed also while the process's clock is held and nothing else wakes it. And
// the process's clock held: its timers killed and set again afterwards.
#include "platform/rules/user_busy.h"
#include "platform/win32/win32_internal.h"

namespace wintrel::win32 {
namespace {

HWND H(ws::Hwnd hwnd) { return reinterpret_cast<HWND>(hwnd); }

constexpr UINT_PTR kBusyTimerId = 1;
constexpr wchar_t kWatchClass[] = L"WintrelBusyWatch";

// GUID_CONSOLE_DISPLAY_STATE: the console display's power (0 off, 1 on, 2 dimmed).
constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

// Looked up at run time, so that a system without them still runs the program.
using QueryNotificationState = HRESULT(WINAPI*)(int*);
using RegisterPowerNotification = HANDLE(WINAPI*)(HANDLE, LPCGUID, DWORD);
using UnregisterPowerNotification = BOOL(WINAPI*)(HANDLE);

FARPROC Routine(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) module = LoadLibraryW(library);
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

// The shell says a full-screen program (or presentation mode) runs: QUNS_BUSY,
// QUNS_RUNNING_D3D_FULL_SCREEN, QUNS_PRESENTATION_MODE.
bool ShellSaysFullScreen() {
  static const auto query = reinterpret_cast<QueryNotificationState>(
      Routine(L"shell32.dll", "SHQueryUserNotificationState"));
  int state = 0;
  if (query == nullptr || FAILED(query(&state))) return false;
  return state == 2 || state == 3 || state == 4;
}

// The session is locked (or another desktop, such as a secure prompt, has the input).
bool InputDesktopIsNotTheUsers() {
  HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (desk == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  wchar_t name[64] = {};
  const BOOL got = GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name, nullptr);
  CloseDesktop(desk);
  return got && lstrcmpiW(name, L"Default") != 0;
}

bool IsDesktopShell(HWND hwnd) {
  if (hwnd == GetShellWindow() || hwnd == GetDesktopWindow()) return true;
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  return lstrcmpW(cls, L"Progman") == 0 || lstrcmpW(cls, L"WorkerW") == 0 ||
         lstrcmpW(cls, L"Shell_TrayWnd") == 0;
}

ws::Rect Monitor(HMONITOR m) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (m == nullptr || !GetMonitorInfoW(m, &info)) return {};
  return {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
}

BOOL CALLBACK AddMonitor(HMONITOR m, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<ws::Rect>*>(list)->push_back(Monitor(m));
  return TRUE;
}

}  // namespace

LRESULT CALLBACK Win32WindowSystem::State::WatchProc(HWND hwnd, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state != nullptr && message == WM_TIMER && wParam == kBusyTimerId) {
    state->LookAtBusy();
    return 0;
  }
  if (state != nullptr && message == WM_POWERBROADCAST && wParam == PBT_POWERSETTINGCHANGE) {
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    if (setting != nullptr && IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) &&
        setting->DataLength >= 1) {
      state->displayOff = setting->Data[0] == 0;
      state->LookAtBusy();
    }
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32WindowSystem::State::StartBusyWatch() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WatchProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWatchClass;
  RegisterClassExW(&wc);
  // A hidden top-level window (never shown): the system's broadcasts reach it.
  busyWatch = CreateWindowExW(WS_EX_TOOLWINDOW, kWatchClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (busyWatch == nullptr) return;
  SetWindowLongPtrW(busyWatch, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (const auto reg = reinterpret_cast<RegisterPowerNotification>(
          Routine(L"user32.dll", "RegisterPowerSettingNotification")))
    displayNotification = reg(busyWatch, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
  ::SetTimer(busyWatch, kBusyTimerId, kBusyCheckMs, nullptr);
}

void Win32WindowSystem::State::StopBusyWatch() {
  if (busyWatch == nullptr) return;
  if (displayNotification != nullptr)
    if (const auto unreg = reinterpret_cast<UnregisterPowerNotification>(
            Routine(L"user32.dll", "UnregisterPowerSettingNotification")))
      unreg(displayNotification);
  ::KillTimer(busyWatch, kBusyTimerId);
  ::DestroyWindow(busyWatch);
  busyWatch = nullptr;
}

void Win32WindowSystem::State::LookAtBusy() {
  std::vector<ws::Rect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  rules::DeskState desk;
  desk.monitors = monitors;
  // The overlay's monitor: that of the process's first window, else the primary one.
  HWND first = firstTopLevel != nullptr && ::IsWindow(firstTopLevel) ? firstTopLevel : nullptr;
  desk.overlayMonitor = first != nullptr
                            ? Monitor(MonitorFromWindow(first, MONITOR_DEFAULTTOPRIMARY))
                            : Monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  desk.locked = InputDesktopIsNotTheUsers();
  desk.displayOff = displayOff;
  if (HWND fg = GetForegroundWindow(); fg != nullptr) {
    RECT r{};
    ::GetWindowRect(fg, &r);
    DWORD process = 0;
    GetWindowThreadProcessId(fg, &process);
    rules::ActiveWindow active;
    active.rect = {r.left, r.top, r.right, r.bottom};
    active.ours = process == GetCurrentProcessId();
    active.desktopShell = IsDesktopShell(fg);
    active.fullScreen = ShellSaysFullScreen();
    desk.active = active;
  }
  const bool now = rules::UserBusy(desk);
  if (now == busy) return;
  busy = now;
  PostThreadMessageW(GetCurrentThreadId(), ws::kUserBusyChangedMessage, 0, 0);
}

bool Win32WindowSystem::UserBusy() { return state_->busy; }

// The system's timers cannot stand still: they are killed and set again with their whole
// period, so a held clock goes on up to one period later than it would have.
void Win32WindowSystem::HoldClock(bool hold) {
  State& s = *state_;
  if (hold == s.held) return;
  const DWORD now = GetTickCount();
  s.held = hold;
  if (hold) {
    s.heldSince = now;
    for (const auto& [key, elapse] : s.timers) ::KillTimer(H(key.first), key.second);
    return;
  }
  s.heldTotal += now - s.heldSince;
  for (auto it = s.timers.begin(); it != s.timers.end();)
    it = ::SetTimer(H(it->first.first), it->first.second, it->second, nullptr) != 0
             ? std::next(it)
             : s.timers.erase(it);  // its window is gone
}

uint32_t Win32WindowSystem::TickCount() { return state_->ProcessTicks(GetTickCount()); }

uint32_t Win32WindowSystem::State::ProcessTicks(DWORD system) const {
  return static_cast<uint32_t>(system - heldTotal - (held ? system - heldSince : 0));
}

bool Win32WindowSystem::SetTimer(ws::Hwnd hwnd, std::uintptr_t id, uint32_t milliseconds) {
  State& s = *state_;
  if (s.held) {
    if (!::IsWindow(H(hwnd))) return false;
    s.timers[{hwnd, id}] = milliseconds;  // set when the clock goes on
    return true;
  }
  if (::SetTimer(H(hwnd), id, milliseconds, nullptr) == 0) return false;
  s.timers[{hwnd, id}] = milliseconds;
  return true;
}

bool Win32WindowSystem::KillTimer(ws::Hwnd hwnd, std::uintptr_t id) {
  State& s = *state_;
  const bool known = s.timers.erase({hwnd, id}) > 0;
  if (s.held) return known;
  return ::KillTimer(H(hwnd), id) != 0;
}

}  // namespace wintrel::win32
