// The process of the native Linux build: the program on the user's X display.
#include <cstdio>

#include "app/program.h"
#include "platform/runtime/runtime.h"
#include "platform/x11/x11_window_system.h"

int main() {
  std::string error;
  auto ws = wintrel::x11::X11WindowSystem::Open(error);
  if (!ws) {
    std::fprintf(stderr, "wintrel: %s\n", error.c_str());
    return 1;
  }
  return static_cast<int>(wintrel::runtime::RunProcess(*ws, wintrel::app::WintrelProgram()));
}
