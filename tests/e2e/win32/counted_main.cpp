// The program with a sampler of its own GDI and USER objects, for the long runs under
// Wine.
//   wintrel-counted.exe <record file> <period ms>
// A thread of its own appends one line to the record file at the start and then every
// period, fields separated by spaces:
//   sample <ms since start> guires_gdi <n> guires_user <n> gdi <n> dc <n> bitmap <n>
//          brush <n> region <n> font <n> other <n> windows <n> menus <n> icons <n>
// guires_* are GetGuiResources' answers for the process (0 where the system does not
// keep the count). gdi and its kinds count the GDI handle table's entries in use in the
// process; windows, menus and icons count the USER handle table's entries of the process.
// Both tables are read by index, as Wine keeps them (a handle's upper half is a
// generation that Wine does not insist on); on Windows only guires_* are meaningful.
// Bad arguments: exit code 2, nothing run.
// The project's headers first: the system's macros would rename their functions.
#include "app/program.h"
#include "platform/runtime/runtime.h"
#include "platform/win32/win32_window_system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring g_record;
DWORD g_period = 60000;

struct Counts {
  unsigned gdi = 0, dc = 0, bitmap = 0, brush = 0, region = 0, font = 0, other = 0;
  unsigned windows = 0, menus = 0, icons = 0;
};

void CountGdi(Counts& c) {
  for (uintptr_t index = 1; index <= 0xFFFF; ++index) {
    switch (GetObjectType(reinterpret_cast<HGDIOBJ>(index))) {
      case 0: continue;
      case OBJ_DC:
      case OBJ_MEMDC: ++c.dc; break;
      case OBJ_BITMAP: ++c.bitmap; break;
      case OBJ_BRUSH: ++c.brush; break;
      case OBJ_REGION: ++c.region; break;
      case OBJ_FONT: ++c.font; break;
      default: ++c.other; break;
    }
    ++c.gdi;
  }
}

// USER handles are (index * 2 + 0x20) in their lower half.
void CountUser(Counts& c) {
  const DWORD self = GetCurrentProcessId();
  for (uintptr_t low = 0x20; low <= 0xFFEF; low += 2) {
    HWND hwnd = reinterpret_cast<HWND>(low);
    DWORD pid = 0;
    if (IsWindow(hwnd) && GetWindowThreadProcessId(hwnd, &pid) != 0) {
      if (pid == self) ++c.windows;
      continue;
    }
    if (IsMenu(reinterpret_cast<HMENU>(low))) {
      ++c.menus;
      continue;
    }
    ICONINFO info{};
    if (GetIconInfo(reinterpret_cast<HICON>(low), &info)) {
      if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
      if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
      ++c.icons;
    }
  }
}

void Sample(DWORD started) {
  Counts c;
  CountGdi(c);  // before the icon checks, which make (and delete) bitmaps
  CountUser(c);
  const DWORD guiGdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const DWORD guiUser = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  FILE* f = _wfopen(g_record.c_str(), L"ab");
  if (f == nullptr) return;
  std::fprintf(f,
               "sample %lu guires_gdi %lu guires_user %lu gdi %u dc %u bitmap %u brush %u "
               "region %u font %u other %u windows %u menus %u icons %u\n",
               static_cast<unsigned long>(GetTickCount() - started),
               static_cast<unsigned long>(guiGdi), static_cast<unsigned long>(guiUser), c.gdi, c.dc,
               c.bitmap, c.brush, c.region, c.font, c.other, c.windows, c.menus, c.icons);
  std::fclose(f);
}

DWORD WINAPI Sampler(void*) {
  const DWORD started = GetTickCount();
  for (;;) {
    Sample(started);
    Sleep(g_period);  // the sampling period
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return 2;
  g_record = argv[1];
  g_period = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  LocalFree(argv);
  if (g_period == 0) return 2;
  if (HANDLE thread = CreateThread(nullptr, 0, Sampler, nullptr, 0, nullptr)) CloseHandle(thread);
  wintrel::win32::Win32WindowSystem ws;
  return static_cast<int>(wintrel::runtime::RunProcess(ws, wintrel::app::WintrelProgram()));
}
