// A stage and its templates made by their unit types as the runtime makes them: child
// controls of a parent window, under the program's window and unit numbers. Header only
// and without the test framework, so that the benchmarks make their scene the same way.
#pragma once
#include <cstdint>
#include <span>

#include "platform/runtime/library_unit.h"
#include "platform/seam/win_constants.h"
#include "stage/cartoon_box.h"
#include "stage/sprites/cartoon_object.h"

namespace wintrel::stage::testing {

inline constexpr uint32_t kWindowId = 0x52010001;
inline constexpr uint32_t kStageUnitId = 0x16010003;
inline constexpr uint32_t kTemplateUnitId = 0x16010002;

// A stage of `width` x `height` at the parent's client origin, as control 3; null when
// its type refuses it.
inline CartoonBox* CreateStageUnit(runtime::UnitHost& host, ws::Hwnd parent,
                                   std::span<const uint8_t> stored, int32_t width, int32_t height,
                                   uint32_t style = ws::WS_VISIBLE, bool designer = false) {
  const runtime::UnitCreateParams p{.stored = stored,
                                    .style = style,
                                    .parent = parent,
                                    .controlId = 3,
                                    .width = width,
                                    .height = height,
                                    .windowId = kWindowId,
                                    .unitId = kStageUnitId,
                                    .designer = designer};
  return AsCartoonBox(CartoonBoxUnitType().CreateUnit(host, p));
}

// Where a 48 x 48 template control stands among its parent's controls.
struct TemplatePlace {
  int32_t controlId = 2;
  uint32_t unitId = kTemplateUnitId;
  int32_t left = 0, top = 0;
};

// A template (window style 0) from its stored block; null when its type refuses it.
inline CartoonObject* CreateTemplateUnit(runtime::UnitHost& host, ws::Hwnd parent,
                                         std::span<const uint8_t> stored,
                                         const TemplatePlace& place = {}) {
  const runtime::UnitCreateParams p{.stored = stored,
                                    .parent = parent,
                                    .controlId = place.controlId,
                                    .left = place.left,
                                    .top = place.top,
                                    .width = 48,
                                    .height = 48,
                                    .windowId = kWindowId,
                                    .unitId = place.unitId};
  return AsCartoonObject(CartoonObjectUnitType().CreateUnit(host, p));
}

}  // namespace wintrel::stage::testing
