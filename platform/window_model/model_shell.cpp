// Menus and their tracking loop, message boxes and their modal loop, the notification
// area, sounds and the system's external routines.
#include <algorithm>

#include "platform/window_model/model_internal.h"

namespace wintrel::model {
namespace {

using namespace ws;

// Row heights in pixels, shared by the layout in TrackPopupMenu and by the item rectangles it
// records. kMenuPad is the extra space above the first row and below the last.
constexpr int32_t kItemHeight = 20;
constexpr int32_t kSeparatorHeight = 9;
constexpr int32_t kMenuPad = 2;
// Pixel values written straight into a window surface. Items flagged grayed or disabled use the
// gray one; all other text uses the text one.
constexpr uint32_t kTextPixel = 0x00000000;
constexpr uint32_t kGrayPixel = 0x006D6D6D;

// Drops each single '&' and turns "&&" into one '&'. For example, "&File" gives "File" and "A&&B"
// gives "A&B". A trailing '&' has no following character, so neither test fires and it is kept.
std::string Shown(const std::string& text) {
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') continue;
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    r += text[i];
  }
  return r;
}

// find returns npos when there is no tab, and substr(0, npos) then keeps the whole string. For
// "Open\tCtrl+O" this gives "Open" and AfterTab gives "Ctrl+O"; with no tab, AfterTab gives an
// empty string.
std::string BeforeTab(const std::string& s) { return s.substr(0, s.find('\t')); }
std::string AfterTab(const std::string& s) {
  const size_t t = s.find('\t');
  return t == std::string::npos ? std::string() : s.substr(t + 1);
}

// The rectangle is intersected with the surface bounds first, so each row's fill starts at a
// clipped left edge and covers only the clipped width.
void Fill(Window* w, const Rect& r, uint32_t px) {
  const Rect c = Intersect(r, {0, 0, w->surfaceW, w->surfaceH});
  for (int32_t y = c.top; y < c.bottom; ++y)
    std::fill_n(w->surface.begin() + static_cast<size_t>(y) * w->surfaceW + c.left, c.Width(), px);
}

// Draws with a default FontRec, clipped to the whole surface, so text running past the edge is cut
// rather than wrapped.
void Text(Window* w, const std::string& s, int32_t x, int32_t y, uint32_t px) {
  DrawGbk(FontRec{}, s, x, y, px, w->surface.data(), w->surfaceW, w->surfaceH,
          {0, 0, w->surfaceW, w->surfaceH});
}

// Pairs the value MessageBox returns for a button with the label drawn on it.
struct ButtonSpec {
  int32_t id;
  const char* label;
};

// The low four bits choose the button set. Vector order is left-to-right screen order, and it is
// also the index space that DefaultButton uses. Zero and every value from 7 to 15 give a single
// OK.
std::vector<ButtonSpec> ButtonsFor(uint32_t flags) {
  switch (flags & 0xF) {
    case 1: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case 2: return {{3, "Abort"}, {4, "Retry"}, {5, "Ignore"}};
    case 3: return {{6, "Yes"}, {7, "No"}, {IDCANCEL, "Cancel"}};
    case 4: return {{6, "Yes"}, {7, "No"}};
    case 5: return {{4, "Retry"}, {IDCANCEL, "Cancel"}};
    case 6: return {{IDCANCEL, "Cancel"}, {10, "Try Again"}, {11, "Continue"}};
    default: return {{IDOK, "OK"}};
  }
}

// Bits 8–11 pick the default button's index, clamped to the last button. For example, flags 0x204
// gives the Yes/No set; index 2 is clamped to 1, so the result is 7 (No).
int32_t DefaultButton(uint32_t flags) {
  const auto b = ButtonsFor(flags);
  const size_t i = std::min<size_t>((flags >> 8) & 0xF, b.size() - 1);
  return b[i].id;
}

// The button Esc (or closing the box) presses, or 0 when the box has none.
int32_t CancelButton(uint32_t flags) {
  const auto b = ButtonsFor(flags);
  for (const auto& s : b)
    if (s.id == IDCANCEL) return IDCANCEL;
  // A set with no Cancel maps Esc to OK only when the low bits are 0. Other sets, including the
  // single OK produced by low bits 7–15 and the Yes/No set, return 0, so Esc and WM_CLOSE leave
  // the box open.
  return (flags & 0xF) == 0 ? IDOK : 0;
}

// A CR directly followed by LF counts as one break, and a lone CR or LF is a break too. The result
// always holds at least one line, and a trailing break adds an empty last line: "a\r\nb\n" gives
// {"a", "b", ""}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(cur);
      cur.clear();
      continue;
    }
    cur += text[i];
  }
  lines.push_back(cur);
  return lines;
}

}  // namespace

// ---------------------------------------------------------------- menus

Hmenu WindowModel::Impl::NewMenu(bool popup) {
  // Registers the menu under a fresh handle with no items, then records the handle's kind through
  // Made.
  const Hmenu h = NewHandle();
  menus[h] = {h, popup, {}};
  Made(h, ObjectKind::kMenu);
  return h;
}

