// A window for the end-to-end checks to put beneath the overlay: it covers the screen in
// the desktop's colour, stays at the bottom of the stack (it goes down again whenever
// another window is shown or restacked, as a window manager starting later puts its
// frames anywhere) and reports on standard output
// every button press that reaches it ("press X Y BUTTON", root coordinates), so that a
// test can tell which clicks pass through the overlay.
//   usage: x11_click_probe RRGGBB
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy || argc < 2) {
    std::fprintf(stderr, "x11_click_probe: %s\n",
                 dpy ? "usage: x11_click_probe RRGGBB" : "no display");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  XSetWindowAttributes a{};
  a.override_redirect = True;  // the same with or without a window manager
  a.background_pixel = std::strtoul(argv[1], nullptr, 16);
  a.event_mask = ButtonPressMask | StructureNotifyMask;
  // Larger than the screen, so that it still covers it after the screen grows.
  const Window w =
      XCreateWindow(dpy, root, 0, 0, 4096, 4096, 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XClassHint cls{const_cast<char*>("clickprobe"), const_cast<char*>("ClickProbe")};
  XSetClassHint(dpy, w, &cls);
  XStoreName(dpy, w, "click probe");
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XMapWindow(dpy, w);
  XLowerWindow(dpy, w);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if ((e.type == MapNotify || e.type == ConfigureNotify) && e.xany.window == root) {
      const Window other = e.type == MapNotify ? e.xmap.window : e.xconfigure.window;
      if (other != w) XLowerWindow(dpy, w);
      continue;
    }
    if (e.type == MapNotify) {
      std::printf("ready 0x%lx\n", w);
    } else if (e.type == ButtonPress) {
      std::printf("press %d %d %u\n", e.xbutton.x_root, e.xbutton.y_root, e.xbutton.button);
    }
    std::fflush(stdout);
  }
}
