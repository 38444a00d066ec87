// When the snow steps aside on Wayland: tables of desktops as the compositor describes them,
// each with the answer a user expects.
#include "platform/wayland/busy_rule.h"

#include <gtest/gtest.h>

namespace wintrel::wayland {
namespace {

constexpr uint32_t kOverlay = 31, kOther = 32;

ToplevelState Window(bool activated, bool fullScreen, std::vector<uint32_t> outputs,
                     bool minimized = false) {
  return {activated, fullScreen, minimized, std::move(outputs)};
}

TEST(WaylandBusy, AnActiveFullScreenWindowOnTheOverlaysOutput) {
  struct Case {
    const char* what;
    std::vector<ToplevelState> toplevels;
    std::optional<uint32_t> overlay;
    Busy busy;
  } const cases[] = {
      {"no windows", {}, kOverlay, Busy::kNo},
      {"an ordinary active window", {Window(true, false, {kOverlay})}, kOverlay, Busy::kNo},
      {"active and full screen there",
       {Window(true, true, {kOverlay})},
       kOverlay,
       Busy::kFullScreen},
      {"full screen there but another window is active",
       {Window(false, true, {kOverlay}), Window(true, false, {kOverlay})},
       kOverlay,
       Busy::kNo},
      {"active and full screen on the other output",
       {Window(true, true, {kOther})},
       kOverlay,
       Busy::kNo},
      {"full screen across both outputs",
       {Window(true, true, {kOther, kOverlay})},
       kOverlay,
       Busy::kFullScreen},
      {"active, full screen, on no output yet", {Window(true, true, {})}, kOverlay, Busy::kNo},
      {"active and full screen but minimized",
       {Window(true, true, {kOverlay}, true)},
       kOverlay,
       Busy::kNo},
      {"the active one found after others",
       {Window(false, false, {kOverlay}), Window(false, true, {kOther}),
        Window(true, true, {kOverlay})},
       kOverlay,
       Busy::kFullScreen},
      {"the overlay on no output", {Window(true, true, {kOverlay})}, std::nullopt, Busy::kNo},
  };
  for (const Case& c : cases) {
    BusyFacts f;
    f.toplevels = c.toplevels;
    f.overlayOutput = c.overlay;
    EXPECT_EQ(UserBusy(f), c.busy) << c.what;
  }
}

// The compositor answers a frame only while it shows the surface; the answer may be in the
// connection unread (the program was held, or busy): only a read after the time has passed
// says it did not come.
TEST(WaylandBusy, AFrameUnansweredWhileTheConnectionWasRead) {
  constexpr uint64_t t0 = 5000000;
  struct Case {
    const char* what;
    std::optional<uint64_t> awaited;
    uint64_t read;
    Busy busy;
    std::optional<uint64_t> next;
  } const cases[] = {
      {"no frame waits", std::nullopt, t0 + 9000000, Busy::kNo, std::nullopt},
      {"a frame just sent", t0, t0, Busy::kNo, t0 + kUnshownAfterUs},
      {"waited almost long enough", t0, t0 + kUnshownAfterUs - 1, Busy::kNo, t0 + kUnshownAfterUs},
      {"waited long enough, read after", t0, t0 + kUnshownAfterUs, Busy::kUnshown, std::nullopt},
      {"long ago, but the connection not read since (held process)", t0, t0 - 1, Busy::kNo,
       t0 + kUnshownAfterUs},
  };
  for (const Case& c : cases) {
    BusyFacts f;
    f.overlayOutput = kOverlay;
    f.frameAwaitedSinceUs = c.awaited;
    f.connectionReadUs = c.read;
    EXPECT_EQ(UserBusy(f), c.busy) << c.what;
    EXPECT_EQ(NextBusyLookUs(f), c.next) << c.what;
  }
  // A full screen window wins over an unanswered frame: the overlay goes either way, and it
  // is the surface's going that ends the question of its frames.
  BusyFacts both;
  both.overlayOutput = kOverlay;
  both.toplevels = {Window(true, true, {kOverlay})};
  both.frameAwaitedSinceUs = t0;
  both.connectionReadUs = t0 + 3 * kUnshownAfterUs;
  EXPECT_EQ(UserBusy(both), Busy::kFullScreen);
}

}  // namespace
}  // namespace wintrel::wayland
