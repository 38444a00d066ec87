// Windows of the model: classes, creation and destruction, rectangles and
// frames, z-order, visibility, activation and focus.
#include <algorithm>
#include <cctype>

#include "platform/window_model/model_internal.h"

namespace wintrel::model {
namespace {

using namespace ws;

// Returns an uppercased copy so class names compare without regard to case. The cast to unsigned
// char keeps std::toupper defined for bytes above 127.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Frame metrics used by ComputeInsets. The caption height is added to the top inset only when
// every WS_CAPTION bit is set. The menu bar height is added only for a top-level window whose menu
// has items. The sizing and dialog frames are alternative border widths.
constexpr int32_t kCaptionHeight = 23;
constexpr int32_t kMenuBarHeight = 20;
constexpr int32_t kSizingFrame = 8;
constexpr int32_t kDialogFrame = 3;
// Sentinel compared against x and width in CreateWindow, and only for windows that are not
// children.
constexpr int32_t kCwUseDefault = static_cast<int32_t>(0x80000000u);
// Window positions and sizes are kept within these bounds, far beyond any screen, so
// that no sum or difference of them overflows.
constexpr int32_t kCoordLimit = int32_t{1} << 28;
// Clamps every incoming position and size. Example: a width of -5 becomes 0 and a position of
// 1<<30 becomes 1<<28, so left + width stays at most 2^29.
int32_t ClampPosition(int32_t v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }
int32_t ClampSize(int32_t v) { return std::clamp(v, 0, kCoordLimit); }
// Internal: send WM_SIZE although the client size stayed (a change of the show state).
constexpr uint32_t kForceSizeMessage = 0x00100000;

}  // namespace

// ---------------------------------------------------------------- rectangles

Rect Intersect(const Rect& a, const Rect& b) {
  // Overlap of two rectangles. Any empty result is returned as the default Rect, so callers see
  // one form of empty. Example: {0,0,10,10} and {5,5,20,20} give {5,5,10,10}; disjoint inputs give
  // {}.
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.Empty()) return {};
  return r;
}

