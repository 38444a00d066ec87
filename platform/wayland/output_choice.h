// Which output the overlay goes to, and an output's size in logical pixels. The overlay goes
// to the output the compositor calls primary (the first of its output order, where it
// publishes one) or else the first output announced, as on X11; it stays there while that
// output exists, and moves by the same rule when it goes. Plain C++: no window-system
// header.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/buffer_scale.h"

namespace wintrel::wayland {

struct OutputFacts {
  uint32_t id = 0;     // the global's name in the registry: announced in this order
  std::string name;    // the connector's name (wl_output or xdg-output), empty if unknown
  bool ready = false;  // its first description is complete (wl_output.done)
};

// The index in `outputs` of the overlay's output: `current` (an id) while it is there and
// ready; else the first ready output named in `order` (the compositor's output order,
// primary first); else the ready output announced first. Nothing when none is ready.
std::optional<size_t> ChooseOutput(const std::vector<OutputFacts>& outputs,
                                   const std::vector<std::string>& order,
                                   std::optional<uint32_t> current);

// The logical size of an output: the compositor's own (xdg-output) where it gives one, else
// its current mode turned by its transform (90 and 270 degrees swap the sides) and divided
// by its integer scale.
Size LogicalOutputSize(std::optional<Size> xdgLogical, Size mode, int32_t transform, int32_t scale);

}  // namespace wintrel::wayland
