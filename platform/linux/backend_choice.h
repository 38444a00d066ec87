// The back end the Linux program runs on, chosen at start from the session it finds:
//   - with WAYLAND_DISPLAY set and a compositor that offers the layer shell (and ARGB8888
//     shared-memory buffers), the Wayland back end;
//   - with WAYLAND_DISPLAY set and no layer shell (GNOME Shell, weston), the X11 back end
//     through XWayland (DISPLAY), the toolkit of its tray forced to X11 too;
//   - with only DISPLAY, the X11 back end.
// WINTREL_BACKEND=wayland or x11 forces one (a session that cannot run it is an error). The
// compositor is asked (ProbeNeeded) only when its answer decides. Plain C++: no
// window-system header.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace wintrel::backend {

enum class Backend { kWayland, kX11, kNone };

struct Session {
  std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> display;         // DISPLAY
  std::optional<std::string> requested;       // WINTREL_BACKEND
};

// What the Wayland compositor offers, from one look at its registry.
struct CompositorOffer {
  bool connected = false;
  std::string error;               // why the connection failed
  uint32_t layerShellVersion = 0;  // zwlr_layer_shell_v1; 0: not offered
  bool argb8888 = false;           // wl_shm offers ARGB8888
  bool compositor = false;         // wl_compositor is there, version 4 or later
};

struct Choice {
  Backend backend = Backend::kNone;
  // The X11 back end on XWayland: the X server does not see the pointer over Wayland
  // windows, so the overlay takes input at its drawn pixels only.
  bool xwayland = false;
  std::string reason;  // kNone: what is wrong, for the user; else why (said with --verbose)
  int exitCode = 0;    // kNone: 2 for a WINTREL_BACKEND not understood, else 1
};

// Whether the compositor's offer decides the choice in this session.
bool ProbeNeeded(const Session& session);

// `offer`: the compositor's answer when ProbeNeeded (ignored otherwise).
Choice Choose(const Session& session, const std::optional<CompositorOffer>& offer);

}  // namespace wintrel::backend
