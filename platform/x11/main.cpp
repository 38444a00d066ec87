// The process of the native Linux build: the program on the user's X display. The window
// model (windows, the message queue and its order, timers at the 15.625 ms granularity,
// update regions, child windows, colour keys) runs on the real clock, hosted by the X11
// back end, which shows its top-level windows as X windows and feeds it the user's input.
#include "app/program.h"
#include "platform/linux/options.h"
#include "platform/x11/run_x11.h"

int main(int argc, char** argv) {
  // --help, --version, --autostart and usage errors end here, before any display is opened.
  constexpr std::string_view kBackends[] = {"x11"};
  const wintrel::cli::Launch launch = wintrel::cli::StartProcess(argc, argv, kBackends);
  if (launch.exitCode) return *launch.exitCode;
  return wintrel::x11::RunOnX11("wintrel", wintrel::app::WintrelProgram());
}
