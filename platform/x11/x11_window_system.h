// The native back end for X11. The window model (windows, the message queue and its
// order, timers at the 15.625 ms granularity, update regions, child windows, colour keys)
// is the simulated desktop's, run on the real clock by an X11 host (x11_host.h) that shows
// its top-level windows as X windows and feeds it the user's input. Each call of the seam
// goes to the model, except the shell's parts that must reach the user. This header
// includes no X header.
#pragma once
#include <memory>
#include <string>

#include "platform/seam/window_system.h"
#include "platform/sim/sim_desktop.h"

namespace wintrel::x11 {

using ws::GbkText;
using ws::Hbitmap;
using ws::Hfont;
using ws::Hicon;
using ws::Hmenu;
using ws::Hsurface;
using ws::Hwnd;
using ws::Message;
using ws::PixelBlock;
using ws::Point;
using ws::Rect;

// Only declared here, so that this header needs no X header; X11Host's full type is needed only
// where host_ is made or destroyed.
class X11Host;

// Owns the host and the model together, and gives no access to either, so the seam's overrides
// below are the only way in.
class X11WindowSystem final : public ws::WindowSystem {
 public:
  // Connects to the X display named by $DISPLAY. Null, with the reason in `error`, when
  // there is none or it lacks what the overlay needs.
  static std::unique_ptr<X11WindowSystem> Open(std::string& error);
  // Declared here and defined elsewhere: std::unique_ptr<X11Host> can destroy its host only where
  // X11Host is a complete type, which this header never makes it.
  ~X11WindowSystem() override;
  // Neither copied nor assigned; the object is used through the pointer Open hands back.
  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;