Rect Union(const Rect& a, const Rect& b) {
  // Bounding box, not an exact union. Empty inputs are ignored, and two empty inputs give the
  // default Rect.
  if (a.Empty()) return b.Empty() ? Rect{} : b;
  if (b.Empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Half-open test that excludes the right and bottom edges. {0,0,10,10} contains (9,9) but not
// (10,0).
bool Contains(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Moves a rectangle without changing its size.
Rect Offset(const Rect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// ---------------------------------------------------------------- construction

WindowModel::Impl::Impl(WindowModel& s, ModelConfig c, ModelHost& h)
    : self(s), config(std::move(c)), host(h) {
  // startTick is in milliseconds and the clocks are in microseconds. nowUs and procUs both begin
  // at the same instant.
  startUs = static_cast<uint64_t>(config.startTick) * 1000;
  nowUs = procUs = startUs;
  // A zero granularity is raised to one microsecond, so later code never sees zero.
  if (config.timerGranularityUs == 0) config.timerGranularityUs = 1;
  // The screen is at least 1x1, so the centred cursor and the default work area are always
  // defined.
  screenW = std::max(1, config.screenWidth);
  screenH = std::max(1, config.screenHeight);
  // An explicit work area is taken verbatim and clears defaultWorkArea. Otherwise the area is the
  // whole screen less a 40-pixel strip at the bottom, never below zero. Example: 800x600 gives
  // {0,0,800,560}.
  if (config.workArea) {
    workArea = *config.workArea;
    defaultWorkArea = false;
  } else {
    workArea = {0, 0, screenW, std::max(0, screenH - 40)};
  }
  // The cursor starts at the screen centre, e.g. (400,300) on 800x600.
  cursor = {screenW / 2, screenH / 2};
  // Colour table keyed by colour index. Only the button face comes from the configuration.
  sysColors = {{COLOR_BTNFACE, config.buttonFaceColor},
               {1, 0x00000000},    // COLOR_DESKTOP
               {2, 0x00D1B499},    // COLOR_ACTIVECAPTION
               {3, 0x00DBCDBF},    // COLOR_INACTIVECAPTION
               {4, 0x00F0F0F0},    // COLOR_MENU
               {5, 0x00FFFFFF},    // COLOR_WINDOW
               {6, 0x00646464},    // COLOR_WINDOWFRAME
               {7, 0x00000000},    // COLOR_MENUTEXT
               {8, 0x00000000},    // COLOR_WINDOWTEXT
               {9, 0x00000000},    // COLOR_CAPTIONTEXT
               {13, 0x00D77800},   // COLOR_HIGHLIGHT
               {14, 0x00FFFFFF},   // COLOR_HIGHLIGHTTEXT
               {16, 0x00A0A0A0},   // COLOR_BTNSHADOW
               {17, 0x006D6D6D},   // COLOR_GRAYTEXT
               {18, 0x00000000},   // COLOR_BTNTEXT
               {20, 0x00FFFFFF}};  // COLOR_BTNHIGHLIGHT
  // Routines callable by name with a fixed argument count. Each lambda reads a[0] through
  // a[count-1] and narrows every intptr_t to the parameter's type, so the caller must supply at
  // least that many arguments.
  routines.push_back({"GetWindowLongA", 2, [this](std::span<const std::intptr_t> a) {
                        return static_cast<std::intptr_t>(self.GetWindowLong(
                            static_cast<Hwnd>(a[0]), static_cast<int32_t>(a[1])));
                      }});
  routines.push_back({"SetWindowLongA", 3, [this](std::span<const std::intptr_t> a) {
                        return static_cast<std::intptr_t>(
                            self.SetWindowLong(static_cast<Hwnd>(a[0]), static_cast<int32_t>(a[1]),
                                               static_cast<int32_t>(a[2])));
                      }});
  routines.push_back({"SetLayeredWindowAttributes", 4, [this](std::span<const std::intptr_t> a) {
                        return static_cast<std::intptr_t>(self.SetLayeredWindowAttributes(
                            static_cast<Hwnd>(a[0]), static_cast<uint32_t>(a[1]),
                            static_cast<uint8_t>(a[2]), static_cast<uint32_t>(a[3])));
                      }});
  // The system's own window classes (message boxes and menus).
  classes["#32770"] = {"#32770", 0, true};
  // The system classes get class style 0 and nullBrush set, so DefWindowProc never erases their
  // background. Upper leaves these keys unchanged, since '#' and digits have no case.
  classes["#32768"] = {"#32768", 0, true};
}

// Impl keeps a back-reference to this object, which it uses to call public methods such as
// DefWindowProc and CreateWindow.
WindowModel::WindowModel(ModelConfig config, ModelHost& host)
    : impl_(std::make_unique<Impl>(*this, std::move(config), host)) {}
WindowModel::~WindowModel() = default;

// ---------------------------------------------------------------- lookups

Window* WindowModel::Impl::Find(Hwnd h) const {
  // Returns null for a handle that was never issued or has been freed, because FreeWindow erases
  // it from windows. Callers look the window up again after every Send, since a procedure may
  // destroy it.
  auto it = windows.find(h);
  return it == windows.end() ? nullptr : it->second;
}

// Follows parent links only, never owners, up to the window whose parent is 0. If a parent handle
// cannot be found, the result is null.
Window* WindowModel::Impl::TopLevelOf(Window* w) const {
  while (w && w->parent != 0) w = Find(w->parent);
  return w;
}

// Visible only if the window and every ancestor carry WS_VISIBLE. A chain broken by a missing
// parent counts as not visible.
bool WindowModel::Impl::Visible(const Window* w) const {
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (w->parent == 0) return true;
    w = Find(w->parent);
  }
  return false;
}

// rect is relative to the parent's client area, or to the screen for a top-level window. The
// mutual recursion with ClientScreenRect climbs the whole ancestry. Example: a child at
// {10,10,50,30} in a parent whose client starts at (108,131) gives {118,141,158,161}.
Rect WindowModel::Impl::ScreenRect(const Window* w) const {
  Rect r = w->rect;
  if (w->parent != 0) {
    if (const Window* p = Find(w->parent)) {
      const Rect pc = ClientScreenRect(p);
      r = Offset(r, pc.left, pc.top);
    }
  }
  return r;
}

// Subtracts the insets from each side. A minimized window gets a zero-size client at its top-left
// corner. The clamps stop insets larger than the window from inverting the rectangle.
Rect WindowModel::Impl::ClientScreenRect(const Window* w) const {
  const Rect s = ScreenRect(w);
  if (w->style & WS_MINIMIZE) return {s.left, s.top, s.left, s.top};
  Rect c{s.left + w->insets.left, s.top + w->insets.top, s.right - w->insets.right,
         s.bottom - w->insets.bottom};
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// Always at origin 0,0. Example: a 640x480 window with insets {8,31,8,8} has a 624x441 client.
// Sizes clamp at zero.
Rect WindowModel::Impl::ClientRect(const Window* w) const {
  // The size of ClientScreenRect, which does not depend on where the window is.
  if (w->style & WS_MINIMIZE) return {};
  const Rect& r = w->rect;
  return {0, 0, std::max(0, r.Width() - w->insets.left - w->insets.right),
          std::max(0, r.Height() - w->insets.top - w->insets.bottom)};
}

// The border takes the first matching case of thick, dialog or single frame. Client and static
// edges then add to it. Example: WS_THICKFRAME with WS_EX_CLIENTEDGE gives 10, and a full caption
// makes the top 33. The result is used as insets, not as a rectangle.
Rect WindowModel::Impl::ComputeInsets(const Window* w) const {
  int32_t b = 0;
  const uint32_t s = w->style, x = w->exStyle;
  if (s & WS_THICKFRAME)
    b += kSizingFrame;
  else if ((s & WS_DLGFRAME) || (x & WS_EX_DLGMODALFRAME))
    b += kDialogFrame;
  else if (s & WS_BORDER)
    b += 1;
  if (x & WS_EX_CLIENTEDGE) b += 2;
  if (x & WS_EX_STATICEDGE) b += 1;
  int32_t top = b;
  if ((s & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
  // A menu bar counts only for a top-level, non-child window whose menu handle is known and has at
  // least one item.
  if (w->parent == 0 && !(s & WS_CHILD) && w->menu != 0) {
    auto it = menus.find(w->menu);
    if (it != menus.end() && !it->second.items.empty()) top += kMenuBarHeight;
  }
  return {b, top, b, b};
}

// surface holds the client area's pixels row by row. On a resize the overlapping block is copied
// row by row and the new area is zeroed. Example: going from 4x3 to 2x5 copies 2 pixels of each of
// the first 3 rows. An unchanged size keeps the buffer as it is.
void WindowModel::Impl::ResizeSurface(Window* w) {
  const Rect c = ClientRect(w);
  if (c.Width() == w->surfaceW && c.Height() == w->surfaceH) return;
  // The size_t cast is applied before the multiply, so large clamped sizes do not overflow int
  // arithmetic.
  std::vector<uint32_t> next(static_cast<size_t>(c.Width()) * c.Height(), 0);
  const int32_t cw = std::min(c.Width(), w->surfaceW), ch = std::min(c.Height(), w->surfaceH);
  for (int32_t y = 0; y < ch; ++y)
    std::copy_n(w->surface.begin() + static_cast<size_t>(y) * w->surfaceW, cw,
                next.begin() + static_cast<size_t>(y) * c.Width());
  w->surface.swap(next);
  w->surfaceW = c.Width();
  w->surfaceH = c.Height();
}

// ---------------------------------------------------------------- z-order

std::vector<Hwnd>& WindowModel::Impl::SiblingList(Window* w) {
  // Index 0 of each list is the top of the z-order; HitTest scans from the front. A window whose
  // parent handle cannot be found is treated as a member of topLevel.
  if (w->parent != 0)
    if (Window* p = Find(w->parent)) return p->children;
  return topLevel;
}

// Removes every occurrence of the handle from its sibling list.
void WindowModel::Impl::Unlink(Window* w) {
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
}

// Any earlier entry is removed first, so the handle appears once. A non-topmost top-level window
// goes just below the last topmost window. A topmost window or a child goes to the very front.
void WindowModel::Impl::LinkTop(Window* w) {
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
  if (w->parent == 0 && !(w->exStyle & WS_EX_TOPMOST)) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](Hwnd h) { return !(Find(h)->exStyle & WS_EX_TOPMOST); });
    list.insert(it, w->hwnd);
  } else {
    list.insert(list.begin(), w->hwnd);
  }
  // Normalizing afterwards restores the owner rules, which may move the window again.
  if (w->parent == 0) NormalizeTopLevelOrder();
}

// A topmost top-level window drops only to the bottom of the topmost band. Every other window goes
// to the end of its list.
void WindowModel::Impl::LinkBottom(Window* w) {
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
  if (w->parent == 0 && (w->exStyle & WS_EX_TOPMOST)) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](Hwnd h) { return !(Find(h)->exStyle & WS_EX_TOPMOST); });
    list.insert(it, w->hwnd);
  } else {
    list.push_back(w->hwnd);
  }
  if (w->parent == 0) NormalizeTopLevelOrder();
}

