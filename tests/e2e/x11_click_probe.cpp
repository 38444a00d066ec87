// Windows for the end-to-end checks, reporting on standard output what reaches them.
//
//   x11_click_probe RRGGBB
// A window to put beneath the overlay: it covers the screen in the desktop's colour, stays
// at the bottom of the stack (it goes down again whenever another window is shown or
// restacked, as a window manager starting later puts its frames anywhere) and reports
// every button press that reaches it ("press X Y BUTTON", root coordinates), so that a
// test can tell which clicks pass through the overlay.
//
//   x11_click_probe --desktop RRGGBB WxH+X+Y
// The same as a desktop's own window: managed, of the desktop's type (the window manager
// keeps it below every other window, undecorated, out of the taskbar), reporting presses.
// Where a window manager runs it fights none of its stacking, as the first one may.
//
//   x11_click_probe --window RRGGBB WxH+X+Y NAME
// An ordinary window of another program, managed by the window manager (class and name
// NAME): it reports its presses as above, every key pressed in it ("key KEYSYM"), and
// the keyboard's focus coming and going ("focus in", "focus out"), so that a test can
// tell whether typed text arrives where the user left the focus.
//
//   x11_click_probe --locker RRGGBB WxH+X+Y
// An override-redirect window mapped over everything, as a screen locker or a
// notification is: it stays where it is in the stack and reports its presses.
//
//   x11_click_probe --argb WxH+X+Y
// The least a see-through window needs: override-redirect, of a 32-bit TrueColor visual with
// its own colormap, every pixel 0 (transparent, premultiplied) but for an opaque red square
// of 100 x 100 in its middle. Over a desktop, a compositing manager must show the desktop
// around the square; one that shows black there ignores the window's alpha.
//
//   x11_click_probe --query cm|focus|pointer|stack
// Prints and exits: the window owning the compositing manager's selection (0x0 without
// one); the window with the keyboard's focus; the root's child under the pointer and the
// pointer's place ("0xID X Y"); the root's children, bottom first, one a line:
// "0xID viewable|unmapped override|managed".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Geometry(const char* text, int& x, int& y, unsigned& w, unsigned& h) {
  const int got = XParseGeometry(text, &x, &y, &w, &h);
  return (got & WidthValue) && (got & HeightValue) && (got & XValue) && (got & YValue);
}

int Usage() {
  std::fprintf(stderr,
               "usage: x11_click_probe RRGGBB\n"
               "       x11_click_probe --desktop RRGGBB WxH+X+Y\n"
               "       x11_click_probe --window RRGGBB WxH+X+Y NAME\n"
               "       x11_click_probe --locker RRGGBB WxH+X+Y\n"
               "       x11_click_probe --argb WxH+X+Y\n"
               "       x11_click_probe --query cm|focus|pointer|stack\n");
  return 1;
}

int Argb(Display* dpy, int x, int y, unsigned w, unsigned h) {
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  XVisualInfo info{};
  if (!XMatchVisualInfo(dpy, screen, 32, TrueColor, &info)) {
    std::fprintf(stderr, "x11_click_probe: no 32-bit TrueColor visual\n");
    return 1;
  }
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.colormap = XCreateColormap(dpy, root, info.visual, AllocNone);
  a.background_pixel = 0;
  a.border_pixel = 0;
  a.event_mask = ExposureMask | StructureNotifyMask;
  const Window win = XCreateWindow(
      dpy, root, x, y, w, h, 0, 32, InputOutput, info.visual,
      CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &a);
  XStoreName(dpy, win, "argb probe");
  XMapRaised(dpy, win);
  GC gc = XCreateGC(dpy, win, 0, nullptr);
  XSetForeground(dpy, gc, 0xFFFF0000);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) std::printf("ready 0x%lx\n", win), std::fflush(stdout);
    if (e.type == Expose || e.type == MapNotify)
      XFillRectangle(dpy, win, gc, static_cast<int>(w / 2) - 50, static_cast<int>(h / 2) - 50, 100,
                     100);
  }
}

