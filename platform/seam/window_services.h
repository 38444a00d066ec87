// Role of the window-system seam: window classes, windows and their attributes, and the
// timers a window receives as WM_TIMER. Running the loop is another role (message_loop.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/seam/types.h"
#include "platform/seam/win_constants.h"

namespace wintrel::ws {

// A portable window procedure. `context` is the pointer given at creation.
using WindowProc = std::intptr_t (*)(void* context, Hwnd hwnd, uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);

struct ClassDesc {
  std::string name;       // ASCII
  uint32_t style = 0;     // CS_*
  bool nullBrush = true;  // no background brush: no erase drawing
};

struct CreateDesc {
  uint32_t exStyle = 0;
  std::string className;  // a class registered with RegisterClass
  GbkText title;
  uint32_t style = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  Hwnd parentOrOwner = 0;       // parent for WS_CHILD, owner otherwise
  std::uintptr_t menuOrId = 0;  // control id for a child, a menu (Hmenu) otherwise
  WindowProc proc = nullptr;
  void* context = nullptr;

  // The window's place and size from a rectangle (its owner's or the screen's coordinates).
  void Place(const Rect& r) {
    x = r.left;
    y = r.top;
    width = r.Width();
    height = r.Height();
  }
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // --- classes and windows
  virtual bool RegisterClass(const ClassDesc& desc) = 0;  // true if registered or already there
  virtual Hwnd CreateWindow(
      const CreateDesc& desc) = 0;            // 0 on failure; sends WM_NCCREATE, WM_CREATE
  virtual bool DestroyWindow(Hwnd hwnd) = 0;  // destroys children first-to-last as Windows does
  virtual bool IsWindow(Hwnd hwnd) = 0;
  virtual std::intptr_t DefWindowProc(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;
  virtual int32_t GetWindowLong(Hwnd hwnd, int32_t index) = 0;  // GWL_STYLE / GWL_EXSTYLE
  virtual int32_t SetWindowLong(Hwnd hwnd, int32_t index, int32_t value) = 0;  // returns old
  virtual bool SetWindowPos(Hwnd hwnd, std::intptr_t insertAfter, int32_t x, int32_t y, int32_t cx,
                            int32_t cy, uint32_t flags) = 0;
  virtual bool ShowWindow(Hwnd hwnd, int32_t command) = 0;  // returns previous visibility
  virtual bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                          bool repaint) = 0;
  virtual Rect GetWindowRect(Hwnd hwnd) = 0;  // screen coordinates
  virtual Rect GetWindowRectInParent(
      Hwnd hwnd) = 0;                         // parent's client coordinates (screen for top level)
  virtual Rect GetClientRect(Hwnd hwnd) = 0;  // (0, 0, w, h)
  virtual Hwnd SetParent(Hwnd child, Hwnd parent) = 0;
  virtual Hwnd GetParent(Hwnd hwnd) = 0;
  virtual bool IsWindowVisible(Hwnd hwnd) = 0;
  virtual bool IsIconic(Hwnd hwnd) = 0;
  virtual bool IsZoomed(Hwnd hwnd) = 0;
  virtual bool EnableWindow(Hwnd hwnd, bool enable) = 0;  // returns true if it was disabled
  virtual bool IsWindowEnabled(Hwnd hwnd) = 0;
  virtual Hwnd SetFocus(Hwnd hwnd) = 0;
  virtual Hwnd GetFocus() = 0;
  virtual Hwnd GetActiveWindow() = 0;
  virtual bool SetForegroundWindow(Hwnd hwnd) = 0;
  virtual void SetDefaultGuiFont(Hwnd hwnd) = 0;  // WM_SETFONT with DEFAULT_GUI_FONT
  virtual bool SetLayeredWindowAttributes(Hwnd hwnd, uint32_t colorKey, uint8_t alpha,
                                          uint32_t flags) = 0;

  // --- timers
  virtual bool SetTimer(Hwnd hwnd, std::uintptr_t id, uint32_t milliseconds) = 0;
  virtual bool KillTimer(Hwnd hwnd, std::uintptr_t id) = 0;
};

}  // namespace wintrel::ws
