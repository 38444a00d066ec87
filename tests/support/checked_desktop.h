// The simulated desktop behind a layer that writes down what a strict window system would
// refuse, for tests that run code over it and want to know that the code used it rightly.
// Every call goes on to the desktop unchanged, so a run goes on as it would on the desktop
// alone; the test reads Misuse() afterwards. Written down:
//   - a paint that is not ended by exactly one EndPaint: EndPaint of a paint that was
//     ended already (or never begun), a second BeginPaint on a window whose paint is still
//     open, and (OpenPaints) paints left open;
//   - a call that acts on a window, given a handle that names no window;
//   - a menu, icon, bitmap, font or surface used or released after its release (or never
//     made): a menu goes with the menu it was appended to as a popup;
//   - a menu bar released while a window still holds it (the system releases a window's
//     bar with the window, so it would be released twice).
// Header only.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/seam/window_system.h"
#include "platform/sim/sim_desktop.h"

namespace wintrel::test_support {

class CheckedDesktop final : public ws::WindowSystem {
 public:
  explicit CheckedDesktop(sim::SimDesktop& desk) : d_(desk) {}

  // What a strict system would have refused, in order.
  const std::vector<std::string>& Misuse() const { return misuse_; }
  // Paints begun and not ended.
  std::size_t OpenPaints() const { return open_.size(); }
  int32_t PaintsEnded() const { return ended_; }
  // Every timer killed: its window, its id, and whether the window still was one then.
  struct KilledTimer {
    ws::Hwnd hwnd;
    std::uintptr_t id;
    bool window;
    friend bool operator==(const KilledTimer&, const KilledTimer&) = default;
  };
  const std::vector<KilledTimer>& KilledTimers() const { return killed_; }

  // --- windows and timers
  bool RegisterClass(const ws::ClassDesc& c) override { return d_.RegisterClass(c); }
  ws::Hwnd CreateWindow(const ws::CreateDesc& c) override {
    const ws::Hwnd h = d_.CreateWindow(c);
    if (h != 0 && (c.style & ws::WS_CHILD) == 0 && c.menuOrId != 0) bars_[h] = c.menuOrId;
    return h;
  }
  bool DestroyWindow(ws::Hwnd h) override { return Need(h, "DestroyWindow"), d_.DestroyWindow(h); }
  bool IsWindow(ws::Hwnd h) override { return d_.IsWindow(h); }
  std::intptr_t DefWindowProc(ws::Hwnd h, uint32_t m, std::uintptr_t w, std::intptr_t l) override {
    return d_.DefWindowProc(h, m, w, l);
  }
  int32_t GetWindowLong(ws::Hwnd h, int32_t i) override {
    return Need(h, "GetWindowLong"), d_.GetWindowLong(h, i);
  }
  int32_t SetWindowLong(ws::Hwnd h, int32_t i, int32_t v) override {
    return Need(h, "SetWindowLong"), d_.SetWindowLong(h, i, v);
  }
  bool SetWindowPos(ws::Hwnd h, std::intptr_t after, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    uint32_t f) override {
    return Need(h, "SetWindowPos"), d_.SetWindowPos(h, after, x, y, cx, cy, f);
  }
  bool ShowWindow(ws::Hwnd h, int32_t c) override {
    return Need(h, "ShowWindow"), d_.ShowWindow(h, c);
  }
  bool MoveWindow(ws::Hwnd h, int32_t x, int32_t y, int32_t w, int32_t ht, bool r) override {
    return Need(h, "MoveWindow"), d_.MoveWindow(h, x, y, w, ht, r);
  }
  ws::Rect GetWindowRect(ws::Hwnd h) override {
    return Need(h, "GetWindowRect"), d_.GetWindowRect(h);
  }
  ws::Rect GetWindowRectInParent(ws::Hwnd h) override {
    return Need(h, "GetWindowRectInParent"), d_.GetWindowRectInParent(h);
  }
  ws::Rect GetClientRect(ws::Hwnd h) override {
    return Need(h, "GetClientRect"), d_.GetClientRect(h);
  }
  ws::Hwnd SetParent(ws::Hwnd c, ws::Hwnd p) override {
    return Need(c, "SetParent"), d_.SetParent(c, p);
  }
  ws::Hwnd GetParent(ws::Hwnd h) override { return d_.GetParent(h); }
  bool IsWindowVisible(ws::Hwnd h) override { return d_.IsWindowVisible(h); }
  bool IsIconic(ws::Hwnd h) override { return d_.IsIconic(h); }
  bool IsZoomed(ws::Hwnd h) override { return d_.IsZoomed(h); }
  bool EnableWindow(ws::Hwnd h, bool e) override {
    return Need(h, "EnableWindow"), d_.EnableWindow(h, e);
  }
  bool IsWindowEnabled(ws::Hwnd h) override { return d_.IsWindowEnabled(h); }
  ws::Hwnd SetFocus(ws::Hwnd h) override { return d_.SetFocus(h); }
  ws::Hwnd GetFocus() override { return d_.GetFocus(); }
  ws::Hwnd GetActiveWindow() override { return d_.GetActiveWindow(); }
  bool SetForegroundWindow(ws::Hwnd h) override {
    return Need(h, "SetForegroundWindow"), d_.SetForegroundWindow(h);
  }
  void SetDefaultGuiFont(ws::Hwnd h) override {
    Need(h, "SetDefaultGuiFont"), d_.SetDefaultGuiFont(h);
  }
  bool SetLayeredWindowAttributes(ws::Hwnd h, uint32_t key, uint8_t a, uint32_t f) override {
    return Need(h, "SetLayeredWindowAttributes"), d_.SetLayeredWindowAttributes(h, key, a, f);
  }
  bool SetMenu(ws::Hwnd h, ws::Hmenu m) override {
    Need(h, "SetMenu");
    if (m != 0) Live(menus_, m, "SetMenu");
    const bool set = d_.SetMenu(h, m);
    if (set) bars_[h] = m;
    return set;
  }
  ws::Hmenu GetMenu(ws::Hwnd h) override { return d_.GetMenu(h); }
  bool SetTimer(ws::Hwnd h, std::uintptr_t id, uint32_t ms) override {
    return Need(h, "SetTimer"), d_.SetTimer(h, id, ms);
  }
  bool KillTimer(ws::Hwnd h, std::uintptr_t id) override {
    Need(h, "KillTimer");
    killed_.push_back({h, id, d_.IsWindow(h)});
    return d_.KillTimer(h, id);
  }

