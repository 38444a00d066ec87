// A stand-in for the overlay that uses none of the project's code: a colour-keyed, layered,
// topmost popup over the work area on which squares move, repainted on a 5 ms timer (Wine
// delivers it about 70 to 100 times a second), each paint filling its update region with
// the key and drawing the squares. It shows what any such window does to Wine's desktop
// over a long run (tests/e2e/wine_desktop_repaint.py).
//   keyed-painter.exe <record file> [<squares>]
// Appends a line to the record file about every second:
//   paints <ms since start> <paints so far>
// Esc ends it with exit code 0; a bad command line gives exit code 2.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kKey = RGB(0xF0, 0xF0, 0xF0);
constexpr int kSide = 16;
const COLORREF kColors[] = {RGB(250, 180, 200), RGB(180, 230, 250), RGB(250, 230, 160),
                            RGB(190, 240, 200)};

struct Square {
  int x, y, dx, dy;
  COLORREF color;
};

std::vector<Square> g_squares;
RECT g_area{};
long long g_paints = 0;
std::wstring g_record;
DWORD g_started = 0, g_recorded = 0;

RECT Bounds(const Square& s) { return RECT{s.x, s.y, s.x + kSide, s.y + kSide}; }

void Step(HWND hwnd) {
  const int width = g_area.right - g_area.left, height = g_area.bottom - g_area.top;
  for (Square& s : g_squares) {
    RECT before = Bounds(s);
    InvalidateRect(hwnd, &before, FALSE);
    s.x += s.dx;
    s.y += s.dy;
    if (s.y > height) s.y = -kSide;
    if (s.x > width) s.x = -kSide;
    if (s.x < -kSide) s.x = width;
    RECT after = Bounds(s);
    InvalidateRect(hwnd, &after, FALSE);
  }
}

void Record() {
  const DWORD now = GetTickCount();
  if (now - g_recorded < 1000) return;
  g_recorded = now;
  if (FILE* f = _wfopen(g_record.c_str(), L"ab")) {
    std::fprintf(f, "paints %lu %lld\n", static_cast<unsigned long>(now - g_started), g_paints);
    std::fclose(f);
  }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      Step(hwnd);
      Record();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (HBRUSH key = CreateSolidBrush(kKey)) {
        FillRect(dc, &ps.rcPaint, key);
        DeleteObject(key);
      }
      for (const Square& s : g_squares) {
        RECT r = Bounds(s);
        if (HBRUSH brush = CreateSolidBrush(s.color)) {
          FillRect(dc, &r, brush);
          DeleteObject(brush);
        }
      }
      EndPaint(hwnd, &ps);
      ++g_paints;
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2 || argc > 3) return 2;
  g_record = argv[1];
  const int count = argc > 2 ? _wtoi(argv[2]) : 60;
  LocalFree(argv);
  if (count <= 0) return 2;

  SystemParametersInfoW(SPI_GETWORKAREA, 0, &g_area, 0);
  const int width = g_area.right - g_area.left, height = g_area.bottom - g_area.top;
  unsigned seed = 7;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(range));
  };
  for (int i = 0; i < count; ++i) {
    g_squares.push_back({next(width), next(height), next(3) - 1, 1 + next(3), kColors[i % 4]});
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"KeyedPainter";
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName,
                              L"Keyed painter", WS_POPUP, g_area.left, g_area.top, width, height,
                              nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  SetLayeredWindowAttributes(hwnd, kKey, 255, LWA_COLORKEY);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  g_started = g_recorded = GetTickCount();
  SetTimer(hwnd, 1, 5, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
