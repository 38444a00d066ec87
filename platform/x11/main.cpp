// The process of the native Linux build: the program on the user's X display. The window
// model (windows, the message queue and its order, timers at the 15.625 ms granularity,
// update regions, child windows, colour keys) is the simulated desktop's, run on the real
// clock by the X11 host, which shows its top-level windows as X windows and feeds it the
// user's input.
#include <cstdio>
#include <string>

#include "app/program.h"
#include "platform/linux/options.h"
#include "platform/runtime/runtime.h"
#include "platform/sim/sim_desktop.h"
#include "platform/x11/x11_host.h"

int main(int argc, char** argv) {
  // --help, --version, --autostart and usage errors end here, before any display is opened.
  constexpr std::string_view kBackends[] = {"x11"};
  const wintrel::cli::Launch launch = wintrel::cli::StartProcess(argc, argv, kBackends);
  if (launch.exitCode) return *launch.exitCode;
  std::string error;
  std::unique_ptr<wintrel::x11::X11Host> host = wintrel::x11::X11Host::Open(error);
  if (!host) {
    std::fprintf(stderr, "wintrel: %s\n", error.c_str());
    return 1;
  }
  wintrel::sim::SimDesktop model(host->ModelConfig());
  host->Attach(model);
  const uint32_t code = wintrel::runtime::RunProcess(model, wintrel::app::WintrelProgram());
  model.SetHost(nullptr);
  return static_cast<int>(code);
}