  // --- messages and the loop
  std::intptr_t SendMessage(ws::Hwnd h, uint32_t m, std::uintptr_t w, std::intptr_t l) override {
    return Need(h, "SendMessage"), d_.SendMessage(h, m, w, l);
  }
  bool PostMessage(ws::Hwnd h, uint32_t m, std::uintptr_t w, std::intptr_t l) override {
    return d_.PostMessage(h, m, w, l);
  }
  void PostQuitMessage(int32_t code) override { d_.PostQuitMessage(code); }
  bool GetMessage(ws::Message& m) override { return d_.GetMessage(m); }
  bool PeekMessage(ws::Message& m, bool remove) override { return d_.PeekMessage(m, remove); }
  void TranslateMessage(const ws::Message& m) override { d_.TranslateMessage(m); }
  std::intptr_t DispatchMessage(const ws::Message& m) override { return d_.DispatchMessage(m); }
  int16_t GetKeyState(int32_t vk) override { return d_.GetKeyState(vk); }
  uint32_t RegisterWindowMessage(std::string_view n) override {
    return d_.RegisterWindowMessage(n);
  }

  // --- painting and surfaces
  bool InvalidateRect(ws::Hwnd h, const ws::Rect* r, bool e) override {
    return Need(h, "InvalidateRect"), d_.InvalidateRect(h, r, e);
  }
  bool UpdateWindow(ws::Hwnd h) override { return Need(h, "UpdateWindow"), d_.UpdateWindow(h); }
  ws::PaintContext BeginPaint(ws::Hwnd h) override {
    Need(h, "BeginPaint");
    for (const auto& [dc, hwnd] : open_)
      if (hwnd == h) Note("BeginPaint on window " + std::to_string(h) + " with its paint open");
    ws::PaintContext pc = d_.BeginPaint(h);
    if (pc.dc != 0) open_[pc.dc] = h;
    return pc;
  }
  void EndPaint(const ws::PaintContext& p) override {
    if (open_.erase(p.dc) == 0)
      Note("EndPaint of a paint that is not open (window " + std::to_string(p.hwnd) + ")");
    else
      ++ended_;
    d_.EndPaint(p);
  }
  void SetDIBitsToDevice(const ws::PaintContext& p, int32_t x, int32_t y, int32_t w, int32_t h,
                         const uint32_t* px, int32_t stride) override {
    if (open_.count(p.dc) == 0) Note("SetDIBitsToDevice outside a paint");
    d_.SetDIBitsToDevice(p, x, y, w, h, px, stride);
  }
  void FillRect(const ws::PaintContext& p, const ws::Rect& r, uint32_t c) override {
    if (open_.count(p.dc) == 0) Note("FillRect outside a paint");
    d_.FillRect(p, r, c);
  }
  ws::Hsurface CreateSurface(int32_t w, int32_t h, uint32_t** px) override {
    return Made(surfaces_, d_.CreateSurface(w, h, px));
  }
  void DestroySurface(ws::Hsurface s) override {
    if (Live(surfaces_, s, "DestroySurface")) surfaces_.erase(s);
    d_.DestroySurface(s);
  }
  void FillSurface(ws::Hsurface s, const ws::Rect& r, uint32_t c) override {
    Live(surfaces_, s, "FillSurface");
    d_.FillSurface(s, r, c);
  }
  void DrawBitmap(ws::Hsurface s, ws::Hbitmap b, int32_t x, int32_t y) override {
    Live(surfaces_, s, "DrawBitmap");
    Live(bitmaps_, b, "DrawBitmap");
    d_.DrawBitmap(s, b, x, y);
  }
  void StretchBitmap(ws::Hsurface s, ws::Hbitmap b, const ws::Rect& r, bool half) override {
    Live(surfaces_, s, "StretchBitmap");
    Live(bitmaps_, b, "StretchBitmap");
    d_.StretchBitmap(s, b, r, half);
  }

