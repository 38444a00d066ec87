// The stage's literal paths: the reference the production paths are checked and measured
// against (see sprites/render_path.h). A stage made on the literal paths composes the whole
// bounding box of a paint in one piece and prepares every sprite's picture step by step; the
// production paint is in stage_paint.cpp, the one-go turn and zoom in stage_objects.cpp.
#include <new>
#include <utility>

#include "stage/cartoon_box.h"
#include "stage/image/transforms.h"
#include "stage/render/compositor.h"
#include "stage/stage_call.h"

namespace wintrel::stage {

void CartoonBox::PaintWhole(const ws::PaintContext& paint, const ws::Rect& r) {
  // The whole bounding box of the pending region, in one output.
  const ComposedBlock block = ComposeRegion(r);
  if (block.pixels)
    host_.Roles().paint.SetDIBitsToDevice(paint, r.left, r.top, block.width, block.height,
                                          block.pixels.get(), block.width);
}

ComposedBlock CartoonBox::ComposeRegion(const ws::Rect& r) {
  if (r.Empty()) return {};
  const int32_t W = r.Width(), H = r.Height();
  ComposedBlock block;
  block.pixels.reset(new (std::nothrow)
                         uint32_t[static_cast<std::size_t>(W) * static_cast<std::size_t>(H)]);
  if (!block.pixels) return {};  // that paint is skipped
  block.width = W;
  block.height = H;
  uint32_t* out = block.pixels.get();

  EnsureBackgroundSize();
  ComposeBackground(r, out, false, ws::Rect{});
  // List order: lowest layer first, within a layer the oldest first.
  for (const auto& record : sprites_) {
    const Sprite& s = *record;
    if (!s.visible || !Usable(s.prepared)) continue;
    const ws::Rect sr = SpriteRect(s);
    const ws::Rect part = Intersect(sr, r);
    if (part.Empty()) continue;
    const image::ImageFrame* frame = CurrentFrame(s);
    if (frame == nullptr) continue;
    BlendImage(out, W, H, frame->pixels.data(), s.prepared->width, s.prepared->height,
               part.left - r.left, part.top - r.top, part.left - sr.left, part.top - sr.top,
               part.Width(), part.Height(), s.alpha, frame->colorKey);
  }
  for (std::size_t i = 0, n = static_cast<std::size_t>(W) * H; i < n; ++i) out[i] &= 0x00FFFFFFu;
  return block;
}

void PrepareStepByStep(const Sprite& s, image::SpriteImage& built) {
  // Flipped, turned, zoomed, tinted and lightened, in that order. The production paths
  // also come here for a flipped sprite.
  const bool turn = s.turnType >= 1 && s.turnType <= 3;
  const bool rotate = s.rotateFollow != 0 && s.angle != 0;
  image::SpriteImage flipped;
  bool haveFlipped = false;
  if (turn) {
    haveFlipped = image::CloneImage(*s.base, flipped);
    if (haveFlipped) image::FlipImage(flipped, s.turnType);
  }
  if (rotate) {
    image::RotateImage(haveFlipped ? flipped : *s.base, s.angle, built);
  } else if (haveFlipped) {
    built = std::move(flipped);
  } else {
    image::CloneImage(*s.base, built);
  }
  // Rotation comes before the zoom.
  image::ScaleImage(built, s.zoomX, s.zoomY);
  image::TrendImage(built, s.trendColor, s.trendDepth);
  image::LightImage(built, s.light);
}

}  // namespace wintrel::stage