Hmenu WindowModel::CreateMenu() { return impl_->NewMenu(false); }

Hmenu WindowModel::CreatePopupMenu() { return impl_->NewMenu(true); }

// Stores a copy of the item, so the caller's MenuItem is not kept. A nonzero submenu without
// MF_POPUP gets the flag added. With MF_POPUP, the submenu must exist and must not be the menu
// itself. An unknown menu or submenu returns false and appends nothing.
bool WindowModel::AppendMenu(Hmenu menu, const MenuItem& item) {
  Impl& I = *impl_;
  auto it = I.menus.find(menu);
  if (it == I.menus.end()) return false;
  MenuItem copy = item;
  if (item.flags & MF_POPUP) {
    if (!I.menus.count(item.submenu) || item.submenu == menu) return false;
  } else if (item.submenu != 0) {
    copy.flags |= MF_POPUP;
    if (!I.menus.count(item.submenu)) return false;
  }
  it->second.items.push_back(copy);
  return true;
}

bool WindowModel::DestroyMenu(Hmenu menu) {
  Impl& I = *impl_;
  auto it = I.menus.find(menu);
  if (it == I.menus.end()) return false;
  // The items are copied before erase because erase invalidates `it`. The copy then drives the
  // recursive destruction of submenus; a submenu already destroyed just makes the inner call
  // return false.
  const std::vector<MenuItem> items = it->second.items;
  I.menus.erase(it);
  I.Released(menu);
  for (const auto& item : items)
    if ((item.flags & MF_POPUP) && item.submenu) DestroyMenu(item.submenu);
  // Any window whose menu bar was this menu is left with no menu.
  for (auto& [h, w] : I.windows)
    if (w->menu == menu) w->menu = 0;
  return true;
}

bool WindowModel::SetMenu(Hwnd hwnd, Hmenu menu) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  // Child windows cannot have a menu. A menu of 0 removes the bar; any other handle must name an
  // existing menu.
  if (!w || (w->style & WS_CHILD)) return false;
  if (menu != 0 && !I.menus.count(menu)) return false;
  w->menu = menu;
  // The frame changes with the menu bar.
  I.SetPos(w, 0, 0, 0, 0, 0,
           SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

Hmenu WindowModel::GetMenu(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w ? w->menu : 0;
}

// Builds a snapshot tree of the menu. The depth test returns an empty list below nine levels,
// which bounds the recursion for any chain of submenus. Only items flagged MF_POPUP report their
// submenu and children.
std::vector<MenuItemInfo> WindowModel::Impl::ItemsOf(Hmenu menu, int depth) const {
  std::vector<MenuItemInfo> r;
  auto it = menus.find(menu);
  if (it == menus.end() || depth > 8) return r;
  for (const auto& item : it->second.items) {
    MenuItemInfo i;
    i.flags = item.flags;
    i.id = item.id;
    i.text = item.text;
    i.submenu = (item.flags & MF_POPUP) ? item.submenu : 0;
    if (i.submenu) i.subItems = ItemsOf(i.submenu, depth + 1);
    r.push_back(std::move(i));
  }
  return r;
}

std::vector<MenuItemInfo> WindowModel::MenuItems(Hmenu menu) const {
  return impl_->ItemsOf(menu, 0);
}

void WindowModel::Impl::PaintMenu(TrackState& t) {
  Window* w = Find(t.window);
  auto m = menus.find(t.menu);
  if (!w || m == menus.end()) return;
  // The whole surface is cleared before drawing the rows.
  Fill(w, {0, 0, w->surfaceW, w->surfaceH}, SwapRB(self.GetSysColor(4)));
  // itemRects hold screen coordinates, and subtracting the client origin turns them into surface
  // coordinates. Each row draws a check mark at +10, the label at +28, the shortcut right-aligned
  // 24 pixels from the right edge, and a submenu arrow at 14 pixels from the right.
  const Rect origin = ClientScreenRect(w);
  for (size_t i = 0; i < m->second.items.size() && i < t.itemRects.size(); ++i) {
    const auto& item = m->second.items[i];
    const Rect r = Offset(t.itemRects[i], -origin.left, -origin.top);
    if (item.flags & MF_SEPARATOR) {
      Fill(w, {r.left + 4, r.top + 4, r.right - 4, r.top + 5}, 0x00A0A0A0);
      continue;
    }
    const uint32_t px = (item.flags & (MF_GRAYED | MF_DISABLED)) ? kGrayPixel : kTextPixel;
    if (item.flags & MF_CHECKED) Text(w, "v", r.left + 10, r.top + 4, px);
    Text(w, Shown(BeforeTab(item.text)), r.left + 28, r.top + 4, px);
    const std::string shortcut = AfterTab(item.text);
    if (!shortcut.empty())
      Text(w, shortcut, r.right - 24 - MeasureGbk(FontRec{}, shortcut).width, r.top + 4, px);
    if (item.flags & MF_POPUP) Text(w, ">", r.right - 14, r.top + 4, px);
  }
}

// Acts only on the innermost tracked menu, and the first close wins: later calls see `closed` and
// change nothing. A dismissal records 0 as the chosen id.
void WindowModel::Impl::CloseMenu(bool chosen, uint32_t id) {
  if (trackStack.empty()) return;
  TrackState* t = trackStack.back();
  if (t->closed) return;
  t->closed = true;
  t->chosen = chosen ? id : 0;
}

// Needs a tracked menu, since it reads trackStack.back(). It returns true only when the click
// chose an item. Clicks on separators, on disabled or grayed rows, on submenu rows, or on the
// padding between rows leave the menu open.
bool WindowModel::Impl::MenuClick(int32_t x, int32_t y) {
  TrackState* t = trackStack.back();
  if (t->closed) return false;
  if (Contains(t->rect, x, y)) {
    auto m = menus.find(t->menu);
    if (m == menus.end()) return false;
    for (size_t i = 0; i < t->itemRects.size() && i < m->second.items.size(); ++i) {
      if (!Contains(t->itemRects[i], x, y)) continue;
      const auto& item = m->second.items[i];
      if (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP)) return false;
      CloseMenu(true, item.id);
      return true;
    }
    return false;
  }
  // Outside the menu: it closes, unless the owner's thread is not in the foreground.
  if (t->dismissOnOutsideClick) CloseMenu(false, 0);
  return false;
}

