// The value types that several roles of the window-system seam share: opaque handles,
// text in the program's code page, rectangles and points.
#pragma once
#include <cstdint>
#include <string>

namespace wintrel::ws {

using Hwnd = std::uintptr_t;      // window
using Hmenu = std::uintptr_t;     // menu
using Hicon = std::uintptr_t;     // icon
using Hbitmap = std::uintptr_t;   // device bitmap
using Hfont = std::uintptr_t;     // font
using Hsurface = std::uintptr_t;  // off-screen 32-bit surface (a DIB section on Win32)

// Text handed to the window system is in the program's stored code page (GBK, 936).
// Back ends show it correctly whatever the system's locale (Win32: converted with
// code page 936 and passed to the wide calls).
using GbkText = std::string;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace wintrel::ws