int Query(Display* dpy, const char* what) {
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  if (std::strcmp(what, "cm") == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", screen);
    std::printf("0x%lx\n", XGetSelectionOwner(dpy, XInternAtom(dpy, name, False)));
    return 0;
  }
  if (std::strcmp(what, "focus") == 0) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    std::printf("0x%lx\n", focus);
    return 0;
  }
  if (std::strcmp(what, "pointer") == 0) {
    Window r = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
    std::printf("0x%lx %d %d\n", child, rx, ry);
    return 0;
  }
  if (std::strcmp(what, "stack") == 0) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &children, &n)) return 1;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(dpy, children[i], &attrs)) continue;  // gone meanwhile
      std::printf("0x%lx %s %s\n", children[i],
                  attrs.map_state == IsViewable ? "viewable" : "unmapped",
                  attrs.override_redirect ? "override" : "managed");
    }
    if (children) XFree(children);
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--query") == 0) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const int code = Query(dpy, argv[2]);
    XCloseDisplay(dpy);
    return code;
  }
  if (argc == 3 && std::strcmp(argv[1], "--argb") == 0) {
    int x = 0, y = 0;
    unsigned w = 0, h = 0;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !Geometry(argv[2], x, y, w, h)) return Usage();
    return Argb(dpy, x, y, w, h);
  }
  enum class Mode { kBeneath, kDesktop, kWindow, kLocker } mode = Mode::kBeneath;
  int arg = 1;
  if (argc > 1 && std::strcmp(argv[1], "--window") == 0) mode = Mode::kWindow, arg = 2;
  if (argc > 1 && std::strcmp(argv[1], "--locker") == 0) mode = Mode::kLocker, arg = 2;
  if (argc > 1 && std::strcmp(argv[1], "--desktop") == 0) mode = Mode::kDesktop, arg = 2;
  const bool managed = mode == Mode::kWindow || mode == Mode::kDesktop;
  const int needed = mode == Mode::kBeneath ? 1 : mode == Mode::kWindow ? 3 : 2;
  if (argc - arg < needed) return Usage();
  int x = 0, y = 0;
  unsigned w = 4096, h = 4096;  // larger than the screen: it still covers it after a resize
  if (mode != Mode::kBeneath && !Geometry(argv[arg + 1], x, y, w, h)) return Usage();
  const char* name = mode == Mode::kWindow ? argv[arg + 2] : "clickprobe";

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x11_click_probe: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  XSetWindowAttributes a{};
  a.override_redirect = managed ? False : True;
  a.background_pixel = std::strtoul(argv[arg], nullptr, 16);
  a.event_mask = ButtonPressMask | StructureNotifyMask;
  if (mode == Mode::kWindow) a.event_mask |= KeyPressMask | FocusChangeMask;
  const Window win =
      XCreateWindow(dpy, root, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XClassHint cls{const_cast<char*>(name), const_cast<char*>(name)};
  XSetClassHint(dpy, win, &cls);
  XStoreName(dpy, win, name);
  if (managed) {
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(dpy, win, &hints);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = x;
    size.y = y;
    size.width = static_cast<int>(w);
    size.height = static_cast<int>(h);
    XSetWMNormalHints(dpy, win, &size);
  }
  if (mode == Mode::kDesktop) {
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
  }
  if (mode != Mode::kWindow) {
    // Opaque and as large as the screen, it would be shown past the compositing manager
    // (xfwm4 does so with such override-redirect windows), which then shows nothing else.
    const long never = 2;
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_BYPASS_COMPOSITOR", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
  }
  if (mode == Mode::kBeneath) XSelectInput(dpy, root, SubstructureNotifyMask);
  XMapWindow(dpy, win);
  if (mode == Mode::kBeneath) XLowerWindow(dpy, win);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.xany.window == root) {
      if (e.type == MapNotify || e.type == ConfigureNotify) {
        const Window other = e.type == MapNotify ? e.xmap.window : e.xconfigure.window;
        if (other != win) XLowerWindow(dpy, win);
      }
      continue;
    }
    switch (e.type) {
      case MapNotify: std::printf("ready 0x%lx\n", win); break;
      case ButtonPress:
        std::printf("press %d %d %u\n", e.xbutton.x_root, e.xbutton.y_root, e.xbutton.button);
        break;
      case KeyPress: {
        const char* key = XKeysymToString(XLookupKeysym(&e.xkey, 0));
        std::printf("key %s\n", key ? key : "?");
        break;
      }
      case FocusIn:
      case FocusOut:
        // Only changes between windows: not those of a grab or of the pointer's window.
        if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab ||
            e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior)
          continue;
        std::printf("focus %s\n", e.type == FocusIn ? "in" : "out");
        break;
      default: continue;
    }
    std::fflush(stdout);
  }
}
