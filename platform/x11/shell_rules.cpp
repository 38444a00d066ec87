/*
 * Reduces a message box's flags to the buttons, default, close answer and icon a toolkit dialog
 * shows, turns menu text into a mnemonic label, and recognises the tray pictures' directory names.
 * The default and close answers are both derived from the list BoxButtons builds, so the box types
 * are decided in one place.
 */
#include "platform/x11/shell_rules.h"

#include <algorithm>

namespace wintrel::x11 {

namespace {
constexpr int32_t kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7,
                  kTryAgain = 10, kContinue = 11;
}  // namespace

std::vector<BoxButton> BoxButtons(uint32_t flags) {
  switch (flags & 0xF) {
    case 1: return {{kOk, "_OK"}, {kCancel, "_Cancel"}};
    case 2: return {{kAbort, "_Abort"}, {kRetry, "_Retry"}, {kIgnore, "_Ignore"}};
    case 3: return {{kYes, "_Yes"}, {kNo, "_No"}, {kCancel, "_Cancel"}};
    case 4: return {{kYes, "_Yes"}, {kNo, "_No"}};
    case 5: return {{kRetry, "_Retry"}, {kCancel, "_Cancel"}};
    case 6: return {{kCancel, "_Cancel"}, {kTryAgain, "_Try Again"}, {kContinue, "C_ontinue"}};
    default: return {{kOk, "_OK"}};
  }
}

int32_t BoxDefaultButton(uint32_t flags) {
  const std::vector<BoxButton> buttons = BoxButtons(flags);
  // Every list holds at least one button, so size() - 1 never wraps; flags 0x204 (Yes/No, third
  // default) clamps index 2 to 1, giving No.
  const size_t n = std::min<size_t>((flags >> 8) & 0xF, buttons.size() - 1);
  return buttons[n].id;
}

std::optional<int32_t> BoxCloseButton(uint32_t flags) {
  const std::vector<BoxButton> buttons = BoxButtons(flags);
  for (const BoxButton& b : buttons)
    if (b.id == kCancel) return kCancel;
  // Of the types without Cancel, only the default one has a single button.
  if (buttons.size() == 1) return buttons[0].id;
  return std::nullopt;
}

BoxIcon BoxIconOf(uint32_t flags) {
  switch (flags & 0xF0) {
    case 0x10: return BoxIcon::Error;
    case 0x20: return BoxIcon::Question;
    case 0x30: return BoxIcon::Warning;
    case 0x40: return BoxIcon::Information;
    default: return BoxIcon::None;
  }
}

std::string MenuLabel(std::string_view text) {
  text = text.substr(0, text.find('\t'));
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A trailing '&' marks nothing and is dropped; "A&&B_c" becomes "A&B__c".
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      }
      continue;
    }
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::optional<long> PictureDirectoryOwner(std::string_view name) {
  constexpr std::string_view kPrefix = "wintrel-";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  // At most nine digits, so the pid fits even a 32-bit long.
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  long pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  // Exactly six characters must follow the dash: "wintrel-4321-a1B2c3" gives 4321, a zero pid
  // nothing.
  if (pid <= 0 || name.size() - dash - 1 != 6) return std::nullopt;
  return pid;
}

}  // namespace wintrel::x11
