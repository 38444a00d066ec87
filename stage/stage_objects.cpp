// The stage's sprites: creation from a template, lookup, destruction, the prepared
// picture, repaint marking and the events to the host.
#include <algorithm>

#include "stage/cartoon_box.h"
#include "stage/image/transforms.h"
#include "stage/image/turn_zoom.h"
#include "stage/sprites/cartoon_object.h"
#include "stage/stage_call.h"

namespace wintrel::stage {

// Keeps the stage's sprites in one list ordered by layer, each sprite holding pooled items (base
// and prepared images, caption font, sounds) that go back to the pool when it is destroyed.
// Creation fills a sprite from an optional template, builds its prepared picture, inserts it by
// layer, marks its rectangle for repaint and plays the template's create sound. Lookup is a linear
// search by id, with the list's size standing for not found, and ids at or below zero are never
// found. Destruction raises the will-destroy event to the host first and looks the sprite up again
// afterwards, because the handler can change the list or remove the stage.
std::size_t CartoonBox::IndexOf(ObjectId id) const {
  if (id <= 0) return sprites_.size();
  for (std::size_t i = 0; i < sprites_.size(); ++i)
    if (sprites_[i]->id == id) return i;
  return sprites_.size();
}

Sprite* CartoonBox::FindObject(ObjectId id) {
  const std::size_t i = IndexOf(id);
  return i < sprites_.size() ? sprites_[i].get() : nullptr;
}

void CartoonBox::PlaySound(const ByteBlock* sound) {
  if (sound != nullptr && !sound->empty()) host_.PlaySound(*sound);
}

int32_t CartoonBox::RaiseEvent(int32_t event, std::span<const int32_t> args, ObjectId about,
                               bool* answer) {
  StageCall call(*this);
  // The answer is true unless the host handled the event, in which case it is the handler's
  // result.
  if (answer != nullptr) *answer = true;
  if (StageGone()) return kStatusStageGone;
  const runtime::EventOutcome outcome = host_.RaiseUnitEvent(windowId_, unitId_, event, args);
  if (answer != nullptr) *answer = outcome.handled ? outcome.result : true;
  // Checked again after the host call, since the handler may have torn the stage down.
  if (StageGone()) return kStatusStageGone;
  // A positive `about` id that the handler removed turns the outcome into kStatusSpriteGone.
  if (about > 0 && IndexOf(about) == sprites_.size()) return kStatusSpriteGone;
  return kStatusGoOn;
}

void CartoonBox::InvalidateSprite(const Sprite& sprite) {
  // Hidden sprites, sprites without a usable prepared image and a stage without a window mark
  // nothing.
  if (!sprite.visible || !Usable(sprite.prepared) || hwnd_ == 0) return;
  const ws::Rect r = SpriteRect(sprite);
  host_.Roles().paint.InvalidateRect(hwnd_, &r, true);
}

void CartoonBox::PrepareImage(Sprite& s) {
  // The old prepared image and paint cache go first, so a sprite whose base is unusable ends with
  // no prepared image at all.
  pool_.Release(s.prepared);
  s.prepared = nullptr;
  s.paintCache.reset();
  if (!Usable(s.base)) return;
  const bool turn = s.turnType >= 1 && s.turnType <= 3;
  const bool rotate = s.rotateFollow != 0 && s.angle != 0;
  if (!rotate && s.trendDepth <= 0 && s.light == 0 && s.zoomX == 1000 && s.zoomY == 1000 && !turn) {
    // Nothing changes the picture: share the base image itself.
    s.prepared = pool_.AcquireImage(s.base);
    return;
  }
  auto built = std::make_unique<image::SpriteImage>();
  // Turn types 1 to 3, and any change on the literal path, go through PrepareStepByStep instead.
  if (!turn && !IsLiteral(path_)) {
    // The turn and the zoom in one go, at the zoomed size.
    image::RotateScaleImage(*s.base, rotate ? s.angle : 0, s.zoomX, s.zoomY, *built);
    image::TrendImage(*built, s.trendColor, s.trendDepth);
    image::LightImage(*built, s.light);
    s.prepared = pool_.AdoptImage(std::move(built));
    return;
  }
  PrepareStepByStep(s, *built);
  s.prepared = pool_.AdoptImage(std::move(built));
}

ObjectId CartoonBox::CreateObject(const CartoonObject* templ, int32_t x, int32_t y, bool visible,
                                  const std::string& tag) {
  StageCall call(*this);
  auto record = std::make_unique<Sprite>();
  Sprite& s = *record;
  s.id = nextId_;
  // The counter is advanced as unsigned, so passing the largest id wraps rather than overflowing a
  // signed value.
  nextId_ = static_cast<ObjectId>(static_cast<uint32_t>(nextId_) + 1u);
  s.visible = visible ? 1 : 0;
  s.x = x;
  s.y = y;
  if (templ != nullptr) {
    const TemplateSettings& t = templ->Settings();
    s.type = t.type;
    s.caption = t.text;
    // A font of any other byte count is dropped and the caption gets no font.
    s.captionFont = t.font.size() == static_cast<std::size_t>(kCaptionFontSize)
                        ? pool_.AcquireBytes(t.font)
                        : nullptr;
    s.captionColor = t.textColor;
    s.frame = 0;
    s.frameStart = 0;
    // The literal path copies the template's image into the pool; the production path
    // shares it, as the template replaces its image rather than changes it.
    s.base = IsLiteral(path_) ? pool_.AcquireImage(&templ->TemplateImage())
                              : pool_.AcquireShared(templ->SharedTemplateImage());
    s.playFrames = t.playGif;
    s.loopsLeft = t.gifAutoDestroy;
    // Only a positive loop count makes the sprite destroy itself after its loops.
    s.destroyAfterLoops = t.gifAutoDestroy > 0 ? 1 : 0;
    s.extraFrameDelay = 0;
    s.loopPause = t.gifDelay;
    s.trendColor = t.trendColor;
    s.trendDepth = t.trendDepth;
    s.light = t.light;
    s.alpha = t.alpha;
    s.zoomX = t.zoom;
    s.zoomY = t.zoom;
    s.layer = t.layer;
    s.angle = t.angle;
    s.rotateFollow = t.rotateFollow;
    s.turnType = t.turnType;
    s.destroySound = pool_.AcquireBytes(t.destroySound);
    s.destroySoundLength = s.destroySound ? static_cast<int32_t>(s.destroySound->size()) : 0;
    s.collideAllowed = t.collideAllowed;
    s.collidedSound = pool_.AcquireBytes(t.collidedSound);
    s.collidedSoundLength = s.collidedSound ? static_cast<int32_t>(s.collidedSound->size()) : 0;
    s.prepared = nullptr;
    PrepareImage(s);
    // An exist time of 0 leaves expiry at 0, the sprite lives until destroyed.
    s.expiry = t.existTime != 0 ? TickAfter(Now(), t.existTime) : 0;
  }
  s.tag = tag;
  s.motion = MotionState{};
  s.rotation = RotationState{};
  // After every sprite of the same or a lower layer.
  auto at = std::find_if(sprites_.begin(), sprites_.end(),
                         [layer = s.layer](const auto& other) { return other->layer > layer; });
  const ObjectId id = s.id;
  sprites_.insert(at, std::move(record));
  InvalidateSprite(s);
  if (templ != nullptr && !templ->Settings().createSound.empty())
    host_.PlaySound(templ->Settings().createSound);
  return id;
}

void CartoonBox::ReleaseSpriteItems(Sprite& s) {
  pool_.Release(s.prepared);
  pool_.Release(s.base);
  pool_.Release(s.captionFont);
  pool_.Release(s.destroySound);
  pool_.Release(s.collidedSound);
  s.prepared = s.base = nullptr;
  s.paintCache.reset();
  s.captionFont = s.destroySound = s.collidedSound = nullptr;
}

int32_t CartoonBox::DestroyObject(ObjectId id) {
  StageCall call(*this);
  // An unknown id is no error: nothing is raised and the call goes on.
  if (IndexOf(id) == sprites_.size()) return kStatusGoOn;
  const int32_t args[] = {id};
  const int32_t status = RaiseEvent(kEventWillDestroy, args, id);
  if (status != kStatusGoOn) return status;
  const std::size_t at = IndexOf(id);  // the handler may have reordered the list
  if (at == sprites_.size()) return kStatusSpriteGone;
  std::unique_ptr<Sprite> gone = std::move(sprites_[at]);
  sprites_.erase(sprites_.begin() + static_cast<std::ptrdiff_t>(at));
  // Marked before ReleaseSpriteItems, since afterwards the prepared image is gone and
  // InvalidateSprite would mark nothing.
  InvalidateSprite(*gone);
  PlaySound(gone->destroySound);
  ReleaseSpriteItems(*gone);
  return kStatusGoOn;
}

void CartoonBox::ResetStage() {
  // Silently: no event, no sound, no repaint.
  sprites_.clear();
  pool_.Clear();
  // Ids restart at 1, so an id from before the reset can name a new sprite.
  nextId_ = 1;
}

}  // namespace wintrel::stage
