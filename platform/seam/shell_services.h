// Role of the window-system seam: the shell's parts a program shows: menus (menu bars
// and pop-ups), message boxes and icons in the notification area.
#pragma once
#include <cstdint>
#include <span>

#include "platform/seam/types.h"
#include "platform/seam/win_constants.h"

namespace wintrel::ws {

// A menu item to append. `submenu` non-zero makes a sub-menu (MF_POPUP).
struct MenuItem {
  uint32_t flags = MF_STRING;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
  uint32_t id = 0;
  Hmenu submenu = 0;
  GbkText text;  // may hold "text\tshortcut"
};

// The fields of the notification-area structure the program fills.
struct NotifyIconData {
  Hwnd hwnd = 0;
  uint32_t id = 0;
  uint32_t flags = 0;  // NIF_*
  uint32_t callbackMessage = 0;
  Hicon icon = 0;
  char tip[64] = {};  // GBK, zero-terminated
};

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // --- menus and message boxes
  virtual Hmenu CreateMenu() = 0;
  virtual Hmenu CreatePopupMenu() = 0;
  virtual bool AppendMenu(Hmenu menu, const MenuItem& item) = 0;
  virtual bool DestroyMenu(Hmenu menu) = 0;
  virtual bool SetMenu(Hwnd hwnd, Hmenu menu) = 0;  // a window's menu bar
  virtual Hmenu GetMenu(Hwnd hwnd) = 0;
  // Runs the menu's nested loop; a chosen item reaches `owner` as WM_COMMAND afterwards.
  virtual bool TrackPopupMenu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) = 0;
  // Runs the box's nested loop; returns the button pressed.
  virtual int32_t MessageBox(Hwnd owner, const GbkText& text, const GbkText& title,
                             uint32_t flags) = 0;

  // --- notification area
  // An icon from one icon image (the bytes of its bitmap header and data) at the given size.
  virtual Hicon CreateIconFromResourceEx(std::span<const uint8_t> imageBytes, int32_t width,
                                         int32_t height) = 0;
  virtual bool DestroyIcon(Hicon icon) = 0;
  virtual bool ShellNotifyIcon(uint32_t operation, const NotifyIconData& data) = 0;
};

}  // namespace wintrel::ws
