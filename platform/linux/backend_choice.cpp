/*
 * Picks the Wayland or the X11 back end from the session's displays, a requested back end and the
 * probed compositor offer. ProbeNeeded tells the caller whether it has to probe the compositor
 * before calling Choose. Choose follows an explicit request first; with none, it takes Wayland
 * when the compositor is fit, then X11 through DISPLAY. A failed choice carries a reason and exit
 * code 2 for a bad request value, 1 otherwise.
 */
#include "platform/linux/backend_choice.h"

namespace wintrel::backend {
namespace {

// Unset and empty values count the same.
bool Set(const std::optional<std::string>& v) { return v && !v->empty(); }

// Why the compositor cannot take the Wayland back end; empty when it can.
std::string Unfit(const Session& s, const std::optional<CompositorOffer>& offer) {
  // Dereferences waylandDisplay, so callers pass only sessions where it is set. The first thing
  // missing, in the order connection, compositor, layer shell and ARGB8888 buffers, becomes the
  // reason.
  const std::string at = "the Wayland compositor at " + *s.waylandDisplay;
  if (!offer || !offer->connected)
    return "cannot connect to " + at +
           (offer && !offer->error.empty() ? " (" + offer->error + ")" : "");
  if (!offer->compositor) return at + " offers no wl_compositor of version 4";
  if (offer->layerShellVersion == 0)
    return at + " offers no layer shell (zwlr_layer_shell_v1), which the overlay needs";
  if (!offer->argb8888) return at + " offers no ARGB8888 shared-memory buffers";
  return {};
}

Choice Fail(std::string why, int code = 1) {
  Choice c;
  c.reason = std::move(why);
  c.exitCode = code;
  return c;
}

Choice X11(const Session& s, std::string why) {
  Choice c;
  c.backend = Backend::kX11;
  // X11 counts as XWayland whenever a Wayland display is set as well.
  c.xwayland = Set(s.waylandDisplay);
  c.reason = std::move(why);
  return c;
}

}  // namespace

bool ProbeNeeded(const Session& s) {
  if (!Set(s.waylandDisplay)) return false;
  // A request for x11 skips the probe; no request, or a request for wayland, needs it.
  return !Set(s.requested) || *s.requested == "wayland";
}

Choice Choose(const Session& s, const std::optional<CompositorOffer>& offer) {
  const std::string requested = Set(s.requested) ? *s.requested : "";
  if (!requested.empty() && requested != "wayland" && requested != "x11")
    return Fail("WINTREL_BACKEND=" + requested + " is not a back end: wayland or x11", 2);
  const bool wayland = Set(s.waylandDisplay), x = Set(s.display);

  if (requested == "x11") {
    if (!x) return Fail("WINTREL_BACKEND=x11, but DISPLAY is not set: no X display to run on");
    return X11(s, "X11 on " + *s.display + " (asked for by WINTREL_BACKEND)" +
                      (wayland ? ", through XWayland" : ""));
  }
  if (requested == "wayland") {
    if (!wayland) return Fail("WINTREL_BACKEND=wayland, but WAYLAND_DISPLAY is not set");
    if (const std::string why = Unfit(s, offer); !why.empty()) return Fail(why);
    Choice c;
    c.backend = Backend::kWayland;
    c.reason = "Wayland on " + *s.waylandDisplay + " (asked for by WINTREL_BACKEND)";
    return c;
  }
  if (wayland) {
    const std::string why = Unfit(s, offer);
    if (why.empty()) {
      Choice c;
      c.backend = Backend::kWayland;
      // offer is present here, since Unfit returns empty only for a connected offer.
      c.reason = "Wayland on " + *s.waylandDisplay + ", its compositor offers the layer shell (" +
                 "version " + std::to_string(offer->layerShellVersion) + ")";
      return c;
    }
    // An unfit compositor falls back to X11 through XWayland only when DISPLAY is set.
    if (!x) return Fail(why + ", and DISPLAY is not set: no XWayland to run on instead");
    return X11(s, "X11 through XWayland on " + *s.display + ": " + why);
  }
  if (x) return X11(s, "X11 on " + *s.display + " (WAYLAND_DISPLAY is not set)");
  return Fail("no display to run on: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

}  // namespace wintrel::backend
