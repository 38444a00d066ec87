/*
 * Builds and drives the benchmarks' scene: a hidden or shown popup parent on the simulated
 * desktop, holding a stage and a snowflake template made from the program's own stored blocks. A
 * seeded draw sequence repeats the spawner's random choices without the runtime, so both render
 * paths see the same flakes.
 */
#include "bench/scene.h"

#include <cstdlib>

#include "app/window_definition.h"
#include "assets/assets.h"
#include "stage/sprites/template_settings.h"
#include "tests/support/stage_units.h"

namespace wintrel::bench {

int32_t Draws::Between(int32_t lo, int32_t hi) {
  // A linear congruential step; bits 16..30 give 0..32767. Example: with lo 1, hi 3 and r 7, the
  // result is 1 + 7 % 3 = 2.
  state_ = state_ * 214013u + 2531011u;
  const int32_t r = static_cast<int32_t>((state_ >> 16) & 0x7FFF);
  return lo + r % (hi - lo + 1);
}

FlakeDraw Draws::Next() {
  FlakeDraw d;
  // Draws follow the spawner's order (picture, zoom, x, step, band, angle), so one seed gives the
  // same sequence of choices.
  d.picture = Between(1, assets::kFlakeCount);
  d.zoom = Between(50, 80);
  d.x = Between(1, width_);
  d.step = Between(1, 3);
  const int32_t band = Between(1, 3);
  d.angle = band == 1 ? Between(100, 150) : band == 2 ? Between(151, 200) : Between(201, 260);
  return d;
}

Scene::Scene(int32_t width, int32_t height, bool shown) {
  // Reset here and in the destructor, so a scene never inherits the forced-repaint tick of an
  // earlier one.
  stage::ResetForcedRepaintTick();
  parent = desk.CreateHostWindow("BenchParent",
                                 ws::WS_POPUP | ws::WS_CLIPCHILDREN | (shown ? ws::WS_VISIBLE : 0),
                                 ws::Rect{0, 0, width, height});

  const std::vector<uint8_t> stageBlock = app::StageBlock();
  stage = stage::testing::CreateStageUnit(host, parent, stageBlock, width, height);

  const std::vector<uint8_t> templateBlock = app::FlakeTemplateBlock();
  flake =
      stage::testing::CreateTemplateUnit(host, parent, templateBlock, {.left = 224, .top = 144});
  // The benchmarks cannot run without both units, so a failed creation ends the process.
  if (stage == nullptr || flake == nullptr) std::abort();
  if (shown) desk.UpdateWindow(stage->Window());
}

Scene::~Scene() {
  if (parent != 0 && desk.IsWindow(parent)) desk.DestroyWindow(parent);
  stage::ResetForcedRepaintTick();
}

stage::ObjectId Scene::Spawn(const FlakeDraw& d) {
  // The template is restyled before CreateObject, as in the spawner, because the new object takes
  // its picture and zoom from it.
  flake->PropertyChanged(stage::kTplPicture,
                         runtime::PropertyValue::Bytes(assets::Flake(d.picture)));
  flake->PropertyChanged(stage::kTplZoom, runtime::PropertyValue::Int(d.zoom));
  const stage::ObjectId id = stage->CreateObject(flake, d.x, 0);
  stage->SetObjectAngle(id, d.angle);
  return id;
}

stage::ObjectId Scene::SpawnMoving(const FlakeDraw& d, int32_t y) {
  const stage::ObjectId id = Spawn(d);
  // If the id is not found, the flake stays at (x, 0) but is still set moving.
  if (stage::Sprite* s = stage->FindObject(id)) stage->MoveObjectTo(*s, s->x, y);
  stage->AutoMove(id, d.step, 1, 1 << 20);
  return id;
}

}  // namespace wintrel::bench