  Hbitmap PictureToBitmap(std::span<const uint8_t> bytes) override;
  std::optional<ws::TextExtent> BitmapSize(Hbitmap bitmap) override;
  std::optional<PixelBlock> BitmapToPixels(Hbitmap bitmap) override;
  void DeleteBitmap(Hbitmap bitmap) override;
  Hfont CreateFontFromLogFont(std::span<const uint8_t> logFont) override;
  void DeleteFont(Hfont font) override;
  ws::TextExtent MeasureText(Hfont font, const GbkText& line) override;
  PixelBlock DrawTextLines(Hfont font, std::span<const GbkText> lines,
                           std::span<const int32_t> tops, uint32_t color, uint32_t background,
                           int32_t width, int32_t height) override;
  uint32_t TickCount() override;
  bool RegisterClass(const ws::ClassDesc& desc) override;
  Hwnd CreateWindow(const ws::CreateDesc& desc) override;
  bool DestroyWindow(Hwnd hwnd) override;
  bool IsWindow(Hwnd hwnd) override;
  std::intptr_t DefWindowProc(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  int32_t GetWindowLong(Hwnd hwnd, int32_t index) override;
  int32_t SetWindowLong(Hwnd hwnd, int32_t index, int32_t value) override;
  bool SetWindowPos(Hwnd hwnd, std::intptr_t insertAfter, int32_t x, int32_t y, int32_t cx,
                    int32_t cy, uint32_t flags) override;
  bool ShowWindow(Hwnd hwnd, int32_t command) override;
  bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                  bool repaint) override;
  Rect GetWindowRect(Hwnd hwnd) override;
  Rect GetWindowRectInParent(Hwnd hwnd) override;
  Rect GetClientRect(Hwnd hwnd) override;
  Hwnd SetParent(Hwnd child, Hwnd parent) override;
  Hwnd GetParent(Hwnd hwnd) override;
  bool IsWindowVisible(Hwnd hwnd) override;
  bool IsIconic(Hwnd hwnd) override;
  bool IsZoomed(Hwnd hwnd) override;
  bool EnableWindow(Hwnd hwnd, bool enable) override;
  bool IsWindowEnabled(Hwnd hwnd) override;
  Hwnd SetFocus(Hwnd hwnd) override;
  Hwnd GetFocus() override;
  Hwnd GetActiveWindow() override;
  bool SetForegroundWindow(Hwnd hwnd) override;
  void SetDefaultGuiFont(Hwnd hwnd) override;
  bool SetLayeredWindowAttributes(Hwnd hwnd, uint32_t colorKey, uint8_t alpha,
                                  uint32_t flags) override;
  bool SetMenu(Hwnd hwnd, Hmenu menu) override;
  Hmenu GetMenu(Hwnd hwnd) override;
  std::intptr_t SendMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  bool PostMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  void PostQuitMessage(int32_t exitCode) override;
  bool GetMessage(Message& msg) override;
  bool PeekMessage(Message& msg, bool remove) override;
  void TranslateMessage(const Message& msg) override;
  std::intptr_t DispatchMessage(const Message& msg) override;
  int16_t GetKeyState(int32_t virtualKey) override;
  uint32_t RegisterWindowMessage(std::string_view name) override;
  // A timer is named by the pair of window and id, and KillTimer takes the same pair.
  bool SetTimer(Hwnd hwnd, std::uintptr_t id, uint32_t milliseconds) override;
  bool KillTimer(Hwnd hwnd, std::uintptr_t id) override;
  bool InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase) override;
  bool UpdateWindow(Hwnd hwnd) override;
  // The PaintContext given back here is what EndPaint, SetDIBitsToDevice and FillRect take, so
  // those three belong between a BeginPaint and its EndPaint.
  ws::PaintContext BeginPaint(Hwnd hwnd) override;
  void EndPaint(const ws::PaintContext& paint) override;
  void SetDIBitsToDevice(const ws::PaintContext& paint, int32_t x, int32_t y, int32_t width,
                         int32_t height, const uint32_t* pixels, int32_t stride) override;
  void FillRect(const ws::PaintContext& paint, const Rect& rect, uint32_t color) override;
  // Hands back the surface's pixel memory through `pixels` as well as its handle; the handle is
  // what FillSurface, DrawBitmap, StretchBitmap and DestroySurface take.
  Hsurface CreateSurface(int32_t width, int32_t height, uint32_t** pixels) override;
  void DestroySurface(Hsurface surface) override;
  void FillSurface(Hsurface surface, const Rect& rect, uint32_t color) override;
  void DrawBitmap(Hsurface surface, Hbitmap bitmap, int32_t x, int32_t y) override;
  void StretchBitmap(Hsurface surface, Hbitmap bitmap, const Rect& dest, bool halftone) override;
  std::optional<int32_t> DisplayBitsPerPixel() override;
  int32_t GetSystemMetrics(int32_t index) override;
  uint32_t GetSysColor(int32_t index) override;
  Rect WorkAreaNearest(Hwnd hwnd) override;
  Point GetCursorPos() override;
  Hmenu CreateMenu() override;
  Hmenu CreatePopupMenu() override;
  bool AppendMenu(Hmenu menu, const ws::MenuItem& item) override;
  bool DestroyMenu(Hmenu menu) override;
  bool TrackPopupMenu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) override;
  int32_t MessageBox(Hwnd owner, const GbkText& text, const GbkText& title,
                     uint32_t flags) override;
  Hicon CreateIconFromResourceEx(std::span<const uint8_t> imageBytes, int32_t width,
                                 int32_t height) override;
  bool DestroyIcon(Hicon icon) override;
  bool ShellNotifyIcon(uint32_t operation, const ws::NotifyIconData& data) override;
  void PlaySoundFromMemory(std::span<const uint8_t> bytes) override;
  // The value given back for a name is what CallExternalRoutine takes as `routine`.
  std::uintptr_t ResolveExternalRoutine(std::string_view name) override;
  ws::ExternalCallResult CallExternalRoutine(std::uintptr_t routine,
                                             std::span<const std::intptr_t> args) override;
  void FreeExternalLibraries() override;
  void ExitProcess(uint32_t code) override;

 private:
  // Private, so Open, which can fail before any object exists, is the only way to get one; the
  // host passed in is owned from then on.
  explicit X11WindowSystem(std::unique_ptr<X11Host> host);

  // Members are destroyed in the reverse of this order, so model_ goes before host_, the host
  // whose display it was sized from.
  std::unique_ptr<X11Host> host_;  // made first: the model's size comes from the display
  // The simulated desktop whose window model the seam's calls act on.
  sim::SimDesktop model_;
};

}  // namespace wintrel::x11
