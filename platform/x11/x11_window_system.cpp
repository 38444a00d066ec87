// The seam's calls, each handed to the window model; message boxes go to the user.
#include "platform/x11/x11_window_system.h"

#include <cstdio>

#include "platform/x11/x11_host.h"

namespace wintrel::x11 {

// Builds the window system around an open X host: when the host cannot be opened, `error` carries
// the reason X11Host::Open gave, and null comes back with no model made.
std::unique_ptr<X11WindowSystem> X11WindowSystem::Open(std::string& error) {
  std::unique_ptr<X11Host> host = X11Host::Open(error);
  if (!host) return nullptr;
  return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(std::move(host)));
}

// The model is configured from the host, so this relies on host_ being declared before model_,
// since members are initialized in declaration order, not in the order written here.
X11WindowSystem::X11WindowSystem(std::unique_ptr<X11Host> host)
    : host_(std::move(host)), model_(host_->ModelConfig()) {
  // Attach comes only once the model is fully built, so the host never sees a half-made model.
  host_->Attach(model_);
}

// Tells the model it has no host any more before either member is destroyed, so that nothing the
// model does while it ends reaches the host.
X11WindowSystem::~X11WindowSystem() { model_.SetHost(nullptr); }

// Until the back end has boxes of its own, a box is written to standard error and taken
// as answered with OK at once (a fatal error's box then ends the process as it should).
int32_t X11WindowSystem::MessageBox(Hwnd, const GbkText& text, const GbkText& title, uint32_t) {
  // Title and text arrive in GBK and are turned into UTF-8 for the terminal: a box titled "Error"
  // saying "Out of memory" is written as the single line "wintrel: Error: Out of memory".
  std::fprintf(stderr, "wintrel: %s: %s\n", X11Host::Utf8(title).c_str(),
               X11Host::Utf8(text).c_str());
  // The owner window and the style flags are ignored, so the caller gets IDOK whatever buttons it
  // asked for.
  return ws::IDOK;
}

// ---- everything else is the model's
Hbitmap X11WindowSystem::PictureToBitmap(std::span<const uint8_t> bytes) {
  // Each call from here on is handed to the model unchanged, with the model's result returned as
  // it is.
  return model_.PictureToBitmap(bytes);
}
// Empty when the model does not know `bitmap`.
std::optional<ws::TextExtent> X11WindowSystem::BitmapSize(Hbitmap bitmap) {
  return model_.BitmapSize(bitmap);
}
std::optional<PixelBlock> X11WindowSystem::BitmapToPixels(Hbitmap bitmap) {
  return model_.BitmapToPixels(bitmap);
}
// The handle must not be used after this call.
void X11WindowSystem::DeleteBitmap(Hbitmap bitmap) { model_.DeleteBitmap(bitmap); }
Hfont X11WindowSystem::CreateFontFromLogFont(std::span<const uint8_t> logFont) {
  return model_.CreateFontFromLogFont(logFont);
}
void X11WindowSystem::DeleteFont(Hfont font) { model_.DeleteFont(font); }
// Measures one line only; the caller splits text into lines itself.
ws::TextExtent X11WindowSystem::MeasureText(Hfont font, const GbkText& line) {
  return model_.MeasureText(font, line);
}
// `lines` and `tops` go together, one top per line, all drawn into a block of `width` by `height`
// pixels.
PixelBlock X11WindowSystem::DrawTextLines(Hfont font, std::span<const GbkText> lines,
                                          std::span<const int32_t> tops, uint32_t color,
                                          uint32_t background, int32_t width, int32_t height) {
  return model_.DrawTextLines(font, lines, tops, color, background, width, height);
}
// The model's clock, not the X server's time, so ticks stay comparable with those in its messages
// and timers.
uint32_t X11WindowSystem::TickCount() { return model_.TickCount(); }
bool X11WindowSystem::RegisterClass(const ws::ClassDesc& desc) {
  return model_.RegisterClass(desc);
}
// Windows live in the model as handles; the host decides how each is shown on X.
Hwnd X11WindowSystem::CreateWindow(const ws::CreateDesc& desc) { return model_.CreateWindow(desc); }
bool X11WindowSystem::DestroyWindow(Hwnd hwnd) { return model_.DestroyWindow(hwnd); }
bool X11WindowSystem::IsWindow(Hwnd hwnd) { return model_.IsWindow(hwnd); }
// The model's default handling for any message a window procedure does not take itself.
std::intptr_t X11WindowSystem::DefWindowProc(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
  return model_.DefWindowProc(hwnd, message, wParam, lParam);
}
int32_t X11WindowSystem::GetWindowLong(Hwnd hwnd, int32_t index) {
  return model_.GetWindowLong(hwnd, index);
}
int32_t X11WindowSystem::SetWindowLong(Hwnd hwnd, int32_t index, int32_t value) {
  return model_.SetWindowLong(hwnd, index, value);
}
// `insertAfter` is pointer-sized so that it can carry either a window handle or one of the special
// placement values.
bool X11WindowSystem::SetWindowPos(Hwnd hwnd, std::intptr_t insertAfter, int32_t x, int32_t y,
                                   int32_t cx, int32_t cy, uint32_t flags) {
  return model_.SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}
