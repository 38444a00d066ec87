// The spawner: one snowflake every tick of the spawn timer.
#include "app/handlers.h"
#include "app/ids.h"
#include "assets/assets.h"
#include "stage/cartoon_box.h"
#include "stage/sprites/cartoon_object.h"

namespace wintrel::app {

namespace {

constexpr int32_t kSlots = 100;
constexpr int32_t kLifetime = 10000;  // ms

}  // namespace

int32_t OnSpawnTimer(runtime::Runtime& rt, std::span<const int32_t>) {
  using runtime::PropertyValue;
  // Each tick first restyles the one shared template with a random picture (1..8) and zoom
  // (50..80). CreateObject below makes the new flake from that template, so these writes must come
  // before it.
  const int32_t picture = rt.RandomNumber(1, 8);
  rt.WriteUnitProperty(kWindowId, kFlakeTemplate, kPropPicture,
                       PropertyValue::Bytes(assets::Flake(picture)));
  rt.WriteUnitProperty(kWindowId, kFlakeTemplate, kPropZoom,
                       PropertyValue::Int(rt.RandomNumber(50, 80)));
  // Cycles through 1..100: 0 gives 1, 99 gives 100, and 100 gives 100 % 100 + 1 = 1. The
  // hundred-and-first flake therefore overwrites slot 1's id.
  FlakeCursor = FlakeCursor % kSlots + 1;
  const int32_t x = rt.RandomNumber(1, rt.ScreenWidth());

  stage::CartoonBox* box = stage::AsCartoonBox(rt.FindLibraryUnit(kWindowId, kStage));
  stage::CartoonObject* templ =
      stage::AsCartoonObject(rt.FindLibraryUnit(kWindowId, kFlakeTemplate));
  if (box == nullptr) return 0;  // the stage is gone with its window

  // Every use looks the slot up again rather than keeping the pointer, and the handler returns
  // quietly if a lookup fails.
  int32_t* slot = rt.ArrayElement(FlakeSlots, FlakeCursor);
  if (slot == nullptr) return 0;
  *slot = box->CreateObject(templ, x, 0);

  const int32_t step = rt.RandomNumber(1, 3);
  const int32_t height = rt.ScreenHeight();
  if ((slot = rt.ArrayElement(FlakeSlots, FlakeCursor)) == nullptr) return 0;
  box->AutoMove(*slot, step, 1, height, 0, false, 0, true);

  // The angle is picked in two stages, a band first and then a value inside it. So 100..150 (51
  // values) and 201..260 (60 values) each get a third of the flakes, the same as 151..200.
  const int32_t band = rt.RandomNumber(1, 3);
  int32_t angle;
  if (band == 1)
    angle = rt.RandomNumber(100, 150);
  else if (band == 2)
    angle = rt.RandomNumber(151, 200);
  else
    angle = rt.RandomNumber(201, 260);
  if ((slot = rt.ArrayElement(FlakeSlots, FlakeCursor)) == nullptr) return 0;
  box->SetObjectAngle(*slot, angle);

  if ((slot = rt.ArrayElement(FlakeSlots, FlakeCursor)) == nullptr) return 0;
  box->SetObjectLifetime(*slot, kLifetime);
  return 0;
}

}  // namespace wintrel::app