  // --- what the system tells
  uint32_t TickCount() override { return d_.TickCount(); }
  int32_t GetSystemMetrics(int32_t i) override { return d_.GetSystemMetrics(i); }
  uint32_t GetSysColor(int32_t i) override { return d_.GetSysColor(i); }
  std::optional<int32_t> DisplayBitsPerPixel() override { return d_.DisplayBitsPerPixel(); }
  ws::Rect WorkAreaNearest(ws::Hwnd h) override {
    return Need(h, "WorkAreaNearest"), d_.WorkAreaNearest(h);
  }
  ws::Point GetCursorPos() override { return d_.GetCursorPos(); }
  bool UserBusy() override { return d_.UserBusy(); }
  void HoldClock(bool hold) override { d_.HoldClock(hold); }

  // --- shell
  ws::Hmenu CreateMenu() override { return Made(menus_, d_.CreateMenu()); }
  ws::Hmenu CreatePopupMenu() override { return Made(menus_, d_.CreatePopupMenu()); }
  bool AppendMenu(ws::Hmenu m, const ws::MenuItem& i) override {
    Live(menus_, m, "AppendMenu");
    if ((i.flags & ws::MF_POPUP) != 0) {
      Live(menus_, i.submenu, "AppendMenu (its popup)");
      popups_.insert({m, i.submenu});
    }
    return d_.AppendMenu(m, i);
  }
  bool DestroyMenu(ws::Hmenu m) override {
    for (const auto& [hwnd, bar] : bars_)
      if (bar == m && d_.IsWindow(hwnd))
        Note("DestroyMenu of the menu bar of window " + std::to_string(hwnd));
    if (Live(menus_, m, "DestroyMenu")) Forget(m);
    return d_.DestroyMenu(m);
  }
  bool TrackPopupMenu(ws::Hmenu m, uint32_t f, int32_t x, int32_t y, ws::Hwnd o) override {
    Need(o, "TrackPopupMenu");
    Live(menus_, m, "TrackPopupMenu");
    return d_.TrackPopupMenu(m, f, x, y, o);
  }
  int32_t MessageBox(ws::Hwnd o, const ws::GbkText& t, const ws::GbkText& c, uint32_t f) override {
    if (o != 0) Need(o, "MessageBox");
    return d_.MessageBox(o, t, c, f);
  }
  ws::Hicon CreateIconFromResourceEx(std::span<const uint8_t> b, int32_t w, int32_t h) override {
    return Made(icons_, d_.CreateIconFromResourceEx(b, w, h));
  }
  bool DestroyIcon(ws::Hicon i) override {
    if (Live(icons_, i, "DestroyIcon")) icons_.erase(i);
    return d_.DestroyIcon(i);
  }
  bool ShellNotifyIcon(uint32_t op, const ws::NotifyIconData& n) override {
    if ((n.flags & ws::NIF_ICON) != 0) Live(icons_, n.icon, "ShellNotifyIcon");
    return d_.ShellNotifyIcon(op, n);
  }

