// The process of the native Linux build: the program on the user's desktop. The command
// line is read first (options.h: --help, --version, --autostart and usage errors end here,
// before any display is opened). The window model (windows, the message queue and its
// order, timers at the 15.625 ms granularity, update regions, child windows, colour keys)
// then runs on the real clock, hosted by the back end the session calls for
// (backend_choice.h): the Wayland back end on a compositor with the layer shell, else the
// X11 back end (through XWayland in a Wayland session). Each shows the model's top-level
// windows and feeds it the user's input.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/program.h"
#include "platform/linux/backend_choice.h"
#include "platform/linux/options.h"
#include "platform/x11/run_x11.h"
#if WINTREL_WAYLAND
#include "platform/wayland/run_wayland.h"
#endif

namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

#if WINTREL_WAYLAND
constexpr std::string_view kBackends[] = {"x11", "wayland"};
#else
constexpr std::string_view kBackends[] = {"x11"};
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace wintrel;
  // The stage's pixels are made anew whenever the screen or the work area changes (a panel
  // starting or ending): blocks of a whole screen, the old ones freed. The C library would
  // raise its mmap threshold past such a block once one is freed, and from then on keep
  // the freed blocks in its heap: the resident memory stayed a screen or two higher after
  // each change. A threshold set here stays put, so that large blocks always go back to the
  // system when freed (only a few are made, at such changes; the paint keeps its own).
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  const cli::Launch launch = cli::StartProcess(argc, argv, kBackends);
  if (launch.exitCode) return *launch.exitCode;

  // WINTREL_BACKEND is one this build has (StartProcess saw to it) or unset.
  const backend::Session session{Env("WAYLAND_DISPLAY"), Env("DISPLAY"), Env("WINTREL_BACKEND")};
  std::optional<backend::CompositorOffer> offer;
#if WINTREL_WAYLAND
  std::unique_ptr<wayland::WaylandHost> wl;
  if (backend::ProbeNeeded(session)) {
    wl = wayland::WaylandHost::Connect();
    offer = wl->Offer();
  }
#else
  if (backend::ProbeNeeded(session))
    offer = backend::CompositorOffer{false, "this build has no Wayland back end"};
#endif
  const backend::Choice choice = backend::Choose(session, offer);
  if (choice.backend == backend::Backend::kNone) {
    std::fprintf(stderr, "wintrel: %s\n", choice.reason.c_str());
    return choice.exitCode;
  }
  if (launch.options.verbose)
    std::fprintf(stderr, "wintrel: back end: %s\n", choice.reason.c_str());
#if WINTREL_WAYLAND
  if (choice.backend == backend::Backend::kWayland)
    return wayland::RunOnWayland("wintrel", std::move(wl), app::WintrelProgram());
  wl.reset();
#endif
  // The tray's toolkit on the same X display, not on the Wayland compositor.
  setenv("GDK_BACKEND", "x11", 1);
  return x11::RunOnX11("wintrel", app::WintrelProgram(), nullptr, choice.xwayland);
}
