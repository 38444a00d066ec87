// What the desktop's message boxes and menus look like, reduced to what a toolkit needs to
// show them: a box's buttons, its default and close buttons and its icon from the box's
// flags, and a menu item's label. Plain C++: no window-system header.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wintrel::x11 {

struct BoxButton {
  int32_t id = 0;          // IDOK, IDCANCEL, ... as the box returns it
  std::string_view label;  // with a mnemonic: "_OK", "_Cancel", ...
};

enum class BoxIcon { None, Error, Question, Warning, Information };

// The buttons of a box of type `flags & 0xF`, left to right (an unknown type: OK alone).
std::vector<BoxButton> BoxButtons(uint32_t flags);
// The button Enter presses: MB_DEFBUTTONn picks the n-th, past the last one the last.
int32_t BoxDefaultButton(uint32_t flags);
// What closing the box's window (or Esc) answers: Cancel where there is one, OK in a box
// with OK alone, nothing otherwise (the box stays open).
std::optional<int32_t> BoxCloseButton(uint32_t flags);
BoxIcon BoxIconOf(uint32_t flags);

// A menu item's text (UTF-8) as a toolkit label with '_' mnemonics: "&x" marks x, "&&" is
// a literal '&', a literal '_' is doubled, and an accelerator after a tab is dropped.
std::string MenuLabel(std::string_view text);

// The tray icon's pictures live in a directory of the process's own, named
// "wintrel-<pid>-XXXXXX" (mkdtemp's six characters): the process that made `name`, or
// nothing for any other name (another program's, or one made by mkdtemp without a pid).
// A process that ended without a word (SIGKILL) leaves its directory behind; the next
// start removes those of processes that are gone.
std::optional<long> PictureDirectoryOwner(std::string_view name);

}  // namespace wintrel::x11
