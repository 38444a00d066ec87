// When the snow steps aside on a Wayland desktop, from what the compositor tells an
// ordinary client: the other programs' toplevel windows (their states and the outputs they
// are on, where the compositor lists them) and whether it still shows the overlay at all
// (it answers a frame asked for only while the surface is shown: not on an output that is
// off, nor behind a lock screen that hides everything else). Plain C++: no window-system
// header.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace wintrel::wayland {

// A toplevel window of another program, as its last complete description said.
struct ToplevelState {
  bool activated = false;
  bool fullScreen = false;
  bool minimized = false;
  std::vector<uint32_t> outputs;  // the outputs (registry names) it is visible on
};

struct BusyFacts {
  std::vector<ToplevelState> toplevels;
  std::optional<uint32_t> overlayOutput;  // the output the overlay is (or would be) on
  // Since when (monotonic µs) the overlay's last frame has waited for the compositor's
  // answer; nothing while no frame waits.
  std::optional<uint64_t> frameAwaitedSinceUs;
  // When the connection was last read (or found empty) with every event dispatched: a
  // frame's answer sent before then has been seen.
  uint64_t connectionReadUs = 0;
};

enum class Busy {
  kNo,
  kFullScreen,  // an active window full screen on the overlay's output: the overlay goes
  kUnshown,     // the compositor shows the overlay no more (display off, locked)
};

// A frame unanswered this long, the connection read meanwhile, means the overlay is not shown.
inline constexpr uint64_t kUnshownAfterUs = 2000000;

// Busy while an activated, unminimized toplevel is full screen on the overlay's output, or
// while the overlay's frame has waited kUnshownAfterUs (and the connection was read after
// that) without an answer. A full screen counts first: it makes the overlay go, which
// answers the question of its frames.
Busy UserBusy(const BusyFacts& facts);

// When (monotonic µs) the question is due to be asked again without an event: when the
// frame waiting now would have waited too long. Nothing while no frame waits or it is past.
std::optional<uint64_t> NextBusyLookUs(const BusyFacts& facts);

}  // namespace wintrel::wayland
