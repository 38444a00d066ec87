// The X connection as every part of the X11 back end shares it: the display, its screen
// and root window, the default visual, atoms by name, the real clock, and a trap for
// requests that may fail (a window another client destroyed meanwhile, shared memory the
// server cannot reach). Part of the X11 back end; includes Xlib.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wintrel::x11 {

// Microseconds of the monotonic clock.
uint64_t MonotonicUs();

struct Connection {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;  // the screen's default
  int depth = 0;
  // The 32-bit true-colour visual with 8-bit channels (a compositor's mode needs it), or
  // null; and the visual of shaped windows: the screen's own where it is 24-bit true
  // colour, else (16- or 30-bit screens) that 32-bit one, whose pixels then go out opaque.
  Visual* argbVisual = nullptr;
  Visual* shapedVisual = nullptr;
  int shapedDepth = 0;
  bool shapedOpaque = false;

  // Opens the display named by DISPLAY and sets the process's handlers of X errors and of
  // a lost connection; false with the reason in `error`.
  bool Open(std::string& error);
  void Close();
  // Chooses the visuals above; false with the reason when the overlay cannot be drawn in
  // any the screen offers.
  bool ChooseVisuals(std::string& error);
  // The atom of `name`, interned once.
  Atom Intern(const char* name);
  // A format-32 property of a window that may be gone meanwhile (nothing then, or when
  // it is absent or of another type).
  std::optional<std::vector<unsigned long>> Cardinals(Window w, Atom property, Atom type);

 private:
  std::map<std::string, Atom> atoms_;
};

// The process's handler of a lost connection again (a toolkit that opens its own display
// sets its own; there is one per process).
void RestoreIoErrorHandler();

// Errors of the requests made on `dpy` while a Trap is alive are recorded instead of
// reported, whatever error handler the process has (a toolkit's).
class Trap {
 public:
  explicit Trap(Display* dpy);
  ~Trap();
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;
  // Whether a request since the trap was set failed.
  bool Failed();

 private:
  static int OnTrapped(Display* dpy, XErrorEvent* e);
  static Trap* current_;
  Display* dpy_;
  Trap* outer_;
  XErrorHandler previous_ = nullptr;  // the process's handler before the outermost trap
  bool failed_ = false;
  bool synced_ = false;
};

}  // namespace wintrel::x11
