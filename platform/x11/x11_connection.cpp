// The X connection: opening it, the error handlers, atoms and trapped property reads.
#include "platform/x11/x11_connection.h"

#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/x11/x11_desk.h"
#include "platform/x11/x11_shell.h"

namespace wintrel::x11 {
namespace {

// A lost connection cannot be recovered from: say so and end, rather than hang or dump,
// leaving no file of the tray icon's behind (no destructor runs after this).
int OnIoError(Display*) {
  static const char kMessage[] = "wintrel: the connection to the X display was lost\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  Shell::RemoveLeftovers();
  _exit(1);
}

// Errors outside a Trap are reported and ignored, as long as this handler is the process's
// (GTK replaces it with its own when it opens its display, and keeps it: errors of our
// connection are then ignored silently).
int OnError(Display* dpy, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  std::fprintf(stderr, "wintrel: X error: %s (request %d.%d)\n", text, e->request_code,
               e->minor_code);
  return 0;
}

}  // namespace

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

bool Connection::Open(std::string& error) {
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnError);
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    const char* name = std::getenv("DISPLAY");
    error = name && *name ? std::string("cannot open the X display ") + name
                          : std::string("no X display: DISPLAY is not set");
    return false;
  }
  screen = DefaultScreen(dpy);
  root = RootWindow(dpy, screen);
  visual = DefaultVisual(dpy, screen);
  depth = DefaultDepth(dpy, screen);
  return true;
}

bool Connection::ChooseVisuals(std::string& error) {
  if (ImageByteOrder(dpy) != LSBFirst) {
    error = "the X server keeps its pixels' bytes in an order the overlay does not write";
    return false;
  }
  XVisualInfo info{};
  if (XMatchVisualInfo(dpy, screen, 32, TrueColor, &info) && info.red_mask == 0xFF0000 &&
      info.green_mask == 0xFF00 && info.blue_mask == 0xFF)
    argbVisual = info.visual;
  const bool eightBit =
      visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  if (visual->c_class == TrueColor && (depth == 24 || depth == 32) && eightBit) {
    shapedVisual = visual;
    shapedDepth = depth;
    return true;
  }
  // A 16- or 30-bit screen: such servers offer a 32-bit true-colour visual besides (the
  // server converts what it shows).
  if (!argbVisual) {
    error =
        "the X screen offers no 24- or 32-bit true-colour visual, in which alone the overlay "
        "is drawn";
    return false;
  }
  shapedVisual = argbVisual;
  shapedDepth = 32;
  shapedOpaque = true;
  return true;
}

void Connection::Close() {
  if (dpy) XCloseDisplay(dpy);
  dpy = nullptr;
}

Atom Connection::Intern(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  const Atom a = XInternAtom(dpy, name, False);
  atoms_.emplace(name, a);
  return a;
}

std::optional<std::vector<unsigned long>> Connection::Cardinals(Window w, Atom property,
                                                                Atom type) {
  Trap trap(dpy);
  auto values = WindowProperty32(dpy, w, property, type);
  if (trap.Failed()) return std::nullopt;
  return values;
}

void RestoreIoErrorHandler() { XSetIOErrorHandler(OnIoError); }

// A trap puts in a handler of its own (after a sync, so that no earlier request's error
// reaches it) and puts the one before back at its end, whatever handler the process has
// meanwhile (the toolkit's). Errors of other connections (the toolkit's) go on to that one.
// Traps nest: an inner one's error counts for the outer one too.
Trap* Trap::current_ = nullptr;

Trap::Trap(Display* dpy) : dpy_(dpy), outer_(current_) {
  XSync(dpy_, False);
  previous_ = XSetErrorHandler(OnTrapped);
  if (outer_) previous_ = outer_->previous_;
  current_ = this;
}

Trap::~Trap() {
  if (!synced_) XSync(dpy_, False);
  current_ = outer_;
  XSetErrorHandler(outer_ ? OnTrapped : previous_);
  if (outer_) outer_->failed_ |= failed_;
}

bool Trap::Failed() {
  XSync(dpy_, False);
  synced_ = true;
  return failed_;
}

int Trap::OnTrapped(Display* dpy, XErrorEvent* e) {
  if (current_ && dpy == current_->dpy_) {
    current_->failed_ = true;
    return 0;
  }
  return current_ && current_->previous_ ? current_->previous_(dpy, e) : 0;
}

}  // namespace wintrel::x11