// Places the window directly below `after`. If `after` is not in the list, the window goes to the
// front.
void WindowModel::Impl::LinkAfter(Window* w, Hwnd after) {
  auto& list = SiblingList(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
  auto it = std::find(list.begin(), list.end(), after);
  if (it == list.end()) {
    list.insert(list.begin(), w->hwnd);
  } else {
    list.insert(std::next(it), w->hwnd);
  }
  // Example: in [T1, T2, N1], a plain window put after T1 sits between two topmost windows and
  // becomes topmost. At the boundary between the bands, the neighbours disagree and the flag is
  // left as it was.
  if (w->parent == 0) {
    // A window placed among topmost windows becomes topmost, and the other way round.
    auto pos = std::find(list.begin(), list.end(), w->hwnd);
    Window* above = pos == list.begin() ? nullptr : Find(*std::prev(pos));
    Window* below = std::next(pos) == list.end() ? nullptr : Find(*std::next(pos));
    const bool aboveTop = above && (above->exStyle & WS_EX_TOPMOST);
    const bool belowTop = below && (below->exStyle & WS_EX_TOPMOST);
    if (aboveTop && belowTop) w->exStyle |= WS_EX_TOPMOST;
    if (!aboveTop && !belowTop) w->exStyle &= ~WS_EX_TOPMOST;
    NormalizeTopLevelOrder();
  }
}

// Runs up to 8 passes. Each pass copies topmost from owner to owned window, moves every topmost
// window ahead while keeping relative order, then moves an owned window found below its owner to
// just above it. Chains of owners can need several passes. Every topLevel entry must be a live
// window, because Find is dereferenced without a check.
void WindowModel::Impl::NormalizeTopLevelOrder() {
  // Owned windows stay above their owners; an owned window of a topmost owner is topmost.
  for (int pass = 0; pass < 8; ++pass) {
    bool changed = false;
    for (Hwnd h : topLevel) {
      Window* w = Find(h);
      Window* o = w->owner ? Find(w->owner) : nullptr;
      if (o && (o->exStyle & WS_EX_TOPMOST) && !(w->exStyle & WS_EX_TOPMOST)) {
        w->exStyle |= WS_EX_TOPMOST;
        changed = true;
      }
    }
    std::stable_partition(topLevel.begin(), topLevel.end(),
                          [&](Hwnd h) { return (Find(h)->exStyle & WS_EX_TOPMOST) != 0; });
    for (size_t i = 0; i < topLevel.size(); ++i) {
      Window* w = Find(topLevel[i]);
      if (!w->owner) continue;
      auto oit = std::find(topLevel.begin(), topLevel.end(), w->owner);
      if (oit == topLevel.end()) continue;
      const size_t oi = static_cast<size_t>(oit - topLevel.begin());
      if (oi < i) {
        const Hwnd h = topLevel[i];
        topLevel.erase(topLevel.begin() + static_cast<std::ptrdiff_t>(i));
        topLevel.insert(topLevel.begin() + static_cast<std::ptrdiff_t>(oi), h);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

// Works on the top-level ancestor. The windows it directly owns are collected in their current
// order after it is raised. They are then raised in reverse, so they end above it in the same
// relative order.
void WindowModel::Impl::BringToTop(Window* w) {
  Window* t = TopLevelOf(w);
  if (!t) return;
  LinkTop(t);
  // Its owned windows come along, above it.
  std::vector<Hwnd> owned;
  for (Hwnd h : topLevel)
    if (Find(h)->owner == t->hwnd) owned.push_back(h);
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) LinkTop(Find(*it));
}

// ---------------------------------------------------------------- messages to windows

void WindowModel::Impl::Record(Hwnd h, uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam, bool sent) {
  // Every sent message is reported to the host before the procedure sees it.
  host.Delivered(h, message, wParam, lParam, sent);
}

std::intptr_t WindowModel::Impl::Send(Hwnd h, uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  // After the model has ended, or for an unknown handle, no procedure runs and the result is 0.
  if (ended) return 0;
  Window* w = Find(h);
  if (!w) return 0;
  Record(h, message, wParam, lParam, true);
  return CallProc(w, message, wParam, lParam);
}

// A window without a procedure goes straight to DefWindowProc. inProc is a stack of the procedures
// now running; Made attributes new objects to its top entry.
std::intptr_t WindowModel::Impl::CallProc(Window* w, uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
  const Hwnd h = w->hwnd;
  if (!w->proc) return self.DefWindowProc(h, message, wParam, lParam);
  // Paints begun during this call have dc handles at or above nextDc as it was on entry, given
  // that dc handles grow. Only those are scanned, and any still open for this window is reported
  // and dropped.
  const std::uintptr_t firstDc = nextDc;
  inProc.push_back(h);
  const std::intptr_t result = w->proc(w->context, h, message, wParam, lParam);
  inProc.pop_back();
  // A paint the procedure began is ended before it returns; one left open is closed here,
  // as the system would not let it stand.
  for (auto it = paints.lower_bound(firstDc); it != paints.end();) {
    if (it->second.hwnd != h) {
      ++it;
      continue;
    }
    Misused(Misuse::kPaintNotEnded, h, "BeginPaint without EndPaint before the handler returned");
    it = paints.erase(it);
  }
  return result;
}

// Objects made outside any procedure, and null handles, are not tracked. Making the same handle
// again overwrites its owner.
void WindowModel::Impl::Made(std::uintptr_t handle, ObjectKind kind) {
  if (handle != 0 && !inProc.empty()) objectOwners[handle] = {inProc.back(), kind};
}

void WindowModel::Impl::CheckLeftBy(Hwnd h) {
  // Indexed by ObjectKind, so the order must match that enum.
  static const char* const kNames[] = {"bitmap", "surface", "font", "icon", "menu"};
  std::string left;
  // Collects the kinds still attributed to the window, e.g. "font, menu". It erases each entry so
  // it is reported only once.
  for (auto it = objectOwners.begin(); it != objectOwners.end();) {
    if (it->second.first != h) {
      ++it;
      continue;
    }
    left += left.empty() ? "" : ", ";
    left += kNames[static_cast<int>(it->second.second)];
    it = objectOwners.erase(it);  // reported once
  }
  if (!left.empty())
    Misused(Misuse::kObjectsOutliveWindow, h,
            "made in the window's procedure and not released when it was destroyed: " + left);
}

// ---------------------------------------------------------------- classes and creation

bool WindowModel::RegisterClass(const ClassDesc& desc) {
  // An empty name fails. A name already registered in any letter case returns true but keeps the
  // first registration. The stored name keeps the caller's case.
  Impl& I = *impl_;
  if (desc.name.empty()) return false;
  const std::string key = Upper(desc.name);
  if (I.classes.count(key)) return true;
  I.classes[key] = {desc.name, desc.style, desc.nullBrush};
  return true;
}

// Class lookup ignores case. A child needs an existing parent. For any other window, parentOrOwner
// names the owner, and the owner is stored as that window's top-level ancestor. A menu is accepted
// only for a non-child window and must already exist; for a child, menuOrId is the control id.
Hwnd WindowModel::CreateWindow(const CreateDesc& desc) {
  Impl& I = *impl_;
  if (I.ended) return 0;
  const std::string key = Upper(desc.className);
  auto cls = I.classes.find(key);
  if (cls == I.classes.end()) return 0;
  const bool child = (desc.style & WS_CHILD) != 0;
  Hwnd parent = 0, owner = 0;
  if (child) {
    Window* p = I.Find(desc.parentOrOwner);
    if (!p) return 0;
    parent = p->hwnd;
  } else if (desc.parentOrOwner != 0) {
    Window* o = I.Find(desc.parentOrOwner);
    if (!o) return 0;
    owner = I.TopLevelOf(o)->hwnd;
  }
  Hmenu menu = 0;
  if (!child && desc.menuOrId != 0) {
    if (!I.menus.count(desc.menuOrId)) return 0;
    menu = desc.menuOrId;
  }

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->hwnd = I.NewHandle();
  w->className = cls->second.name;
  w->classStyle = cls->second.style;
  w->nullBrush = cls->second.nullBrush;
  w->title = desc.title;
  const uint32_t requested = desc.style;
  // The visibility and size-state bits are stripped here and applied later through ShowWindow, so
  // their messages follow creation. A window that is neither child nor popup is given WS_CAPTION
  // and WS_CLIPSIBLINGS.
  w->style = requested & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
  if (!child && !(requested & WS_POPUP)) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;  // overlapped
  w->exStyle = desc.exStyle;
  w->parent = parent;
  w->owner = owner;
  w->proc = desc.proc;
  w->context = desc.context;
  w->id = child ? desc.menuOrId : 0;
  w->menu = menu;
  int32_t x = desc.x, y = desc.y, cx = desc.width, cy = desc.height;
  // Defaults apply only to non-child windows. A default x also replaces y, and a default width
  // also replaces height. A child passing the sentinel gets it clamped like any value: to
  // -kCoordLimit as a position, to 0 as a size.
  if (!child && x == kCwUseDefault) x = 100, y = 100;
  if (!child && cx == kCwUseDefault) cx = 640, cy = 480;
  x = ClampPosition(x);
  y = ClampPosition(y);
  cx = ClampSize(cx);
  cy = ClampSize(cy);
  w->rect = {x, y, x + cx, y + cy};
  I.allWindows.push_back(std::move(owned));
  I.windows[w->hwnd] = w;
  // A new child goes to the front of its parent's children, the top of its siblings.
  if (parent)
    I.Find(parent)->children.insert(I.Find(parent)->children.begin(), w->hwnd);
  else
    I.LinkTop(w);
  // Insets must be set before ResizeSurface, because the surface size comes from ClientRect.
  w->insets = I.ComputeInsets(w);
  I.ResizeSurface(w);

  const Hwnd h = w->hwnd;
  // lParam points at desc, which lives only for this call. A zero reply from WM_NCCREATE frees the
  // window without WM_DESTROY.
  if (I.Send(h, WM_NCCREATE, 0, reinterpret_cast<std::intptr_t>(&desc)) == 0) {
    if (I.Find(h)) I.FreeWindow(w);
    return 0;
  }
  // The procedure may have destroyed the window during the message, so it is looked up again after
  // each send.
  if (!I.Find(h)) return 0;
  // A -1 reply from WM_CREATE runs the full DestroyWindow sequence.
  if (I.Send(h, WM_CREATE, 0, reinterpret_cast<std::intptr_t>(&desc)) == -1) {
    if (I.Find(h)) DestroyWindow(h);
    return 0;
  }
  if (!I.Find(h)) return 0;
  {
    // WM_MOVE carries the client origin relative to the parent's client area. Example: a child at
    // (10,10) with 2-pixel insets in a parent whose client starts at (100,100) has a client at
    // 112, and reports (12,12).
    const Rect c = I.ClientRect(w);
    I.Send(h, WM_SIZE, SIZE_RESTORED, PackLParam(c.Width(), c.Height()));
    if (!I.Find(h)) return 0;
    const Rect cs = I.ClientScreenRect(w);
    Rect origin = cs;
    if (w->parent)
      if (Window* p = I.Find(w->parent)) {
        const Rect pc = I.ClientScreenRect(p);
        origin = Offset(cs, -pc.left, -pc.top);
      }
    I.Send(h, WM_MOVE, 0, PackLParam(origin.left, origin.top));
    if (!I.Find(h)) return 0;
  }
  // A requested size state without WS_VISIBLE is applied by showing the window and then hiding it.
  // The window keeps the state but ends up hidden.
  if (requested & WS_MAXIMIZE) {
    ShowWindow(h, (requested & WS_VISIBLE) ? SW_SHOWMAXIMIZED : SW_SHOWMAXIMIZED);
    if (!(requested & WS_VISIBLE) && I.Find(h)) ShowWindow(h, SW_HIDE);
  } else if (requested & WS_MINIMIZE) {
    ShowWindow(h, SW_SHOWMINIMIZED);
    if (!(requested & WS_VISIBLE) && I.Find(h)) ShowWindow(h, SW_HIDE);
  } else if (requested & WS_VISIBLE) {
    ShowWindow(h, SW_SHOW);
  }
  // Returns 0 if the window was destroyed while being shown.
  return I.Find(h) ? h : 0;
}

// Menus use "#32768" and every other kind uses "#32770", with SystemProc and this Impl as context.
// The kind is recorded only after creation succeeds, so messages sent during creation see the
// window without it.
Hwnd WindowModel::Impl::CreateSystemWindow(SystemKind kind, const Rect& rect, const GbkText& title,
                                           uint32_t style, uint32_t exStyle, Hwnd owner) {
  CreateDesc d;
  d.className = kind == SystemKind::Menu ? "#32768" : "#32770";
  d.title = title;
  d.style = style;
  d.exStyle = exStyle;
  d.Place(rect);
  d.parentOrOwner = owner;
  d.proc = &Impl::SystemProc;
  d.context = this;
  const Hwnd h = self.CreateWindow(d);
  if (Window* w = Find(h)) w->system = kind;
  return h;
}

// ---------------------------------------------------------------- destruction

void WindowModel::Impl::SendDestroy(Window* w) {
  // Activation and focus move away before WM_DESTROY. Focus passes to the parent, or to nothing. A
  // parent gets WM_DESTROY before its children, which are copied first because handlers may change
  // the list.
  const Hwnd h = w->hwnd;
  if (h == active) ActivateOther(w);
  if (focus == h) SetFocusTo(w->parent ? w->parent : 0);
  Send(h, WM_DESTROY, 0, 0);
  Window* again = Find(h);
  if (!again) return;
  const std::vector<Hwnd> kids = again->children;
  for (Hwnd k : kids)
    if (Window* c = Find(k)) SendDestroy(c);
  // A handler may have given focus back to this window during WM_DESTROY.
  if (focus == h) focus = 0;
}

// Timers are keyed by pairs whose first member is the window. Every timer, posted message, input
// event and open paint for the window is dropped, and focus, activation and foreground are cleared
// if they pointed at it.
void WindowModel::Impl::RemoveWindowState(Window* w) {
  const Hwnd h = w->hwnd;
  for (auto it = timers.begin(); it != timers.end();)
    it = it->first.first == h ? timers.erase(it) : std::next(it);
  posted.erase(
      std::remove_if(posted.begin(), posted.end(), [&](const Message& m) { return m.hwnd == h; }),
      posted.end());
  input.erase(std::remove_if(input.begin(), input.end(),
                             [&](const InputEvent& e) { return e.msg.hwnd == h; }),
              input.end());
  for (auto it = paints.begin(); it != paints.end();)
    it = it->second.hwnd == h ? paints.erase(it) : std::next(it);
  if (focus == h) focus = 0;
  if (active == h) active = 0;
  if (foreground == h) foreground = 0;
}

// Children are freed first, so WM_NCDESTROY goes from the deepest window up, the reverse of
// WM_DESTROY. ncDestroying lets DestroyWindow detect a call made from within WM_NCDESTROY.
void WindowModel::Impl::FreeWindow(Window* w) {
  const Hwnd h = w->hwnd;
  const std::vector<Hwnd> kids = w->children;
  for (Hwnd k : kids)
    if (Window* c = Find(k)) FreeWindow(c);
  // A handler run while freeing a child may already have freed this window.
  if (!Find(h)) return;
  w->ncDestroying = true;
  Send(h, WM_NCDESTROY, 0, 0);
  w->ncDestroying = false;
  if (!Find(h)) return;
  // Only a top-level window's menu is destroyed with it, and only if that menu still exists.
  if (w->menu != 0 && w->parent == 0 && menus.count(w->menu)) self.DestroyMenu(w->menu);
  RemoveWindowState(w);
  Unlink(w);
  // Windows it owned that survived (of other kinds) lose their owner.
  for (auto& [oh, ow] : windows)
    if (ow->owner == h) ow->owner = 0;
  w->alive = false;
  w->surface.clear();
  w->surface.shrink_to_fit();
  windows.erase(h);
  // gone records every freed handle. CheckLeftBy runs last, after the window is removed.
  gone.insert(h);
  CheckLeftBy(h);
}

// A nested call on a window already being destroyed returns true and does nothing. It is reported
// only when made from WM_NCDESTROY.
bool WindowModel::DestroyWindow(Hwnd hwnd) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return false;
  if (w->destroying) {
    if (w->ncDestroying)
      I.Misused(Misuse::kDestroyInNcDestroy, hwnd, "DestroyWindow from the window's WM_NCDESTROY");
    return true;
  }
  w->destroying = true;
  // Any tracking state owned by this window is marked closed.
  for (TrackState* t : I.trackStack)
    if (t->owner == hwnd && !t->closed) t->closed = true;
  const bool child = w->parent != 0;
  // A visible window is hidden first: a child through ShowWindow, a top-level window through a
  // hide-only SetWindowPos that neither moves, sizes, reorders nor activates it.
  if (w->style & WS_VISIBLE) {
    if (child)
      ShowWindow(hwnd, SW_HIDE);
    else
      SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  }
  if (!I.Find(hwnd)) return true;
  if (!child) {
    // Owned windows are destroyed one at a time, rescanning topLevel after each because every
    // destruction changes it. Skipping windows already being destroyed prevents an endless loop.
    for (;;) {
      Window* ownedWin = nullptr;
      for (Hwnd h : I.topLevel)
        if (Window* o = I.Find(h); o && o->owner == hwnd && !o->destroying) {
          ownedWin = o;
          break;
        }
      if (!ownedWin) break;
      DestroyWindow(ownedWin->hwnd);
    }
  }
  if (!I.Find(hwnd)) return true;
  I.SendDestroy(w);
  if (!I.Find(hwnd)) return true;
  I.FreeWindow(w);
  return true;
}

// True only while the handle is still registered in windows.
bool WindowModel::IsWindow(Hwnd hwnd) { return impl_->Find(hwnd) != nullptr; }

// ---------------------------------------------------------------- the default procedure

namespace {
// context is the WindowModel, so every message gets default handling.
std::intptr_t HostProc(void* context, Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  return static_cast<WindowModel*>(context)->DefWindowProc(hwnd, message, wParam, lParam);
}
}  // namespace

// If the class already exists, its first registration is kept.
Hwnd WindowModel::CreateHostWindow(const std::string& className, uint32_t style, const Rect& rect) {
  ClassDesc cls;
  cls.name = className;
  RegisterClass(cls);
  CreateDesc desc;
  desc.className = className;
  desc.style = style;
  desc.Place(rect);
  desc.proc = &HostProc;
  desc.context = this;
  return CreateWindow(desc);
}

// Unhandled messages return 0. WM_NCCREATE returns 1, so windows that defer to this procedure get
// created. WM_PAINT is validated through BeginPaint and EndPaint.
std::intptr_t WindowModel::DefWindowProc(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
      PaintContext pc = BeginPaint(hwnd);
      EndPaint(pc);
      return 0;
    }
    // A class with nullBrush reports "not erased". Otherwise every rectangle of the open paint
    // whose dc equals wParam is filled with the button face, red and blue swapped into pixel
    // order. The result is 1 even when no paint matched. The rectangles are in client coordinates
    // and are written straight into the surface.
    case WM_ERASEBKGND: {
      if (w->nullBrush) return 0;
      // Fill the pending paint's region with the class brush (the button face here).
      for (auto& [dc, p] : I.paints)
        if (p.hwnd == hwnd && dc == static_cast<std::uintptr_t>(wParam)) {
          const uint32_t px = SwapRB(GetSysColor(COLOR_BTNFACE));
          for (const Rect& r : p.rects)
            for (int32_t y = r.top; y < r.bottom; ++y)
              std::fill_n(w->surface.begin() + static_cast<size_t>(y) * w->surfaceW + r.left,
                          r.Width(), px);
        }
      return 1;
    }
    // Unless suppressed, this sends WM_MOVE with the client origin relative to the parent's client
    // area, then WM_SIZE with the kind taken from the size state. The window is looked up again
    // between the two sends.
    case WM_WINDOWPOSCHANGED: {
      const auto* wp = reinterpret_cast<const WindowPos*>(lParam);
      if (!wp) return 0;
      if (!(wp->flags & SWP_NOCLIENTMOVE)) {
        Rect cs = I.ClientScreenRect(w);
        if (w->parent)
          if (Window* p = I.Find(w->parent)) {
            const Rect pc = I.ClientScreenRect(p);
            cs = Offset(cs, -pc.left, -pc.top);
          }
        I.Send(hwnd, WM_MOVE, 0, PackLParam(cs.left, cs.top));
        w = I.Find(hwnd);
        if (!w) return 0;
      }
      if (!(wp->flags & SWP_NOCLIENTSIZE)) {
        const Rect c = I.ClientRect(w);
        const uint32_t kind = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                              : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                         : SIZE_RESTORED;
        I.Send(hwnd, WM_SIZE, kind, PackLParam(c.Width(), c.Height()));
      }
      return 0;
    }
    case WM_ACTIVATE:
      // Only the low word is tested, because Activate puts the minimized flag in the high word. A
      // minimized window does not take focus.
      if ((wParam & 0xFFFF) != WA_INACTIVE && !(w->style & WS_MINIMIZE)) I.SetFocusTo(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) I.Send(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the Alt context bit. Alt+F4 closes the window's top-level ancestor
      // through SC_CLOSE.
      if (static_cast<int32_t>(wParam) == VK_F4 && (lParam & (1 << 29))) {
        Window* t = I.TopLevelOf(w);
        if (t) I.Send(t->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_RBUTTONUP: {
      // lParam holds client coordinates as signed 16-bit values, which are converted to the
      // screen. Example: a client at (100,50) and lParam (10,20) gives (110,70); an x of 0xFFFF is
      // -1 and gives 99.
      const Rect cs = I.ClientScreenRect(w);
      const int32_t x = static_cast<int16_t>(lParam & 0xFFFF) + cs.left;
      const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF) + cs.top;
      I.Send(hwnd, WM_CONTEXTMENU, hwnd, PackLParam(x, y));
      return 0;
    }
    case WM_CONTEXTMENU:
      // A context menu bubbles up through each parent's procedure. A top-level window returns 0.
      if (w->parent) return I.Send(w->parent, WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_SETFONT: return 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------- styles

int32_t WindowModel::GetWindowLong(Hwnd hwnd, int32_t index) {
  // Only the style, extended style and id (-12) are readable. Anything else, or an unknown window,
  // reads as 0.
  Window* w = impl_->Find(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) return static_cast<int32_t>(w->style);
  if (index == GWL_EXSTYLE) return static_cast<int32_t>(w->exStyle);
  if (index == -12) return static_cast<int32_t>(w->id);  // GWL_ID
  return 0;
}

int32_t WindowModel::SetWindowLong(Hwnd hwnd, int32_t index, int32_t value) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return 0;
  // The id is replaced directly, without style messages.
  if (index == -12) {
    const int32_t old = static_cast<int32_t>(w->id);
    w->id = static_cast<uint32_t>(value);
    return old;
  }
  if (index != GWL_STYLE && index != GWL_EXSTYLE) return 0;
  uint32_t& field = index == GWL_STYLE ? w->style : w->exStyle;
  const uint32_t old = field;
  // The procedure may rewrite newStyle during WM_STYLECHANGING, and that value is the one applied.
  // The frame insets are not recomputed here; that happens on a resize or SWP_FRAMECHANGED.
  StyleStruct ss{old, static_cast<uint32_t>(value)};
  I.Send(hwnd, WM_STYLECHANGING, static_cast<std::uintptr_t>(index),
         reinterpret_cast<std::intptr_t>(&ss));
  w = I.Find(hwnd);
  if (!w) return static_cast<int32_t>(old);
  uint32_t next = ss.newStyle;
  if (index == GWL_EXSTYLE) {
    // Turning layering on marks it unconfigured. Turning it off also resets the flags, key and
    // alpha, with alpha back to 255.
    next = (next & ~WS_EX_TOPMOST) | (old & WS_EX_TOPMOST);  // only SetWindowPos changes it
    if ((next & WS_EX_LAYERED) && !(old & WS_EX_LAYERED)) w->layeredConfigured = false;
    if (!(next & WS_EX_LAYERED)) {
      w->layeredConfigured = false;
      w->layeredFlags = 0;
      w->layeredKey = 0;
      w->layeredAlpha = 255;
    }
  }
  (index == GWL_STYLE ? w->style : w->exStyle) = next;
  // oldStyle is reset in case the procedure changed it during WM_STYLECHANGING.
  ss.oldStyle = old;
  I.Send(hwnd, WM_STYLECHANGED, static_cast<std::uintptr_t>(index),
         reinterpret_cast<std::intptr_t>(&ss));
  return static_cast<int32_t>(old);
}

// Fails unless the window is layered. The key keeps its low 24 bits, e.g. 0xFF00FF00 becomes
// 0x0000FF00.
bool WindowModel::SetLayeredWindowAttributes(Hwnd hwnd, uint32_t colorKey, uint8_t alpha,
                                             uint32_t flags) {
  Window* w = impl_->Find(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return false;
  w->layeredConfigured = true;
  w->layeredKey = colorKey & 0x00FFFFFF;
  w->layeredAlpha = alpha;
  w->layeredFlags = flags;
  return true;
}

// ---------------------------------------------------------------- position and size

bool WindowModel::Impl::SetPos(Window* w, std::intptr_t insertAfter, int32_t x, int32_t y,
                               int32_t cx, int32_t cy, uint32_t flags) {
  // Positions and sizes are clamped first. NOMOVE and NOSIZE are then added whenever the result is
  // unchanged, even if a change was requested. Show and hide flags that would not change
  // visibility are dropped. Example: {10,10,110,60} moved to (10,10) at 200x50 gains NOMOVE but
  // still resizes.
  const Hwnd h = w->hwnd;
  x = ClampPosition(x);
  y = ClampPosition(y);
  cx = ClampSize(cx);
  cy = ClampSize(cy);
  const Rect oldRect = w->rect;
  const Rect oldClientScreen = ClientScreenRect(w);
  const Rect oldClient = ClientRect(w);
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  Rect next = oldRect;
  if (!(flags & SWP_NOMOVE)) next = Offset(next, x - next.left, y - next.top);
  if (!(flags & SWP_NOSIZE)) {
    next.right = next.left + cx;
    next.bottom = next.top + cy;
  }
  if (next.left == oldRect.left && next.top == oldRect.top) flags |= SWP_NOMOVE;
  if (next.Width() == oldRect.Width() && next.Height() == oldRect.Height()) flags |= SWP_NOSIZE;
  if ((flags & SWP_SHOWWINDOW) && wasVisible) flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !wasVisible) flags &= ~SWP_HIDEWINDOW;

  // The stacking order.
  if (!(flags & SWP_NOZORDER)) {
    auto& list = SiblingList(w);
    const std::vector<Hwnd> before = list;
    const uint32_t exBefore = w->exStyle;
    // HWND_TOPMOST and HWND_NOTOPMOST apply only to top-level windows. NOTOPMOST on a window that
    // is not topmost leaves the order alone.
    if (w->parent == 0 && insertAfter == HWND_TOPMOST) {
      w->exStyle |= WS_EX_TOPMOST;
      LinkTop(w);
    } else if (w->parent == 0 && insertAfter == HWND_NOTOPMOST) {
      if (w->exStyle & WS_EX_TOPMOST) {
        w->exStyle &= ~WS_EX_TOPMOST;
        LinkTop(w);
      }
    } else if (insertAfter == HWND_TOP) {
      LinkTop(w);
    } else if (insertAfter == HWND_BOTTOM) {
      if (w->parent == 0) w->exStyle &= ~WS_EX_TOPMOST;
      LinkBottom(w);
    } else if (static_cast<Hwnd>(insertAfter) != h && Find(static_cast<Hwnd>(insertAfter))) {
      LinkAfter(w, static_cast<Hwnd>(insertAfter));
    }
    // If neither the order nor the topmost bit changed, the call is treated as NOZORDER.
    if (before == SiblingList(w) && exBefore == w->exStyle) flags |= SWP_NOZORDER;
  }

  w->rect = next;
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  // Insets are recomputed only on a resize or SWP_FRAMECHANGED, which is how a style change
  // reaches the frame.
  if (!(flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED)) w->insets = ComputeInsets(w);
  const Rect newClientScreen = ClientScreenRect(w);
  const Rect newClient = ClientRect(w);
  // An unchanged client size sets NOCLIENTSIZE unless ShowWindow forced the size message. The
  // internal force bit is then removed before the flags reach WM_WINDOWPOSCHANGED.
  if (newClient.Width() == oldClient.Width() && newClient.Height() == oldClient.Height() &&
      !(flags & kForceSizeMessage))
    flags |= SWP_NOCLIENTSIZE;
  flags &= ~kForceSizeMessage;
  Rect ocs = oldClientScreen, ncs = newClientScreen;
  // NOCLIENTMOVE is set when the client's offset inside the window is unchanged and the window did
  // not move.
  if (ocs.left - oldRect.left == ncs.left - next.left &&
      ocs.top - oldRect.top == ncs.top - next.top && (flags & SWP_NOMOVE))
    flags |= SWP_NOCLIENTMOVE;
  ResizeSurface(w);

  // What needs painting.
  if (!(flags & SWP_NOREDRAW)) {
    if (flags & SWP_SHOWWINDOW) {
      InvalidateAll(w);
    } else if (!(flags & SWP_NOCLIENTSIZE)) {
      const bool wide = newClient.Width() != oldClient.Width();
      const bool tall = newClient.Height() != oldClient.Height();
      if ((wide && (w->classStyle & CS_HREDRAW)) || (tall && (w->classStyle & CS_VREDRAW))) {
        Invalidate(w, newClient, true, true);
      } else {
        // Only the newly exposed strips.
        if (newClient.Width() > oldClient.Width())
          Invalidate(w, {oldClient.Width(), 0, newClient.Width(), newClient.Height()}, true, true);
        if (newClient.Height() > oldClient.Height())
          Invalidate(w, {0, oldClient.Height(), newClient.Width(), newClient.Height()}, true, true);
      }
    }
    // A child that moved, changed size or was hidden uncovers part of its parent.
    if (w->parent && ((flags & SWP_HIDEWINDOW) ||
                      (wasVisible && (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE))))) {
      // oldRect is in the parent's client coordinates, the space of the uncovered area.
      if (Window* p = Find(w->parent)) Invalidate(p, oldRect, true, false);
    }
  }

  // Only a visible top-level window without NOACTIVATE is activated, and activation can destroy
  // it.
  if (!(flags & SWP_NOACTIVATE) && w->parent == 0 && (w->style & WS_VISIBLE)) {
    Activate(h, WA_ACTIVE);
    w = Find(h);
    if (!w) return true;
  }

  const uint32_t noChange =
      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE;
  const uint32_t status = noChange | SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW;
  // WM_WINDOWPOSCHANGED is skipped only when all five no-change flags are set and no frame, show
  // or hide flag is.
  if ((flags & status) != noChange) {
    WindowPos wp{h,
                 static_cast<Hwnd>(insertAfter),
                 w->rect.left,
                 w->rect.top,
                 w->rect.Width(),
                 w->rect.Height(),
                 flags};
    Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<std::intptr_t>(&wp));
  }
  // A hidden window gives up the activation and the focus afterwards.
  w = Find(h);
  if (w && (flags & SWP_HIDEWINDOW)) {
    // Hiding passes activation on when this window, or a window whose top-level ancestor it is, is
    // active. Focus is cleared if it lies in this window or a descendant.
    if (h == active || (Find(active) && TopLevelOf(Find(active)) == w)) ActivateOther(w);
    for (Window* f = Find(focus); f; f = f->parent ? Find(f->parent) : nullptr)
      if (f == w) {
        SetFocusTo(0);
        break;
      }
  }
  return true;
}

bool WindowModel::SetWindowPos(Hwnd hwnd, std::intptr_t insertAfter, int32_t x, int32_t y,
                               int32_t cx, int32_t cy, uint32_t flags) {
  Window* w = impl_->Find(hwnd);
  if (!w) return false;
  // Children never activate. Only the low 16 bits pass through, and the client flags are cleared
  // because SetPos derives them. This also strips the internal force bit, so only ShowWindow can
  // set it.
  if (w->parent != 0) flags |= SWP_NOACTIVATE;
  return impl_->SetPos(w, insertAfter, x, y, cx, cy,
                       flags & 0xFFFF & ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE));
}

bool WindowModel::MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                             bool repaint) {
  return SetWindowPos(hwnd, 0, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool WindowModel::ShowWindow(Hwnd hwnd, int32_t command) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return false;
  // Returns the earlier visibility. saveRestore records the rectangle only from the normal state,
  // so going from maximized to minimized still restores the original normal rectangle.
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  const bool child = w->parent != 0;
  const uint32_t stateBefore = w->style & (WS_MAXIMIZE | WS_MINIMIZE);
  uint32_t flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
  bool show = true;
  bool activate = !child;
  std::optional<Rect> place;
  auto saveRestore = [&] {
    if (!(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) {
      w->restoreRect = w->rect;
      w->hasRestoreRect = true;
    }
  };
  switch (command) {
    case SW_HIDE:
      show = false;
      activate = false;
      break;
    case SW_SHOWMAXIMIZED: {
      saveRestore();
      w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
      if (child) {
        Window* p = I.Find(w->parent);
        place = p ? I.ClientRect(p) : w->rect;
      } else {
        // Maximizing fills the parent's client area for a child, or the work area nearest the
        // window otherwise.
        place = WorkAreaNearest(hwnd);
      }
      break;
    }
    case SW_SHOWMINIMIZED:
    case 6:    // SW_MINIMIZE
    case 7: {  // SW_SHOWMINNOACTIVE
      saveRestore();
      w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
      // A minimized window sits at a fixed 160x28 rectangle far off screen.
      place = Rect{-32000, -32000, -32000 + 160, -32000 + 28};
      if (command != SW_SHOWMINIMIZED) activate = false;
      break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      // The saved rectangle is used only when leaving a size state and one has been saved.
      if ((w->style & (WS_MAXIMIZE | WS_MINIMIZE)) && w->hasRestoreRect) place = w->restoreRect;
      w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
      break;
    case SW_SHOWNOACTIVATE:
      if ((w->style & (WS_MAXIMIZE | WS_MINIMIZE)) && w->hasRestoreRect) place = w->restoreRect;
      w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
      activate = false;
      break;
    case SW_SHOWNA: activate = false; break;
    case SW_SHOW:
    default: break;
  }
  // WM_SHOWWINDOW is sent only when visibility actually changes.
  if (show != wasVisible) {
    I.Send(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    w = I.Find(hwnd);
    if (!w) return wasVisible;
  }
  flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  if (!activate) flags |= SWP_NOACTIVATE;
  // Activating a top-level window also raises it, since SetPos is given HWND_TOP.
  if (activate && !child) flags &= ~SWP_NOZORDER;
  Rect r = place.value_or(w->rect);
  if (place) flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
  // A change of size state forces WM_SIZE, e.g. maximizing a window that already fills the work
  // area.
  if ((w->style & (WS_MAXIMIZE | WS_MINIMIZE)) != stateBefore) flags |= kForceSizeMessage;
  I.SetPos(w, HWND_TOP, r.left, r.top, r.Width(), r.Height(), flags);
  return wasVisible;
}

// Screen coordinates, parent-relative coordinates and client size respectively. An unknown window
// gives an empty Rect.
Rect WindowModel::GetWindowRect(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w ? impl_->ScreenRect(w) : Rect{};
}

Rect WindowModel::GetWindowRectInParent(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w ? w->rect : Rect{};
}

Rect WindowModel::GetClientRect(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w ? impl_->ClientRect(w) : Rect{};
}

// Rejects an unknown new parent and any parent that is the window itself or one of its
// descendants. Re-parenting to the same non-null parent only raises the window among its siblings.
Hwnd WindowModel::SetParent(Hwnd childHandle, Hwnd parentHandle) {
  Impl& I = *impl_;
  Window* w = I.Find(childHandle);
  if (!w) return 0;
  Window* p = parentHandle ? I.Find(parentHandle) : nullptr;
  if (parentHandle && !p) return 0;
  for (Window* a = p; a; a = a->parent ? I.Find(a->parent) : nullptr)
    if (a == w) return 0;  // would make a cycle
  const Hwnd old = w->parent;
  if (old == parentHandle) {
    if (p) I.LinkTop(w);
    return old;
  }
  // Unlink must run before parent changes, because SiblingList chooses the list by parent.
  I.Unlink(w);
  w->parent = parentHandle;
  // The window style is left as is, and rect keeps its numbers, now read relative to the new
  // parent's client area. Gaining a parent clears the owner.
  if (p) {
    w->owner = 0;
    p->children.insert(p->children.begin(), w->hwnd);
  } else {
    I.LinkTop(w);
  }
  if (I.Visible(w)) I.InvalidateAll(w);
  return old;
}

Hwnd WindowModel::GetParent(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  if (!w) return 0;
  // A window without a parent returns its owner only if it is a popup.
  if (w->style & WS_CHILD) return w->parent;
  if (w->parent) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : 0;
}

bool WindowModel::IsWindowVisible(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w && impl_->Visible(w);
}

bool WindowModel::IsIconic(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

bool WindowModel::IsZoomed(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

bool WindowModel::EnableWindow(Hwnd hwnd, bool enable) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return false;
  // Returns the earlier disabled state and does nothing if that state already matches.
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable == !wasDisabled) return wasDisabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    // WM_CANCELMODE goes first. Focus is dropped only if it is on this window itself, not on a
    // descendant.
    I.Send(hwnd, 0x001F, 0, 0);  // WM_CANCELMODE
    w = I.Find(hwnd);
    if (!w) return wasDisabled;
    w->style |= WS_DISABLED;
    if (I.focus == hwnd) I.SetFocusTo(0);
  }
  I.Send(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool WindowModel::IsWindowEnabled(Hwnd hwnd) {
  Window* w = impl_->Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// ---------------------------------------------------------------- activation and focus

void WindowModel::Impl::SetFocusTo(Hwnd h) {
  // focus is updated before the messages so handlers see the new value. WM_SETFOCUS is skipped if
  // a WM_KILLFOCUS handler moved focus elsewhere.
  const Hwnd old = focus;
  if (old == h) return;
  focus = h;
  if (old && Find(old)) Send(old, WM_KILLFOCUS, h, 0);
  if (h && focus == h && Find(h)) Send(h, WM_SETFOCUS, old, 0);
}

void WindowModel::Impl::Activate(Hwnd h, uint32_t how) {
  // Works on the top-level ancestor. It always becomes foreground and is raised, even when already
  // active. Activating 0 clears activation.
  Window* w = h ? Find(h) : nullptr;
  if (w) w = TopLevelOf(w);
  const Hwnd target = w ? w->hwnd : 0;
  foreground = target;
  if (w) BringToTop(w);
  if (target == active) return;
  const Hwnd old = active;
  active = target;
  // The window losing activation is told first, with lParam naming the new one. If its handler
  // activated something else, this call stops.
  if (old && Find(old)) Send(old, WM_ACTIVATE, WA_INACTIVE, static_cast<std::intptr_t>(target));
  if (active != target) return;  // a handler activated something else meanwhile
  if (target && Find(target)) {
    const bool minimized = (Find(target)->style & WS_MINIMIZE) != 0;
    // The high word is 1 when the newly active window is minimized.
    Send(target, WM_ACTIVATE, how | (minimized ? 0x10000u : 0u), static_cast<std::intptr_t>(old));
  }
  // The focus cannot stay in a window that is no longer active.
  if (focus) {
    // Focus survives only inside the active top-level window.
    Window* f = Find(focus);
    Window* ft = f ? TopLevelOf(f) : nullptr;
    if (!ft || ft->hwnd != active) SetFocusTo(0);
  }
}

void WindowModel::Impl::ActivateOther(Window* leaving) {
  // The owner if it can take it, else the topmost visible enabled window.
  Window* next = nullptr;
  // Prefers the owner if it is visible, enabled and not being destroyed. Otherwise it takes the
  // first such window from the top of the z-order, skipping the leaving window and windows it
  // owns. If none qualifies, nothing is active.
  if (leaving->owner)
    if (Window* o = Find(leaving->owner);
        o && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED) && !o->destroying)
      next = o;
  if (!next)
    for (Hwnd h : topLevel) {
      Window* c = Find(h);
      if (c == leaving || c->destroying || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED))
        continue;
      if (c->owner == leaving->hwnd) continue;
      next = c;
      break;
    }
  Activate(next ? next->hwnd : 0, WA_ACTIVE);
}

Hwnd WindowModel::SetFocus(Hwnd hwnd) {
  Impl& I = *impl_;
  const Hwnd old = I.focus;
  // Zero clears focus. An unknown window returns 0 and changes nothing.
  if (hwnd == 0) {
    I.SetFocusTo(0);
    return old;
  }
  Window* w = I.Find(hwnd);
  if (!w) return 0;
  Window* t = I.TopLevelOf(w);
  // Activates the target's top-level window first. If that destroys the target, the earlier focus
  // is still returned.
  if (t && t->hwnd != I.active) I.Activate(t->hwnd, WA_ACTIVE);
  if (!I.Find(hwnd)) return old;
  I.SetFocusTo(hwnd);
  return old;
}

Hwnd WindowModel::GetFocus() { return impl_->focus; }
Hwnd WindowModel::GetActiveWindow() { return impl_->active; }

bool WindowModel::SetForegroundWindow(Hwnd hwnd) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return false;
  // Any window may be passed; Activate resolves it to its top-level ancestor.
  I.Activate(hwnd, WA_ACTIVE);
  return true;
}

void WindowModel::SetDefaultGuiFont(Hwnd hwnd) {
  Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return;
  // DefWindowProc ignores WM_SETFONT, so only the window's own procedure reacts.
  w->font = kDefaultGuiFont;
  I.Send(hwnd, WM_SETFONT, kDefaultGuiFont, 0);
}

// ---------------------------------------------------------------- test view of windows

std::optional<WindowInfo> WindowModel::Info(Hwnd hwnd) const {
  const Impl& I = *impl_;
  Window* w = I.Find(hwnd);
  if (!w) return std::nullopt;
  WindowInfo i;
  i.hwnd = hwnd;
  i.className = w->className;
  i.title = w->title;
  i.style = w->style;
  i.exStyle = w->exStyle;
  i.windowRect = I.ScreenRect(w);
  i.clientRectScreen = I.ClientScreenRect(w);
  i.parent = w->parent;
  i.owner = w->owner;
  // Reflects only this window's own bit, unlike IsWindowVisible, which checks ancestors.
  i.visible = (w->style & WS_VISIBLE) != 0;
  i.enabled = !(w->style & WS_DISABLED);
  i.minimized = (w->style & WS_MINIMIZE) != 0;
  i.maximized = (w->style & WS_MAXIMIZE) != 0;
  i.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  i.layeredConfigured = w->layeredConfigured;
  i.layeredFlags = w->layeredFlags;
  i.colorKey = w->layeredKey;
  i.alpha = w->layeredAlpha;
  i.font = w->font;
  i.menu = w->menu;
  i.system = w->system != SystemKind::None;
  return i;
}

std::vector<Hwnd> WindowModel::TopLevelWindows(bool includeSystem) const {
  std::vector<Hwnd> r;
  // Returned front to back. System windows appear only when requested.
  for (Hwnd h : impl_->topLevel)
    if (includeSystem || impl_->Find(h)->system == SystemKind::None) r.push_back(h);
  return r;
}

std::vector<Hwnd> WindowModel::Children(Hwnd hwnd) const {
  Window* w = impl_->Find(hwnd);
  return w ? w->children : std::vector<Hwnd>{};
}

Hwnd WindowModel::FindWindowByClass(std::string_view className) const {
  const std::string key = Upper(className);
  // Returns the first match in the map's iteration order, with case ignored.
  for (auto& [h, w] : impl_->windows)
    if (Upper(w->className) == key) return h;
  return 0;
}

Hwnd WindowModel::Foreground() const { return impl_->foreground; }

// ---------------------------------------------------------------- hit-testing

WindowModel::Impl::Hit WindowModel::Impl::HitTest(int32_t x, int32_t y, Hwnd on) {
  // Scans top-level windows front to back. A non-zero `on` limits the search to that window and
  // skips the layered pixel test.
  for (Hwnd h : topLevel) {
    if (on && h != on) continue;
    Window* w = Find(h);
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
    if (w->exStyle & WS_EX_TRANSPARENT) continue;
    if ((w->exStyle & WS_EX_LAYERED) && !w->layeredConfigured) continue;
    if (!Contains(ScreenRect(w), x, y)) continue;
    // A layered window with no pixel at the point, a transparent key colour there, or zero alpha
    // lets the point fall through to windows below.
    if ((w->exStyle & WS_EX_LAYERED) && !on) {
      auto px = WindowPixelAt(w, x, y);
      if (!px || IsTransparentAt(w, *px)) continue;
      if ((w->layeredFlags & LWA_ALPHA) && w->layeredAlpha == 0) continue;
    }
    Hit hit{h, h, (w->style & WS_DISABLED) != 0};
    // A disabled top-level window is returned at once, flagged as disabled.
    if (hit.disabled) return hit;
    // The deepest visible, enabled child under the point.
    Window* cur = w;
    // Descends while the point is inside the current client area, taking the front-most visible,
    // non-transparent child under it. A disabled child stops the descent at its parent.
    for (;;) {
      const Rect cs = ClientScreenRect(cur);
      if (!Contains(cs, x, y)) break;
      Window* found = nullptr;
      for (Hwnd k : cur->children) {
        Window* c = Find(k);
        if (!(c->style & WS_VISIBLE) || (c->exStyle & WS_EX_TRANSPARENT)) continue;
        if (!Contains(ScreenRect(c), x, y)) continue;
        found = c;
        break;
      }
      if (!found || (found->style & WS_DISABLED)) break;
      cur = found;
    }
    hit.hwnd = cur->hwnd;
    return hit;
  }
  // No hit gives a default Hit.
  return {};
}

// Returns only the deepest window, or 0 when nothing is hit.
Hwnd WindowModel::WindowFromPoint(int32_t x, int32_t y) { return impl_->HitTest(x, y).hwnd; }

}  // namespace wintrel::model
