/*
 * Picks the overlay's output and turns an output's mode into logical pixels. ChooseOutput tries
 * three rules in turn: keep the current output, follow the compositor's order, or take the lowest
 * registry id. An output counts only when ready.
 */
#include "platform/wayland/output_choice.h"

#include <algorithm>

namespace wintrel::wayland {

std::optional<size_t> ChooseOutput(const std::vector<OutputFacts>& outputs,
                                   const std::vector<std::string>& order,
                                   std::optional<uint32_t> current) {
  if (current)
    for (size_t i = 0; i < outputs.size(); ++i)
      if (outputs[i].id == *current && outputs[i].ready) return i;
  // Names earlier in order win; empty names can never match, so they are skipped.
  for (const std::string& name : order) {
    if (name.empty()) continue;
    for (size_t i = 0; i < outputs.size(); ++i)
      if (outputs[i].ready && outputs[i].name == name) return i;
  }
  std::optional<size_t> first;
  // Registry ids grow in announcement order, so the smallest ready id is the output announced
  // first.
  for (size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].ready && (!first || outputs[i].id < outputs[*first].id)) first = i;
  return first;
}

Size LogicalOutputSize(std::optional<Size> xdgLogical, Size mode, int32_t transform,
                       int32_t scale) {
  if (xdgLogical && xdgLogical->width > 0 && xdgLogical->height > 0) return *xdgLogical;
  // wl_output.transform: 1 and 3 turn by 90 and 270 degrees, 5 and 7 the same flipped.
  const bool turned = transform % 2 == 1;
  Size s = turned ? Size{mode.height, mode.width} : mode;
  const int32_t k = std::max(1, scale);
  return {s.width / k, s.height / k};
}

}  // namespace wintrel::wayland