// `command` is the show command as on Windows.
bool X11WindowSystem::ShowWindow(Hwnd hwnd, int32_t command) {
  return model_.ShowWindow(hwnd, command);
}
bool X11WindowSystem::MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                                 bool repaint) {
  return model_.MoveWindow(hwnd, x, y, width, height, repaint);
}
Rect X11WindowSystem::GetWindowRect(Hwnd hwnd) { return model_.GetWindowRect(hwnd); }
Rect X11WindowSystem::GetWindowRectInParent(Hwnd hwnd) {
  return model_.GetWindowRectInParent(hwnd);
}
Rect X11WindowSystem::GetClientRect(Hwnd hwnd) { return model_.GetClientRect(hwnd); }
// Returns the parent `child` had before this call.
Hwnd X11WindowSystem::SetParent(Hwnd child, Hwnd parent) { return model_.SetParent(child, parent); }
Hwnd X11WindowSystem::GetParent(Hwnd hwnd) { return model_.GetParent(hwnd); }
bool X11WindowSystem::IsWindowVisible(Hwnd hwnd) { return model_.IsWindowVisible(hwnd); }
bool X11WindowSystem::IsIconic(Hwnd hwnd) { return model_.IsIconic(hwnd); }
bool X11WindowSystem::IsZoomed(Hwnd hwnd) { return model_.IsZoomed(hwnd); }
bool X11WindowSystem::EnableWindow(Hwnd hwnd, bool enable) {
  return model_.EnableWindow(hwnd, enable);
}
bool X11WindowSystem::IsWindowEnabled(Hwnd hwnd) { return model_.IsWindowEnabled(hwnd); }
// Returns the window that had the focus before this call.
Hwnd X11WindowSystem::SetFocus(Hwnd hwnd) { return model_.SetFocus(hwnd); }
Hwnd X11WindowSystem::GetFocus() { return model_.GetFocus(); }
Hwnd X11WindowSystem::GetActiveWindow() { return model_.GetActiveWindow(); }
// The same activation Stacking::FocusChanged asks for when the user gives an overlay the keyboard
// back.
bool X11WindowSystem::SetForegroundWindow(Hwnd hwnd) { return model_.SetForegroundWindow(hwnd); }
void X11WindowSystem::SetDefaultGuiFont(Hwnd hwnd) { model_.SetDefaultGuiFont(hwnd); }
bool X11WindowSystem::SetLayeredWindowAttributes(Hwnd hwnd, uint32_t colorKey, uint8_t alpha,
                                                 uint32_t flags) {
  return model_.SetLayeredWindowAttributes(hwnd, colorKey, alpha, flags);
}
bool X11WindowSystem::SetMenu(Hwnd hwnd, Hmenu menu) { return model_.SetMenu(hwnd, menu); }
Hmenu X11WindowSystem::GetMenu(Hwnd hwnd) { return model_.GetMenu(hwnd); }
// Runs the target's procedure through the model and returns its result, unlike PostMessage, which
// only queues.
std::intptr_t X11WindowSystem::SendMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
  return model_.SendMessage(hwnd, message, wParam, lParam);
}
bool X11WindowSystem::PostMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam) {
  return model_.PostMessage(hwnd, message, wParam, lParam);
}
// Queues the quit message; GetMessage then returns false once it reaches it.
void X11WindowSystem::PostQuitMessage(int32_t exitCode) { model_.PostQuitMessage(exitCode); }
// Waits in the model's queue; the host feeds that queue from X events and the shell.
bool X11WindowSystem::GetMessage(Message& msg) { return model_.GetMessage(msg); }
// With `remove` false the message stays queued for the next GetMessage or PeekMessage.
bool X11WindowSystem::PeekMessage(Message& msg, bool remove) {
  return model_.PeekMessage(msg, remove);
}
void X11WindowSystem::TranslateMessage(const Message& msg) { model_.TranslateMessage(msg); }
std::intptr_t X11WindowSystem::DispatchMessage(const Message& msg) {
  return model_.DispatchMessage(msg);
}
int16_t X11WindowSystem::GetKeyState(int32_t virtualKey) { return model_.GetKeyState(virtualKey); }
uint32_t X11WindowSystem::RegisterWindowMessage(std::string_view name) {
  return model_.RegisterWindowMessage(name);
}
// Timers are the model's; a repeated id on the same window is handled by the model.
bool X11WindowSystem::SetTimer(Hwnd hwnd, std::uintptr_t id, uint32_t milliseconds) {
  return model_.SetTimer(hwnd, id, milliseconds);
}
bool X11WindowSystem::KillTimer(Hwnd hwnd, std::uintptr_t id) { return model_.KillTimer(hwnd, id); }
bool X11WindowSystem::InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase) {
  return model_.InvalidateRect(hwnd, rect, erase);
}
bool X11WindowSystem::UpdateWindow(Hwnd hwnd) { return model_.UpdateWindow(hwnd); }
// Painting goes through the model, and the PaintContext handed out here must come back to
// EndPaint.
ws::PaintContext X11WindowSystem::BeginPaint(Hwnd hwnd) { return model_.BeginPaint(hwnd); }
void X11WindowSystem::EndPaint(const ws::PaintContext& paint) { model_.EndPaint(paint); }
void X11WindowSystem::SetDIBitsToDevice(const ws::PaintContext& paint, int32_t x, int32_t y,
                                        int32_t width, int32_t height, const uint32_t* pixels,
                                        int32_t stride) {
  // `stride` is the source's row length as the caller gives it; `pixels` must hold `height` rows
  // of it.
  model_.SetDIBitsToDevice(paint, x, y, width, height, pixels, stride);
}
void X11WindowSystem::FillRect(const ws::PaintContext& paint, const Rect& rect, uint32_t color) {
  model_.FillRect(paint, rect, color);
}
// The model writes the surface's pixel memory into `*pixels`, which the caller may draw into
// directly until DestroySurface.
Hsurface X11WindowSystem::CreateSurface(int32_t width, int32_t height, uint32_t** pixels) {
  return model_.CreateSurface(width, height, pixels);
}
void X11WindowSystem::DestroySurface(Hsurface surface) { model_.DestroySurface(surface); }
void X11WindowSystem::FillSurface(Hsurface surface, const Rect& rect, uint32_t color) {
  model_.FillSurface(surface, rect, color);
}
void X11WindowSystem::DrawBitmap(Hsurface surface, Hbitmap bitmap, int32_t x, int32_t y) {
  model_.DrawBitmap(surface, bitmap, x, y);
}
void X11WindowSystem::StretchBitmap(Hsurface surface, Hbitmap bitmap, const Rect& dest,
                                    bool halftone) {
  model_.StretchBitmap(surface, bitmap, dest, halftone);
}
// Empty when the model cannot tell the display's depth.
std::optional<int32_t> X11WindowSystem::DisplayBitsPerPixel() {
  return model_.DisplayBitsPerPixel();
}
int32_t X11WindowSystem::GetSystemMetrics(int32_t index) { return model_.GetSystemMetrics(index); }
uint32_t X11WindowSystem::GetSysColor(int32_t index) { return model_.GetSysColor(index); }
// The work area of the monitor nearest `hwnd`, as the model knows the monitors.
Rect X11WindowSystem::WorkAreaNearest(Hwnd hwnd) { return model_.WorkAreaNearest(hwnd); }
Point X11WindowSystem::GetCursorPos() { return model_.GetCursorPos(); }
Hmenu X11WindowSystem::CreateMenu() { return model_.CreateMenu(); }
Hmenu X11WindowSystem::CreatePopupMenu() { return model_.CreatePopupMenu(); }
bool X11WindowSystem::AppendMenu(Hmenu menu, const ws::MenuItem& item) {
  return model_.AppendMenu(menu, item);
}
bool X11WindowSystem::DestroyMenu(Hmenu menu) { return model_.DestroyMenu(menu); }
// The popup menu is the model's; how it appears on the desktop is up to the host and shell.
bool X11WindowSystem::TrackPopupMenu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) {
  return model_.TrackPopupMenu(menu, flags, x, y, owner);
}
Hicon X11WindowSystem::CreateIconFromResourceEx(std::span<const uint8_t> imageBytes, int32_t width,
                                                int32_t height) {
  return model_.CreateIconFromResourceEx(imageBytes, width, height);
}
bool X11WindowSystem::DestroyIcon(Hicon icon) { return model_.DestroyIcon(icon); }
// Tray icons are kept in the model; where a shell started, its Sync shows them as status
// indicators.
bool X11WindowSystem::ShellNotifyIcon(uint32_t operation, const ws::NotifyIconData& data) {
  return model_.ShellNotifyIcon(operation, data);
}
void X11WindowSystem::PlaySoundFromMemory(std::span<const uint8_t> bytes) {
  model_.PlaySoundFromMemory(bytes);
}
// Names are resolved by the model; the address returned is what CallExternalRoutine expects as
// `routine`.
std::uintptr_t X11WindowSystem::ResolveExternalRoutine(std::string_view name) {
  return model_.ResolveExternalRoutine(name);
}
ws::ExternalCallResult X11WindowSystem::CallExternalRoutine(std::uintptr_t routine,
                                                            std::span<const std::intptr_t> args) {
  return model_.CallExternalRoutine(routine, args);
}
void X11WindowSystem::FreeExternalLibraries() { model_.FreeExternalLibraries(); }
// Ends the process through the model, so its own cleanup runs first.
void X11WindowSystem::ExitProcess(uint32_t code) { model_.ExitProcess(code); }

}  // namespace wintrel::x11
