// How the desktop's boxes and menu items turn into a toolkit's dialogs and labels: the
// buttons of every box type, which one Enter and the close button press, the icon, and
// the mnemonics of menu labels.
#include "platform/x11/shell_rules.h"

#include <gtest/gtest.h>

namespace wintrel::x11 {
namespace {

std::vector<int32_t> Ids(uint32_t flags) {
  std::vector<int32_t> ids;
  for (const BoxButton& b : BoxButtons(flags)) ids.push_back(b.id);
  return ids;
}

TEST(ShellRules, ButtonsDefaultAndCloseFollowTheBoxType) {
  struct Case {
    uint32_t flags;
    std::vector<int32_t> buttons;
    int32_t enter;
    std::optional<int32_t> close;
  };
  const Case cases[] = {
      {0x0, {1}, 1, 1},                   // OK: closing answers OK
      {0x1, {1, 2}, 1, 2},                // OK Cancel
      {0x2, {3, 4, 5}, 3, std::nullopt},  // Abort Retry Ignore: the box cannot be closed
      {0x3, {6, 7, 2}, 6, 2},             // Yes No Cancel
      {0x4, {6, 7}, 6, std::nullopt},     // Yes No
      {0x5, {4, 2}, 4, 2},                // Retry Cancel
      {0x6, {2, 10, 11}, 2, 2},           // Cancel Try-again Continue
      {0x7, {1}, 1, 1},                   // unknown type: OK alone
      {0x2010, {1}, 1, 1},                // icon and modality bits do not change buttons
      {0x101, {1, 2}, 2, 2},              // second button by default
      {0x103, {6, 7, 2}, 7, 2},           // second of three
      {0x203, {6, 7, 2}, 2, 2},           // third
      {0x204, {6, 7}, 7, std::nullopt},   // past the last button: the last
      {0x300, {1}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    EXPECT_EQ(Ids(c.flags), c.buttons);
    EXPECT_EQ(BoxDefaultButton(c.flags), c.enter);
    EXPECT_EQ(BoxCloseButton(c.flags), c.close);
  }
  for (const BoxButton& b : BoxButtons(0x6)) EXPECT_NE(b.label.find('_'), std::string_view::npos);
}

TEST(ShellRules, IconFromTheIconBits) {
  EXPECT_EQ(BoxIconOf(0x0), BoxIcon::None);
  EXPECT_EQ(BoxIconOf(0x10 | 0x2000), BoxIcon::Error);
  EXPECT_EQ(BoxIconOf(0x20 | 0x4), BoxIcon::Question);
  EXPECT_EQ(BoxIconOf(0x30), BoxIcon::Warning);
  EXPECT_EQ(BoxIconOf(0x30 | 0x1), BoxIcon::Warning);  // with the OK and Cancel buttons
  EXPECT_EQ(BoxIconOf(0x40 | 0x2000), BoxIcon::Information);
  EXPECT_EQ(BoxIconOf(0x50), BoxIcon::None);  // no such icon
}

TEST(ShellRules, MenuLabelsTakeMnemonicsAndDropAccelerators) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xE5\x85\xB3\xE4\xBA\x8E", "\xE5\x85\xB3\xE4\xBA\x8E"},  // no marks: unchanged
      {"E&xit", "E_xit"},
      {"Save && Quit", "Save & Quit"},
      {"snake_case", "snake__case"},
      {"&Open\tCtrl+O", "_Open"},
      {"Trailing&", "Trailing"},
      {"Sav&e", "Sav_e"},  // a mnemonic on the last character
      {"Tom &&", "Tom &"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MenuLabel(in), out) << in;
  // Nothing past the end of the text is read: here a '&' that follows it.
  EXPECT_EQ(MenuLabel(std::string_view("Trailing&&").substr(0, 9)), "Trailing");
}

}  // namespace
}  // namespace wintrel::x11

namespace wintrel::x11 {
namespace {

// Only "wintrel-<pid>-" and mkdtemp's six characters name a process's picture directory.
TEST(ShellRules, PictureDirectoryOwnerReadsThePidOfOurDirectoriesOnly) {
  const std::pair<std::string_view, std::optional<long>> cases[] = {
      {"wintrel-4242-AbC123", 4242},
      {"wintrel-1-zzzzzz", 1},
      {"wintrel-AbC123", std::nullopt},      // made without a pid: never removed
      {"wintrel-4242-AbC12", std::nullopt},  // not mkdtemp's six
      {"wintrel-4242-AbC1234", std::nullopt},
      {"wintrel-0-AbC123", std::nullopt},
      {"wintrel--AbC123", std::nullopt},
      {"wintrel-42x2-AbC123", std::nullopt},
      {"wintrel-1234567890-AbC123", std::nullopt},  // longer than any pid
      {"other-4242-AbC123", std::nullopt},
      {"wintrel-4242", std::nullopt},
  };
  for (const auto& [name, pid] : cases) EXPECT_EQ(PictureDirectoryOwner(name), pid) << name;
}

}  // namespace
}  // namespace wintrel::x11
