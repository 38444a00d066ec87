// The back end chosen from the session: Wayland where the compositor offers the layer shell,
// X11 through XWayland where it does not, X11 with only DISPLAY, WINTREL_BACKEND forcing
// either, and a clear reason whenever nothing can run.
#include "platform/linux/backend_choice.h"

#include <gtest/gtest.h>

namespace wintrel::backend {
namespace {

// Going by the cases, the fields are: connected, the connection error text, the layer shell
// version (0 for none), ARGB8888 support, and whether a wl_compositor of version 4 is offered.
const CompositorOffer kLayerShell4{true, "", 4, true, true};
const CompositorOffer kLayerShell3{true, "", 3, true, true};
const CompositorOffer kNoLayerShell{true, "", 0, true, true};
const CompositorOffer kNoArgb{true, "", 4, false, true};
const CompositorOffer kNoConnection{false, "No such file or directory", 0, false, false};
const CompositorOffer kOldCompositor{true, "", 4, true, false};

// Exit code 0 means a back end runs, 1 that nothing can run, and 2 that WINTREL_BACKEND names no
// known back end. xwayland is set only when X11 is chosen inside a Wayland session.
TEST(BackendChoice, TheSessionDecides) {
  struct Case {
    const char* what;
    Session session;
    std::optional<CompositorOffer> offer;
    Backend backend;
    bool xwayland;
    const char* reasonHas;
    int exitCode;
  };
  const std::optional<std::string> none;
  // Traced: "wayland-0" with ":1" and no layer shell gives X11 through XWayland. The same without
  // DISPLAY gives kNone with exit 1. Forcing wayland without the layer shell is an error rather
  // than a fall back to X. Forcing x11 inside Wayland marks xwayland, but not in a plain X
  // session. The offer is nullopt wherever no probe is needed.
  const Case cases[] = {
      {"Wayland with the layer shell (sway)",
       {"wayland-1", ":0", none},
       kLayerShell4,
       Backend::kWayland,
       false,
       "version 4",
       0},
      {"Wayland with layer shell 3 (KWin) and no X",
       {"wayland-0", none, none},
       kLayerShell3,
       Backend::kWayland,
       false,
       "version 3",
       0},
      {"no layer shell (GNOME, weston): X11 through XWayland",
       {"wayland-0", ":1", none},
       kNoLayerShell,
       Backend::kX11,
       true,
       "no layer shell",
       0},
      {"no ARGB8888 buffers: XWayland",
       {"wayland-0", ":1", none},
       kNoArgb,
       Backend::kX11,
       true,
       "ARGB8888",
       0},
      {"the compositor cannot be reached: XWayland",
       {"wayland-9", ":1", none},
       kNoConnection,
       Backend::kX11,
       true,
       "cannot connect",
       0},
      {"no wl_compositor of version 4: XWayland",
       {"wayland-0", ":1", none},
       kOldCompositor,
       Backend::kX11,
       true,
       "wl_compositor of version 4",
       0},
      {"no layer shell and no X",
       {"wayland-0", none, none},
       kNoLayerShell,
       Backend::kNone,
       false,
       "DISPLAY is not set",
       1},
      {"only DISPLAY", {none, ":0", none}, std::nullopt, Backend::kX11, false, "X11 on :0", 0},
      {"an empty WAYLAND_DISPLAY is none",
       {"", ":0", none},
       std::nullopt,
       Backend::kX11,
       false,
       "X11 on :0",
       0},
      {"nothing at all",
       {none, none, none},
       std::nullopt,
       Backend::kNone,
       false,
       "neither WAYLAND_DISPLAY nor DISPLAY",
       1},
      {"forced X11 in a Wayland session",
       {"wayland-1", ":0", "x11"},
       std::nullopt,
       Backend::kX11,
       true,
       "WINTREL_BACKEND",
       0},
      {"forced X11 without X",
       {"wayland-1", none, "x11"},
       std::nullopt,
       Backend::kNone,
       false,
       "DISPLAY is not set",
       1},
      {"forced X11 in an X session",
       {none, ":0", "x11"},
       std::nullopt,
       Backend::kX11,
       false,
       "WINTREL_BACKEND",
       0},
      {"forced Wayland",
       {"wayland-1", ":0", "wayland"},
       kLayerShell4,
       Backend::kWayland,
       false,
       "WINTREL_BACKEND",
       0},
      {"forced Wayland without the layer shell: an error, not XWayland",
       {"wayland-0", ":1", "wayland"},
       kNoLayerShell,
       Backend::kNone,
       false,
       "no layer shell",
       1},
      {"forced Wayland without WAYLAND_DISPLAY",
       {none, ":0", "wayland"},
       std::nullopt,
       Backend::kNone,
       false,
       "WAYLAND_DISPLAY is not set",
       1},
      {"forced Wayland, no connection",
       {"wayland-9", none, "wayland"},
       kNoConnection,
       Backend::kNone,
       false,
       "No such file",
       1},
      {"a back end not understood",
       {"wayland-1", ":0", "directfb"},
       kLayerShell4,
       Backend::kNone,
       false,
       "WINTREL_BACKEND=directfb",
       2},
      {"an empty WINTREL_BACKEND chooses by itself",
       {"wayland-1", ":0", ""},
       kLayerShell4,
       Backend::kWayland,
       false,
       "layer shell",
       0},
  };
  for (const Case& c : cases) {
    const Choice got = Choose(c.session, c.offer);
    EXPECT_EQ(got.backend, c.backend) << c.what;
    EXPECT_EQ(got.xwayland, c.xwayland) << c.what;
    // The reason is checked only for a telling fragment, so its wording around that fragment can
    // change freely.
    EXPECT_NE(got.reason.find(c.reasonHas), std::string::npos) << c.what << ": " << got.reason;
    EXPECT_EQ(got.exitCode, c.exitCode) << c.what;
  }
}

// A probe is needed exactly when WAYLAND_DISPLAY is set and non-empty and WINTREL_BACKEND is
// unset, empty or "wayland". These match the cases above whose offer is nullopt.
TEST(BackendChoice, TheCompositorIsAskedOnlyWhenItsAnswerDecides) {
  const std::optional<std::string> none;
  EXPECT_TRUE(ProbeNeeded({"wayland-1", ":0", none}));
  EXPECT_TRUE(ProbeNeeded({"wayland-1", none, "wayland"}));
  EXPECT_TRUE(ProbeNeeded({"wayland-1", ":0", ""}));
  EXPECT_FALSE(ProbeNeeded({"wayland-1", ":0", "x11"}));
  EXPECT_FALSE(ProbeNeeded({none, ":0", none}));
  EXPECT_FALSE(ProbeNeeded({"", ":0", "wayland"}));
}

}  // namespace
}  // namespace wintrel::backend
