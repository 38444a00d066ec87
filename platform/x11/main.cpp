// The process of the native Linux build: the program on the user's X display. The window
// model (windows, the message queue and its order, timers at the 15.625 ms granularity,
// update regions, child windows, colour keys) runs on the real clock, hosted by the X11
// back end, which shows its top-level windows as X windows and feeds it the user's input.
#include <cstdio>
#include <string>

#include "app/program.h"
#include "platform/runtime/runtime.h"
#include "platform/window_model/window_model.h"
#include "platform/x11/x11_host.h"

int main() {
  std::string error;
  std::unique_ptr<wintrel::x11::X11Host> host = wintrel::x11::X11Host::Open(error);
  if (!host) {
    std::fprintf(stderr, "wintrel: %s\n", error.c_str());
    return 1;
  }
  wintrel::model::WindowModel model(host->ModelConfig(), *host);
  host->Attach(model);
  return static_cast<int>(wintrel::runtime::RunProcess(model, wintrel::app::WintrelProgram()));
}
