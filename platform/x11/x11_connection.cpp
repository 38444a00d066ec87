// The X connection: opening it, the error handlers, atoms and trapped property reads.
#include "platform/x11/x11_connection.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/x11/x11_desk.h"

namespace wintrel::x11 {
namespace {

// A lost connection cannot be recovered from: say so and end, rather than hang or dump.
int OnIoError(Display*) {
  static const char kMessage[] = "wintrel: the connection to the X display was lost\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1);
}

// Errors of requests that may fail are recorded while a Trap is alive; any other error is
// reported and ignored.
int gTrapDepth = 0;
bool gTrapped = false;
int OnError(Display* dpy, XErrorEvent* e) {
  if (gTrapDepth > 0) {
    gTrapped = true;
    return 0;
  }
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

Trap::Trap(Display* dpy) : dpy_(dpy) {
  XSync(dpy_, False);
  ++gTrapDepth;
  gTrapped = false;
}

Trap::~Trap() { --gTrapDepth; }

bool Trap::Failed() {
  XSync(dpy_, False);
  return gTrapped;
}

}  // namespace wintrel::x11
