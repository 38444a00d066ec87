// Numbers of the window system's vocabulary: messages, styles, flags and indices.
// They carry the values the real window system uses, so the Win32 back end passes
// them through unchanged and the simulated desktop speaks the same language.
// This header is plain C++: it includes no system header.
#pragma once
#include <cstdint>

namespace wintrel::ws {

// Messages
inline constexpr uint32_t WM_NULL = 0x0000;
// Sent during CreateWindow, after WM_NCCREATE, while the window already exists but before
// CreateWindow returns its handle to the caller.
inline constexpr uint32_t WM_CREATE = 0x0001;
// Sent while the window is being destroyed; WM_NCDESTROY below is the last message the window
// receives.
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
// Not a queued event of its own: a window receives it while it has a pending update region, and
// BeginPaint clears that region.
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
// Posted by PostQuitMessage; it makes GetMessage return false instead of being dispatched to a
// window.
inline constexpr uint32_t WM_QUIT = 0x0012;
// Windows of a class registered with ClassDesc::nullBrush have no background brush, so the default
// handling of this message draws nothing.
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
// wParam names the setting that changed, for example SPI_SETWORKAREA below.
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_STYLECHANGING = 0x007C;
inline constexpr uint32_t WM_STYLECHANGED = 0x007D;
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t WM_NCCREATE = 0x0081;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
// TranslateMessage turns key-down messages into WM_CHAR, which arrives after the key-down that
// caused it.
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
// The SYS variants come while Alt is held (or for F10) and go to the system menu handling by
// default.
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
// Also how a menu item chosen through TrackPopupMenu reaches its owner, with the item id in the
// low word of wParam.
inline constexpr uint32_t WM_COMMAND = 0x0111;
// Compare wParam with the SC_ values after masking off its low four bits (wParam & 0xFFF0), which
// the system uses for itself.
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
// The button messages come in threes per button (down, up, double click): left 0x0201 to 0x0203,
// right 0x0204 to 0x0206, middle 0x0207 to 0x0209.
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
// Delivered only to windows whose class has CS_DBLCLKS; otherwise a second click arrives as
// another button-down.
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
inline constexpr uint32_t WM_EXITMENULOOP = 0x0212;
// WM_USER to 0x7FFF is private to a window class; ws::kUserBusyChangedMessage (0x7F01) lies in
// this range.
inline constexpr uint32_t WM_USER = 0x0400;
// WM_APP to 0xBFFF is free for an application's own messages, as runtime_messages.h uses WM_APP +
// 100 and + 101.
inline constexpr uint32_t WM_APP = 0x8000;

// WM_SETTINGCHANGE: the setting that changed (wParam)
inline constexpr std::uintptr_t SPI_SETWORKAREA = 0x002F;

// WM_ACTIVATE states
inline constexpr uint32_t WA_INACTIVE = 0;
// Carried in the low word of WM_ACTIVATE's wParam; any non-zero state means the window became
// active.
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;

// Mouse message key flags (wParam)
inline constexpr uint32_t MK_LBUTTON = 0x0001;
// These bits are combined in wParam: left button held with Shift gives 0x0001 | 0x0004 = 0x0005.
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// SC_CLOSE for WM_SYSCOMMAND
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_MOVE = 0xF010;

// WM_SIZE kinds
inline constexpr uint32_t SIZE_RESTORED = 0;
// Carried in WM_SIZE's wParam; the new client width and height are in the low and high words of
// lParam.
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;

// Window styles
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is zero, so a style holds it when it has neither WS_POPUP nor WS_CHILD.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
// The two frame bits together: WS_BORDER | WS_DLGFRAME = 0x00800000 | 0x00400000 = 0x00C00000, so
// testing for a caption needs (style & WS_CAPTION) == WS_CAPTION.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
// Same bit as WS_MAXIMIZEBOX; the system reads it as a tab stop on child windows and as a maximize
// box on windows with a caption.
inline constexpr uint32_t WS_TABSTOP = 0x00010000;

// Extended window styles
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;
// A window needs this extended style before SetLayeredWindowAttributes has any effect on it.
inline constexpr uint32_t WS_EX_LAYERED = 0x00080000;

// Class styles
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
// Without this class style the window receives no double-click messages.
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// GetWindowLong / SetWindowLong indices
inline constexpr int32_t GWL_STYLE = -16;
// Negative indices read the style words, not the extra window memory that non-negative indices
// address.
inline constexpr int32_t GWL_EXSTYLE = -20;

// ShowWindow commands
inline constexpr int32_t SW_HIDE = 0;
// ShowWindow commands are plain values, not bits, and must not be combined.
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;

// SetWindowPos
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
// Bits that can be combined; with SWP_NOSIZE | SWP_NOMOVE the position and size arguments are
// ignored.
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr uint32_t SWP_NOOWNERZORDER = 0x0200;
// Flags of WINDOWPOS that the system itself sets on WM_WINDOWPOSCHANGED
inline constexpr uint32_t SWP_NOCLIENTSIZE = 0x0800;
// Set by the system in the WINDOWPOS of WM_WINDOWPOSCHANGED when the client area kept its size or
// place, so a handler can tell a frame-only change.
inline constexpr uint32_t SWP_NOCLIENTMOVE = 0x1000;

// Special insert-after values for SetWindowPos (as handle values)
inline constexpr intptr_t HWND_TOP = 0;
inline constexpr intptr_t HWND_BOTTOM = 1;
// Negative values stand for handles, so HWND_TOPMOST as a handle value is all bits set.
inline constexpr intptr_t HWND_TOPMOST = -1;
inline constexpr intptr_t HWND_NOTOPMOST = -2;

// Virtual keys
inline constexpr int32_t VK_LBUTTON = 0x01;
inline constexpr int32_t VK_RBUTTON = 0x02;
inline constexpr int32_t VK_MBUTTON = 0x04;
inline constexpr int32_t VK_TAB = 0x09;
inline constexpr int32_t VK_RETURN = 0x0D;
// GetKeyState reports these keys with its high bit set while either key of the pair is down.
inline constexpr int32_t VK_SHIFT = 0x10;
inline constexpr int32_t VK_CONTROL = 0x11;
inline constexpr int32_t VK_MENU = 0x12;  // Alt
inline constexpr int32_t VK_ESCAPE = 0x1B;
inline constexpr int32_t VK_F1 = 0x70;
inline constexpr int32_t VK_F4 = 0x73;

// Layered windows
inline constexpr uint32_t LWA_COLORKEY = 0x1;
// Bits that can be combined in SetLayeredWindowAttributes's flags to use both the colour key and
// the alpha value.
inline constexpr uint32_t LWA_ALPHA = 0x2;

// System metrics
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;

// System colours
inline constexpr int32_t COLOR_BTNFACE = 15;

// Menus
inline constexpr uint32_t MF_STRING = 0x0000;
// MF_STRING is zero, the default of MenuItem::flags; the other flags are bits added to it.
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
// Alignment values of zero are the defaults, so left and top alignment need no flag.
inline constexpr uint32_t TPM_LEFTALIGN = 0x0000;
inline constexpr uint32_t TPM_CENTERALIGN = 0x0004;
inline constexpr uint32_t TPM_RIGHTALIGN = 0x0008;
inline constexpr uint32_t TPM_VCENTERALIGN = 0x0010;
inline constexpr uint32_t TPM_BOTTOMALIGN = 0x0020;
inline constexpr uint32_t TPM_RETURNCMD = 0x0100;

// Message boxes
inline constexpr uint32_t MB_OK = 0x0000;
inline constexpr uint32_t MB_ICONERROR = 0x0010;
inline constexpr uint32_t MB_ICONINFORMATION = 0x0040;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
// Button results returned by MessageBox.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;

// Notification area
inline constexpr uint32_t NIM_ADD = 0;
// NIM_ values name the operation and are not bits; NIF_ values below are bits telling which
// NotifyIconData fields are valid.
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;
inline constexpr uint32_t NIF_MESSAGE = 0x1;
inline constexpr uint32_t NIF_ICON = 0x2;
inline constexpr uint32_t NIF_TIP = 0x4;

}  // namespace wintrel::ws