  // --- process
  void PlaySoundFromMemory(std::span<const uint8_t> b) override { d_.PlaySoundFromMemory(b); }
  std::uintptr_t ResolveExternalRoutine(std::string_view n) override {
    return d_.ResolveExternalRoutine(n);
  }
  ws::ExternalCallResult CallExternalRoutine(std::uintptr_t r,
                                             std::span<const std::intptr_t> a) override {
    return d_.CallExternalRoutine(r, a);
  }
  void FreeExternalLibraries() override { d_.FreeExternalLibraries(); }
  void ExitProcess(uint32_t code) override { d_.ExitProcess(code); }

  // --- pictures and text
  ws::Hbitmap PictureToBitmap(std::span<const uint8_t> b) override {
    return Made(bitmaps_, d_.PictureToBitmap(b));
  }
  std::optional<ws::TextExtent> BitmapSize(ws::Hbitmap b) override {
    Live(bitmaps_, b, "BitmapSize");
    return d_.BitmapSize(b);
  }
  std::optional<ws::PixelBlock> BitmapToPixels(ws::Hbitmap b) override {
    Live(bitmaps_, b, "BitmapToPixels");
    return d_.BitmapToPixels(b);
  }
  void DeleteBitmap(ws::Hbitmap b) override {
    if (Live(bitmaps_, b, "DeleteBitmap")) bitmaps_.erase(b);
    d_.DeleteBitmap(b);
  }
  ws::Hfont CreateFontFromLogFont(std::span<const uint8_t> f) override {
    return Made(fonts_, d_.CreateFontFromLogFont(f));
  }
  void DeleteFont(ws::Hfont f) override {
    if (Live(fonts_, f, "DeleteFont")) fonts_.erase(f);
    d_.DeleteFont(f);
  }
  ws::TextExtent MeasureText(ws::Hfont f, const ws::GbkText& l) override {
    return d_.MeasureText(f, l);
  }
  ws::PixelBlock DrawTextLines(ws::Hfont f, std::span<const ws::GbkText> lines,
                               std::span<const int32_t> tops, uint32_t color, uint32_t background,
                               int32_t width, int32_t height) override {
    return d_.DrawTextLines(f, lines, tops, color, background, width, height);
  }

 private:
  void Note(std::string what) { misuse_.push_back(std::move(what)); }
  // A handle just made (0: none was) is live until released.
  std::uintptr_t Made(std::set<std::uintptr_t>& live, std::uintptr_t h) {
    if (h != 0) live.insert(h);
    return h;
  }
  bool Live(const std::set<std::uintptr_t>& live, std::uintptr_t h, const char* call) {
    if (live.count(h) != 0) return true;
    Note(std::string(call) + " of " + std::to_string(h) + ", released or never made");
    return false;
  }
  // A menu released, with the popups appended to it.
  void Forget(ws::Hmenu m) {
    menus_.erase(m);
    for (auto it = popups_.lower_bound({m, 0}); it != popups_.end() && it->first == m;) {
      const ws::Hmenu child = it->second;
      it = popups_.erase(it);
      Forget(child);
    }
  }
  // A call that acts on a window: its handle must name one.
  void Need(ws::Hwnd h, const char* call) {
    if (!d_.IsWindow(h)) Note(std::string(call) + " on " + std::to_string(h) + ", no window");
  }

  sim::SimDesktop& d_;
  std::map<std::uintptr_t, ws::Hwnd> open_;  // paints begun and not ended, by dc
  int32_t ended_ = 0;
  std::vector<KilledTimer> killed_;
  std::set<std::uintptr_t> menus_, icons_, bitmaps_, fonts_, surfaces_;
  std::set<std::pair<ws::Hmenu, ws::Hmenu>> popups_;  // (menu, popup appended to it)
  std::map<ws::Hwnd, ws::Hmenu> bars_;                // the menu bar each window was given
  std::vector<std::string> misuse_;
};

}  // namespace wintrel::test_support
