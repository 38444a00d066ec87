// A library to preload into a program for the end-to-end checks of displays without some
// extension: the X extensions named in WINTREL_TEST_HIDE_EXTENSIONS (comma-separated, such
// as SHAPE) are reported absent to the process, as a server without them reports them.
// Xvfb cannot be started without SHAPE; this is how the program meets such a display.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Hidden(const char* name) {
  const char* list = std::getenv("WINTREL_TEST_HIDE_EXTENSIONS");
  if (!list || !name) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; *p;) {
    const char* end = std::strchr(p, ',');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == n && std::strncmp(p, name, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

}  // namespace

extern "C" Bool XQueryExtension(Display* dpy, const char* name, int* opcode, int* event,
                                int* error) {
  using Real = Bool (*)(Display*, const char*, int*, int*, int*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XQueryExtension"));
  if (Hidden(name)) {
    *opcode = *event = *error = 0;
    return False;
  }
  return real(dpy, name, opcode, event, error);
}

extern "C" XExtCodes* XInitExtension(Display* dpy, const char* name) {
  using Real = XExtCodes* (*)(Display*, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XInitExtension"));
  if (Hidden(name)) return nullptr;
  return real(dpy, name);
}
