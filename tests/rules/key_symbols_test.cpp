// Key symbols as virtual-key codes, the table both X11 and Wayland read keys through: a
// table of symbols (the X protocol's numbers) with the code each must give.
#include "platform/rules/key_symbols.h"

#include <gtest/gtest.h>

namespace wintrel::rules {
namespace {

TEST(KeySymbols, GiveTheVirtualKeyOfEachKeyTheProgramKnowsAndNothingElse) {
  struct Case {
    const char* name;
    uint32_t sym;
    int32_t vk;
    bool modifier;
  } const cases[] = {
      {"a", 0x61, 'A', false},
      {"z", 0x7A, 'Z', false},
      {"A", 0x41, 'A', false},
      {"Z", 0x5A, 'Z', false},
      {"0", 0x30, '0', false},
      {"9", 0x39, '9', false},
      {"F1", 0xFFBE, ws::VK_F1, false},
      {"F4", 0xFFC1, ws::VK_F4, false},
      {"F12", 0xFFC9, ws::VK_F1 + 11, false},
      {"Escape", 0xFF1B, ws::VK_ESCAPE, false},
      {"Return", 0xFF0D, ws::VK_RETURN, false},
      {"KP_Enter", 0xFF8D, ws::VK_RETURN, false},
      {"Tab", 0xFF09, ws::VK_TAB, false},
      {"space", 0x20, 0x20, false},
      {"BackSpace", 0xFF08, 0x08, false},
      {"Shift_L", 0xFFE1, ws::VK_SHIFT, true},
      {"Shift_R", 0xFFE2, ws::VK_SHIFT, true},
      {"Control_L", 0xFFE3, ws::VK_CONTROL, true},
      {"Control_R", 0xFFE4, ws::VK_CONTROL, true},
      {"Meta_L", 0xFFE7, ws::VK_MENU, true},
      {"Meta_R", 0xFFE8, ws::VK_MENU, true},
      {"Alt_L", 0xFFE9, ws::VK_MENU, true},
      {"Alt_R", 0xFFEA, ws::VK_MENU, true},
      // Just outside the ranges, and keys the program never sees.
      {"grave (before a)", 0x60, 0, false},
      {"braceleft (after z)", 0x7B, 0, false},
      {"at (before A)", 0x40, 0, false},
      {"bracketleft (after Z)", 0x5B, 0, false},
      {"slash (before 0)", 0x2F, 0, false},
      {"colon (after 9)", 0x3A, 0, false},
      {"KP_Equal (before F1)", 0xFFBD, 0, false},
      {"F13", 0xFFCA, 0, false},
      {"Caps_Lock", 0xFFE5, 0, false},
      {"Super_L", 0xFFEB, 0, false},
      {"Delete", 0xFFFF, 0, false},
      {"Left", 0xFF51, 0, false},
      {"no symbol", 0, 0, false},
      {"a Unicode symbol", 0x010000E9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VirtualKeyOfSymbol(c.sym), c.vk);
    EXPECT_EQ(IsModifierSymbol(c.sym), c.modifier);
  }
}

}  // namespace
}  // namespace wintrel::rules