bool WindowModel::TrackPopupMenu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) {
  Impl& I = *impl_;
  // Only one menu is tracked at a time, so a call made while another menu is open fails.
  if (I.ended || !I.menus.count(menu) || !I.Find(owner) || !I.trackStack.empty()) return false;
  ++I.menusShown;
  TrackState t;
  t.menu = menu;
  t.owner = owner;
  t.flags = flags;
  t.requested = {x, y};
  Window* ownerTop = I.TopLevelOf(I.Find(owner));
  t.dismissOnOutsideClick = ownerTop && I.foreground == ownerTop->hwnd;
  // The owner's handlers run here and may destroy the owner or the menu. That is why the owner is
  // rechecked before the second message and everything is rechecked after it. menusShown has
  // already been counted even if this then returns false.
  I.Send(owner, WM_ENTERMENULOOP, 1, 0);
  if (I.Find(owner)) I.Send(owner, WM_INITMENUPOPUP, menu, 0);
  if (I.ended || !I.menus.count(menu) || !I.Find(owner)) return false;

  // Layout: one row per item, as wide as the widest text.
  const auto& items = I.menus[menu].items;
  // Height starts with the top and bottom padding, adds 9 per separator and 20 per item, and then
  // adds 2 for the border. For two items and one separator: 4 + 20 + 9 + 20 + 2 = 55.
  int32_t textW = 0, shortcutW = 0, height = 2 * kMenuPad;
  for (const auto& item : items) {
    if (item.flags & MF_SEPARATOR) {
      height += kSeparatorHeight;
      continue;
    }
    textW = std::max(textW, MeasureGbk(FontRec{}, Shown(BeforeTab(item.text))).width);
    const std::string sc = AfterTab(item.text);
    if (!sc.empty()) shortcutW = std::max(shortcutW, MeasureGbk(FontRec{}, sc).width + 24);
    height += kItemHeight;
  }
  // For example, a widest label of 40 pixels and a shortcut of 36 pixels (so shortcutW = 60) give
  // max(60, 28 + 40 + 60 + 24) + 2 = 154 pixels.
  const int32_t width = std::max(60, 28 + textW + shortcutW + 24) + 2;
  height += 2;
  // The alignment flags choose which edge or centre of the rectangle sits at the requested point;
  // without them the top-left corner does.
  int32_t x0 = x, y0 = y;
  if (flags & TPM_RIGHTALIGN)
    x0 = x - width;
  else if (flags & TPM_CENTERALIGN)
    x0 = x - width / 2;
  if (flags & TPM_BOTTOMALIGN)
    y0 = y - height;
  else if (flags & TPM_VCENTERALIGN)
    y0 = y - height / 2;
  // Kept within the screen: past the bottom it opens upwards from the point, past the
  // right edge it moves left.
  if (y0 + height > I.screenH) y0 = y - height;
  // If the menu still does not fit after opening upwards, it is pinned to the bottom edge. The
  // clamp to 0 then wins for a menu taller than the screen. For example, with screenH 600, height
  // 100 and y 560, the menu opens at 460.
  if (y0 + height > I.screenH) y0 = I.screenH - height;
  if (y0 < 0) y0 = 0;
  if (x0 + width > I.screenW) x0 = I.screenW - width;
  if (x0 < 0) x0 = 0;
  t.rect = {x0, y0, x0 + width, y0 + height};
  // Rows start inside the 1-pixel border plus the padding. Their rectangles are screen
  // coordinates, spanning the width minus both borders.
  int32_t iy = y0 + 1 + kMenuPad;
  for (const auto& item : items) {
    const int32_t h = (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    t.itemRects.push_back({x0 + 1, iy, x0 + width - 1, iy + h});
    iy += h;
  }
  t.window = I.CreateSystemWindow(SystemKind::Menu, t.rect, "", WS_POPUP | WS_BORDER,
                                  WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 0);
  // If the window cannot be created, tracking still runs without one, and a choice can still be
  // made through ChooseMenuItem or DismissMenu.
  if (t.window) {
    ShowWindow(t.window, SW_SHOWNA);
    I.PaintMenu(t);
  }
  // `t` lives in this stack frame, and every path after the push reaches pop_back before
  // returning. A NestedLoop that returns false while the menu is still open counts as a dismissal.
  I.trackStack.push_back(&t);
  if (!I.NestedLoop([&] { return t.closed; }) && !t.closed) {
    t.closed = true;
    t.chosen = 0;
  }
  I.trackStack.pop_back();
  // After the model has ended, the menu window is not destroyed and the owner gets no
  // WM_EXITMENULOOP.
  if (I.ended) return false;
  if (t.window && I.Find(t.window)) DestroyWindow(t.window);
  if (I.Find(owner)) I.Send(owner, WM_EXITMENULOOP, 1, 0);
  // The chosen id is posted as WM_COMMAND with its low 16 bits in wParam. With TPM_RETURNCMD
  // nothing is posted; the call returns true for a choice and false for a dismissal. Without that
  // flag it returns true either way.
  if (t.chosen != 0) {
    if (flags & TPM_RETURNCMD) return true;
    if (I.Find(owner)) PostMessage(owner, WM_COMMAND, t.chosen & 0xFFFF, 0);
  }
  return (flags & TPM_RETURNCMD) ? false : true;
}

bool WindowModel::MenuOpen() const { return !impl_->trackStack.empty(); }

std::optional<OpenMenuInfo> WindowModel::OpenMenu() const {
  const Impl& I = *impl_;
  if (I.trackStack.empty()) return std::nullopt;
  const TrackState& t = *I.trackStack.back();
  OpenMenuInfo info;
  info.menu = t.menu;
  info.owner = t.owner;
  info.flags = t.flags;
  info.requested = t.requested;
  info.screenRect = t.rect;
  // Screen rectangles are filled in only for the top-level items; sub-items keep the default
  // rectangle.
  info.items = I.ItemsOf(t.menu, 0);
  for (size_t i = 0; i < info.items.size() && i < t.itemRects.size(); ++i)
    info.items[i].screenRect = t.itemRects[i];
  return info;
}

namespace {
// Searches depth first. Separators and submenu entries never match themselves, but their children
// are searched. The returned pointer points into `items`, so it is valid only while that vector
// lives.
const MenuItemInfo* FindItem(const std::vector<MenuItemInfo>& items,
                             const std::function<bool(const MenuItemInfo&)>& match) {
  for (const auto& i : items) {
    if (!(i.flags & (MF_SEPARATOR | MF_POPUP)) && match(i)) return &i;
    if (const MenuItemInfo* found = FindItem(i.subItems, match)) return found;
  }
  return nullptr;
}
}  // namespace

bool WindowModel::ChooseMenuItem(uint32_t id) {
  Impl& I = *impl_;
  if (I.trackStack.empty() || I.trackStack.back()->closed) return false;
  // `items` is kept in a local for as long as the pointer from FindItem is used. An id found
  // inside a submenu closes the whole menu with that id, although the submenu itself was never
  // opened. With duplicate ids, the first depth-first match decides the enabled test.
  const auto items = I.ItemsOf(I.trackStack.back()->menu, 0);
  const MenuItemInfo* item = FindItem(items, [&](const MenuItemInfo& i) { return i.id == id; });
  if (!item || (item->flags & (MF_GRAYED | MF_DISABLED))) return false;
  I.CloseMenu(true, id);
  return true;
}

bool WindowModel::ChooseMenuItemByText(std::string_view text) {
  Impl& I = *impl_;
  if (I.trackStack.empty() || I.trackStack.back()->closed) return false;
  const auto items = I.ItemsOf(I.trackStack.back()->menu, 0);
  // Either the raw label or the label with '&' markers removed matches. For "&Open\tCtrl+O", both
  // "&Open" and "Open" choose the item.
  const MenuItemInfo* item = FindItem(items, [&](const MenuItemInfo& i) {
    return BeforeTab(i.text) == text || Shown(BeforeTab(i.text)) == text;
  });
  if (!item || (item->flags & (MF_GRAYED | MF_DISABLED))) return false;
  I.CloseMenu(true, item->id);
  return true;
}

// Does nothing when no menu is tracked or the innermost one is already closed.
void WindowModel::DismissMenu() { impl_->CloseMenu(false, 0); }
// Counts every TrackPopupMenu call that passed its first checks, including calls that returned
// false after the owner's handlers ran.
int32_t WindowModel::MenusShown() const { return impl_->menusShown; }

// ---------------------------------------------------------------- message boxes

void WindowModel::Impl::PaintBox(BoxState& b) {
  // Draws a white body and a button-face strip over the bottom 42 pixels; the layout in MessageBox
  // reserves the same 42 pixels for the buttons.
  Window* w = Find(b.window);
  if (!w) return;
  const MessageBoxInfo& info = boxLog[b.index];
  Fill(w, {0, 0, w->surfaceW, w->surfaceH}, 0x00FFFFFF);
  Fill(w, {0, w->surfaceH - 42, w->surfaceW, w->surfaceH}, SwapRB(self.GetSysColor(COLOR_BTNFACE)));
  int32_t tx = 16;
  // Bits 4–7 choose the icon. A nonzero value draws a coloured 32-pixel square with a glyph and
  // moves the text right to x = 60.
  const uint32_t icon = info.flags & 0xF0;
  if (icon) {
    const uint32_t px = icon == MB_ICONERROR ? 0x00E81123 : icon == 0x30 ? 0x00FFB900 : 0x000078D7;
    Fill(w, {16, 16, 48, 48}, px);
    Text(w,
         icon == MB_ICONERROR ? "x"
         : icon == 0x30       ? "!"
         : icon == 0x20       ? "?"
                              : "i",
         29, 26, 0x00FFFFFF);
    tx = 60;
  }
  int32_t ty = 20;
  for (const auto& line : b.lines) {
    Text(w, line, tx, ty, kTextPixel);
    ty += kCellHeight + 2;
  }
  const auto specs = ButtonsFor(info.flags);
  // buttons[i] is paired with specs[i], so both must keep the same left-to-right order.
  for (size_t i = 0; i < b.buttons.size() && i < specs.size(); ++i) {
    const Rect r = b.buttons[i].second;
    Fill(w, r, 0x00ADADAD);
    Fill(w, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 0x00E1E1E1);
    const int32_t lw = MeasureGbk(FontRec{}, specs[i].label).width;
    Text(w, specs[i].label, r.left + (r.Width() - lw) / 2, r.top + 5, kTextPixel);
  }
}

int32_t WindowModel::MessageBox(Hwnd owner, const GbkText& text, const GbkText& title,
                                uint32_t flags) {
  // If the host answers the box, that answer is returned at once: nothing is logged and no window
  // is disabled.
  Impl& I = *impl_;
  if (I.ended) return 0;
  if (const std::optional<int32_t> pressed = I.host.HostMessageBox(owner, text, title, flags))
    return *pressed;
  Window* ownerW = owner ? I.Find(owner) : nullptr;
  Window* ownerTop = ownerW ? I.TopLevelOf(ownerW) : nullptr;
  // The entry is addressed by index rather than by reference, because nested boxes push further
  // entries and may reallocate boxLog. Its result stays empty until the box closes.
  const size_t index = I.boxLog.size();
  I.boxLog.push_back(
      {ownerTop ? ownerTop->hwnd : 0, text, title, flags, ElapsedMs(), std::nullopt, false});
  // The box is modal to its owner, or with MB_TASKMODAL and no owner to every top-level
  // window of the program.
  std::vector<Hwnd> disabled;
  // Only windows this call disabled are recorded, and only those are re-enabled at the end, so a
  // window that was already disabled stays disabled. Without an owner or MB_TASKMODAL, nothing is
  // disabled.
  if (ownerTop) {
    if (!(ownerTop->style & WS_DISABLED)) {
      EnableWindow(ownerTop->hwnd, false);
      disabled.push_back(ownerTop->hwnd);
    }
  } else if (flags & MB_TASKMODAL) {
    // Iterates a copy, so changes to topLevel during EnableWindow do not disturb the loop.
    const std::vector<Hwnd> tops = I.topLevel;
    for (Hwnd h : tops)
      if (Window* w = I.Find(h); w && w->system == SystemKind::None && !(w->style & WS_DISABLED)) {
        EnableWindow(h, false);
        disabled.push_back(h);
      }
  }
  const Hwnd previousActive = I.active;
  BoxState st;
  st.index = index;
  st.lines = SplitLines(text);
  // With auto-close set, no window is created and no loop runs. The preset button is returned, and
  // the disabled windows are still re-enabled below.
  if (I.boxAutoClose) {
    st.closed = true;
    st.result = *I.boxAutoClose;
  } else if (!I.ended) {
    // Width is the widest of: text plus margins, the buttons at 83 pixels each plus 16, and 180.
    // For example, text 100 pixels wide with an icon and OK/Cancel gives max(176, 182, 180) = 182.
    int32_t textW = 0;
    for (const auto& l : st.lines) textW = std::max(textW, MeasureGbk(FontRec{}, l).width);
    const auto specs = ButtonsFor(flags);
    const int32_t buttonsW = static_cast<int32_t>(specs.size()) * 83 + 16;
    const bool icon = (flags & 0xF0) != 0;
    const int32_t clientW = std::max({textW + (icon ? 76 : 32), buttonsW, 180});
    const int32_t textH = static_cast<int32_t>(st.lines.size()) * (kCellHeight + 2);
    const int32_t clientH = std::max(textH, icon ? 36 : 0) + 40 + 42;
    int32_t bx = clientW - 8;
    // Buttons are laid out right to left, each 75 pixels wide with 8-pixel gaps, and each is
    // inserted at the front so the final order is left to right. With clientW 182: Cancel spans
    // 99–174 and OK spans 16–91.
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
      st.buttons.insert(st.buttons.begin(),
                        {it->id, Rect{bx - 75, clientH - 33, bx, clientH - 10}});
      bx -= 83;
    }
    // The outer size adds 6 for the frame and 23 for the caption. The box is centred on the
    // owner's top-level window or on the work area, and kept from going above or left of 0.
    const int32_t outerW = clientW + 6, outerH = clientH + 6 + 23;
    const Rect center = ownerTop ? I.ScreenRect(ownerTop) : I.workArea;
    const int32_t x = std::max(0, center.left + (center.Width() - outerW) / 2);
    const int32_t y = std::max(0, center.top + (center.Height() - outerH) / 2);
    const uint32_t ex = WS_EX_DLGMODALFRAME |
                        ((flags & (MB_SYSTEMMODAL | 0x40000 /* MB_TOPMOST */)) ? WS_EX_TOPMOST : 0);
    // From this push on, MessageBoxOpen and OpenMessageBox report this box, and SystemProc can
    // find it by its window.
    I.boxStack.push_back(&st);
    st.window =
        I.CreateSystemWindow(SystemKind::MessageBox, {x, y, x + outerW, y + outerH}, title,
                             WS_POPUP | WS_CAPTION | WS_SYSMENU, ex, ownerTop ? ownerTop->hwnd : 0);
    if (st.window) {
      I.PaintBox(st);
      ShowWindow(st.window, SW_SHOW);
    }
    // If the loop gives up while the box is still open, it closes with the default button and the
    // log marks it closedByGuard.
    if (!I.NestedLoop([&] { return st.closed; }) && !st.closed) {
      st.closed = true;
      st.result = DefaultButton(flags);
      I.boxLog[index].closedByGuard = true;
    }
    I.boxStack.pop_back();
  }
  // After the model has ended, only the result is logged. The call returns 0, leaves disabled
  // windows disabled and leaves the box window in place.
  if (I.ended) {
    I.boxLog[index].result = st.result;
    return 0;
  }
  for (Hwnd h : disabled)
    if (I.Find(h)) EnableWindow(h, true);
  if (st.window && I.Find(st.window)) DestroyWindow(st.window);
  // Activation goes back to the window that was active before the box, but only if something else
  // is now active and that window is still visible and enabled.
  if (previousActive && previousActive != I.active) {
    Window* p = I.Find(previousActive);
    if (p && (p->style & WS_VISIBLE) && !(p->style & WS_DISABLED))
      I.Activate(previousActive, WA_ACTIVE);
  }
  I.boxLog[index].result = st.result;
  return st.result;
}

