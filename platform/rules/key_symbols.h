// Key symbols as the model's virtual-key codes. The X protocol's key symbols and
// xkbcommon's are the same numbers, so the X11 and Wayland back ends read keys through this
// one table. Plain C++: no window-system header (the numbers are written out here).
#pragma once
#include <cstdint>

#include "platform/seam/win_constants.h"

namespace wintrel::rules {

// The virtual-key code of a key symbol, 0 for keys the program never sees.
constexpr int32_t VirtualKeyOfSymbol(uint32_t sym) {
  constexpr uint32_t kLowerA = 0x61, kLowerZ = 0x7A, kUpperA = 0x41, kUpperZ = 0x5A;
  constexpr uint32_t kDigit0 = 0x30, kDigit9 = 0x39, kF1 = 0xFFBE, kF12 = 0xFFC9;
  if (sym >= kLowerA && sym <= kLowerZ) return static_cast<int32_t>('A' + (sym - kLowerA));
  if (sym >= kUpperA && sym <= kUpperZ) return static_cast<int32_t>('A' + (sym - kUpperA));
  if (sym >= kDigit0 && sym <= kDigit9) return static_cast<int32_t>('0' + (sym - kDigit0));
  if (sym >= kF1 && sym <= kF12) return ws::VK_F1 + static_cast<int32_t>(sym - kF1);
  switch (sym) {
    case 0xFF1B: return ws::VK_ESCAPE;   // Escape
    case 0xFF0D:                         // Return
    case 0xFF8D: return ws::VK_RETURN;   // KP_Enter
    case 0xFF09: return ws::VK_TAB;      // Tab
    case 0x0020: return 0x20;            // space
    case 0xFF08: return 0x08;            // BackSpace
    case 0xFFE1:                         // Shift_L
    case 0xFFE2: return ws::VK_SHIFT;    // Shift_R
    case 0xFFE3:                         // Control_L
    case 0xFFE4: return ws::VK_CONTROL;  // Control_R
    case 0xFFE7:                         // Meta_L
    case 0xFFE8:                         // Meta_R
    case 0xFFE9:                         // Alt_L
    case 0xFFEA: return ws::VK_MENU;     // Alt_R
    default: return 0;
  }
}

// Whether the symbol is a Shift, Ctrl or Alt key (Meta counts as Alt).
constexpr bool IsModifierSymbol(uint32_t sym) {
  const int32_t vk = VirtualKeyOfSymbol(sym);
  return vk == ws::VK_SHIFT || vk == ws::VK_CONTROL || vk == ws::VK_MENU;
}

}  // namespace wintrel::rules
