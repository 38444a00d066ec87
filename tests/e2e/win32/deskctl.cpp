// Changes the desktop under a running program, for the end-to-end checks.
//   deskctl.exe mode <width> <height>
//       sets the display mode (ChangeDisplaySettingsEx; in Wine's virtual desktop this
//       resizes the desktop); prints "mode <result> <width> <height>" with the call's
//       result and the screen size afterwards. Exit code 0 when the call succeeded.
//   deskctl.exe modes
//       prints "mode <width> <height>" for each mode the display offers.
//   deskctl.exe tray-restart <window handle, hex> <icon id>
//       what a restarted notification area does to a program: the icon of that window is
//       gone (removed here), and "TaskbarCreated" is sent to every top-level window.
//       Prints "tray-restart <delete result> <broadcast result>"; exit code 0 when the
//       icon was there and the message went out.
// Bad arguments: exit code 2.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int SetMode(long width, long height) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  const LONG result = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr);
  std::printf("mode %ld %d %d\n", result, GetSystemMetrics(SM_CXSCREEN),
              GetSystemMetrics(SM_CYSCREEN));
  return result == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

int ListModes() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
    std::printf("mode %lu %lu\n", static_cast<unsigned long>(mode.dmPelsWidth),
                static_cast<unsigned long>(mode.dmPelsHeight));
  }
  return 0;
}

int RestartTray(const char* handle, const char* id) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = NOTIFYICONDATAW_V1_SIZE;
  nid.hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(handle, nullptr, 16)));
  nid.uID = static_cast<UINT>(std::strtoul(id, nullptr, 10));
  const BOOL deleted = Shell_NotifyIconW(NIM_DELETE, &nid);
  const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  DWORD_PTR ignored = 0;
  const LRESULT sent = message == 0 ? 0
                                    : SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0,
                                                          SMTO_ABORTIFHUNG, 5000, &ignored);
  std::printf("tray-restart %d %d\n", deleted ? 1 : 0, sent != 0 ? 1 : 0);
  return deleted && sent != 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 2;
  if (argc == 4 && std::strcmp(argv[1], "mode") == 0) {
    code = SetMode(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
  } else if (argc == 2 && std::strcmp(argv[1], "modes") == 0) {
    code = ListModes();
  } else if (argc == 4 && std::strcmp(argv[1], "tray-restart") == 0) {
    code = RestartTray(argv[2], argv[3]);
  }
  std::fflush(stdout);
  return code;
}