bool WindowModel::MessageBoxOpen() const { return !impl_->boxStack.empty(); }

std::optional<MessageBoxInfo> WindowModel::OpenMessageBox() const {
  const Impl& I = *impl_;
  if (I.boxStack.empty()) return std::nullopt;
  // Returns a copy of the innermost box's log entry, whose result is empty while the box is open.
  return I.boxLog[I.boxStack.back()->index];
}

// Any value is accepted as the result; it is not checked against the box's buttons.
bool WindowModel::CloseMessageBox(int32_t button) {
  Impl& I = *impl_;
  if (I.boxStack.empty() || I.boxStack.back()->closed) return false;
  I.boxStack.back()->closed = true;
  I.boxStack.back()->result = button;
  return true;
}

const std::vector<MessageBoxInfo>& WindowModel::MessageBoxes() const { return impl_->boxLog; }
int32_t WindowModel::MessageBoxCount() const { return static_cast<int32_t>(impl_->boxLog.size()); }
// std::nullopt turns auto-close off; any value makes later boxes return it without showing a
// window.
void WindowModel::SetMessageBoxAutoClose(std::optional<int32_t> button) {
  impl_->boxAutoClose = button;
}

std::intptr_t WindowModel::Impl::SystemProc(void* context, Hwnd hwnd, uint32_t message,
                                            std::uintptr_t wParam, std::intptr_t lParam) {
  // Serves as the window procedure for the model's own windows, with `context` being the Impl. If
  // several boxes shared a handle the last match would win, since the search runs over the whole
  // stack.
  Impl& I = *static_cast<Impl*>(context);
  Window* w = I.Find(hwnd);
  if (!w) return 0;
  BoxState* box = nullptr;
  for (BoxState* b : I.boxStack)
    if (b->window == hwnd) box = b;
  if (box && !box->closed) {
    const uint32_t flags = I.boxLog[box->index].flags;
    switch (message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        // Enter presses the default button. Esc presses the cancel button only when CancelButton
        // finds one; otherwise the key goes on to DefWindowProc.
        if (static_cast<int32_t>(wParam) == VK_RETURN) {
          box->closed = true;
          box->result = DefaultButton(flags);
          return 0;
        }
        if (static_cast<int32_t>(wParam) == VK_ESCAPE && CancelButton(flags) != 0) {
          box->closed = true;
          box->result = CancelButton(flags);
          return 0;
        }
        break;
      case WM_LBUTTONUP: {
        // lParam carries client coordinates as signed 16-bit halves. A button-up over no button is
        // still consumed and returns 0, leaving the box open.
        const int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
        const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        for (const auto& [id, r] : box->buttons)
          if (Contains(r, x, y)) {
            box->closed = true;
            box->result = id;
          }
        return 0;
      }
      case WM_CLOSE:
        // Closing a box that has no cancel button is refused; the box stays open.
        if (CancelButton(flags) != 0) {
          box->closed = true;
          box->result = CancelButton(flags);
        }
        return 0;
      default: break;
    }
  }
  if (message == WM_CLOSE) return 0;  // the system's own windows close only through their loops
  return I.self.DefWindowProc(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------- notification area

bool WindowModel::ShellNotifyIcon(uint32_t operation, const NotifyIconData& data) {
  Impl& I = *impl_;
  if (I.ended) return false;
  // Icons are keyed by the pair (hwnd, id).
  auto it = std::find_if(I.tray.begin(), I.tray.end(),
                         [&](const TrayIcon& t) { return t.hwnd == data.hwnd && t.id == data.id; });
  auto apply = [&](TrayIcon& t) {
    // Flags accumulate by OR, so a modify never clears a flag that an earlier call set.
    t.flags |= data.flags;
    if (data.flags & NIF_MESSAGE) t.callbackMessage = data.callbackMessage;
    if (data.flags & NIF_ICON) {
      t.icon = data.icon;
      // An icon handle not found in `icons` leaves the icon without a picture.
      auto ic = I.icons.find(data.icon);
      t.picture = ic == I.icons.end() ? std::nullopt : std::optional<PixelBlock>(ic->second);
    }
    if (data.flags & NIF_TIP) {
      size_t n = 0;
      while (n < sizeof(data.tip) - 1 && data.tip[n] != 0) ++n;
      t.tip.assign(data.tip, n);
    }
  };
  switch (operation) {
    case NIM_ADD: {
      // Adding fails for a key that is already present or for a window that no longer exists.
      // Modify and delete do not check the window.
      if (it != I.tray.end() || !I.Find(data.hwnd)) return false;
      TrayIcon t;
      t.hwnd = data.hwnd;
      t.id = data.id;
      apply(t);
      I.tray.push_back(std::move(t));
      return true;
    }
    case NIM_MODIFY:
      if (it == I.tray.end()) return false;
      apply(*it);
      return true;
    case NIM_DELETE:
      if (it == I.tray.end()) return false;
      I.tray.erase(it);
      return true;
    default: return false;
  }
}

std::vector<TrayIconInfo> WindowModel::TrayIcons() const {
  const Impl& I = *impl_;
  std::vector<TrayIconInfo> r;
  for (size_t i = 0; i < I.tray.size(); ++i) {
    const TrayIcon& t = I.tray[i];
    // Positions come from the index, so removing an earlier icon shifts the later ones. The last
    // field reports whether the owning window still exists, since icons outlive their windows
    // until they are deleted.
    r.push_back({t.hwnd, t.id, t.flags, t.callbackMessage, t.icon, t.tip, I.TrayIconRect(i),
                 I.Find(t.hwnd) != nullptr});
  }
  return r;
}

std::optional<TrayIconInfo> WindowModel::FindTrayIcon(Hwnd hwnd, uint32_t id) const {
  // Builds the full list and then searches it, so the rectangle comes out the same way as in
  // TrayIcons.
  for (const auto& t : TrayIcons())
    if (t.hwnd == hwnd && t.id == id) return t;
  return std::nullopt;
}

void WindowModel::Impl::SendTray(const TrayIcon& icon, uint32_t mouseMessage) {
  // Nothing is sent without NIF_MESSAGE or with a zero callback message.
  if (!(icon.flags & NIF_MESSAGE) || icon.callbackMessage == 0) return;
  // Values are captured rather than the icon itself, because the tray can change before the queue
  // runs. The window is checked again at delivery: wParam is the icon id and lParam the mouse
  // message.
  const Hwnd h = icon.hwnd;
  const uint32_t cb = icon.callbackMessage, id = icon.id;
  // The shell notifies from its own thread: the message arrives when the program's
  // thread next looks at its queue, before its posted messages.
  sentFromOutside.push_back([this, h, cb, id, mouseMessage] {
    if (Find(h)) Send(h, cb, id, static_cast<std::intptr_t>(mouseMessage));
  });
}

void WindowModel::Impl::ClickTray(size_t index, Point at, TrayClick click) {
  // Takes a copy, so later changes to `tray` do not affect the messages queued here.
  const TrayIcon icon = tray[index];
  // WM_MOUSEMOVE is sent only when the cursor actually moves. A second click at the same point
  // sends just the button messages.
  const bool arriving = !(cursor == at);
  cursor = at;
  Activate(0, WA_ACTIVE);  // the taskbar comes to the foreground
  if (arriving) SendTray(icon, WM_MOUSEMOVE);
  switch (click) {
    case TrayClick::Left:
      SendTray(icon, WM_LBUTTONDOWN);
      SendTray(icon, WM_LBUTTONUP);
      break;
    case TrayClick::Right:
      SendTray(icon, WM_RBUTTONDOWN);
      SendTray(icon, WM_RBUTTONUP);
      break;
    case TrayClick::Middle:
      SendTray(icon, WM_MBUTTONDOWN);
      SendTray(icon, WM_MBUTTONUP);
      break;
    // A double click queues down, up, double-click, up, in that order.
    case TrayClick::Double:
      SendTray(icon, WM_LBUTTONDOWN);
      SendTray(icon, WM_LBUTTONUP);
      SendTray(icon, WM_LBUTTONDBLCLK);
      SendTray(icon, WM_LBUTTONUP);
      break;
  }
}

bool WindowModel::ClickTrayIcon(Hwnd hwnd, uint32_t id, TrayClick click) {
  Impl& I = *impl_;
  // Refused while a menu is tracked.
  if (I.ended || !I.trackStack.empty()) return false;
  auto it = std::find_if(I.tray.begin(), I.tray.end(),
                         [&](const TrayIcon& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == I.tray.end()) return false;
  const size_t index = static_cast<size_t>(it - I.tray.begin());
  const Rect r = I.TrayIconRect(index);
  // Clicks the centre of the icon's rectangle; a rectangle of {100, 0, 116, 16} is clicked at
  // (108, 8).
  I.ClickTray(index, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, click);
  return true;
}

bool WindowModel::ClickTrayIcon(TrayClick click) {
  if (impl_->tray.empty()) return false;
  // Clicks the first icon in the tray.
  return ClickTrayIcon(impl_->tray.front().hwnd, impl_->tray.front().id, click);
}

void WindowModel::RestartShell() {
  Impl& I = *impl_;
  // The tray is emptied even after the model has ended. Only the broadcast that follows is
  // skipped.
  I.tray.clear();
  if (I.ended) return;
  const uint32_t msg = RegisterWindowMessage("TaskbarCreated");
  // Only the program's own top-level windows get the registered "TaskbarCreated" message, which
  // tells them the notification area is empty.
  for (Hwnd h : I.topLevel)
    if (Window* w = I.Find(h); w && w->system == SystemKind::None) PostMessage(h, msg, 0, 0);
}

// ---------------------------------------------------------------- sounds

// The model has no loudspeaker; a host that has one can take the sound over.
void WindowModel::PlaySoundFromMemory(std::span<const uint8_t>) {}

// ---------------------------------------------------------------- external routines

std::uintptr_t WindowModel::ResolveExternalRoutine(std::string_view name) {
  // A handle is the index plus 1, so 0 means the name is unknown. AddExternalRoutine keeps names
  // unique, so at most one entry can match.
  const auto& r = impl_->routines;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i].name == name) return i + 1;
  return 0;
}

ExternalCallResult WindowModel::CallExternalRoutine(std::uintptr_t routine,
                                                    std::span<const std::intptr_t> args) {
  Impl& I = *impl_;
  // A zero or out-of-range handle returns a default result without calling anything.
  if (routine == 0 || routine > I.routines.size()) return {};
  const ExternalRoutine& r = I.routines[routine - 1];
  std::vector<std::intptr_t> slots(args.begin(), args.end());
  // Arguments short of `consumed` are padded with zeros, and extra arguments are passed through. A
  // routine with no function returns 0.
  if (slots.size() < static_cast<size_t>(std::max(0, r.consumed)))
    slots.resize(static_cast<size_t>(r.consumed), 0);
  const std::intptr_t result = r.fn ? r.fn(slots) : 0;
  // The result is cut to 32 bits and sign-extended, so 0x1FFFFFFFF comes back as -1. The routine's
  // `consumed` count is returned alongside it.
  return {static_cast<std::intptr_t>(static_cast<int32_t>(result)), r.consumed};
}

// Does nothing, so registered routines and their handles stay valid.
void WindowModel::FreeExternalLibraries() {}

void WindowModel::AddExternalRoutine(std::string name, int32_t consumed, ExternalRoutineFn fn) {
  auto& r = impl_->routines;
  // Re-registering a name replaces its count and function in place, so handles already resolved
  // keep pointing at it.
  for (auto& e : r)
    if (e.name == name) {
      e.consumed = consumed;
      e.fn = std::move(fn);
      return;
    }
  r.push_back({std::move(name), consumed, std::move(fn)});
}

std::optional<std::string_view> WindowModel::ExternalRoutineName(std::uintptr_t routine) const {
  const auto& r = impl_->routines;
  // Uses the same index-plus-1 handles as ResolveExternalRoutine.
  if (routine == 0 || routine > r.size()) return std::nullopt;
  return r[routine - 1].name;
}

}  // namespace wintrel::model
