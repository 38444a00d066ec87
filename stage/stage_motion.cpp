// The stage's timed behaviour: the tick over the sprite list (expiry, frames, turning,
// motion), single steps with their edge and collision tests, and the calls that start
// and shape motion.
#include <cmath>
#include <cstdlib>

#include "stage/cartoon_box.h"
#include "stage/stage_call.h"

namespace wintrel::stage {
namespace {

// Degrees to radians with the factor 3.1415926535 / 180: the flakes' paths depend on it.
constexpr double kDegreesToRadians = 3.1415926535 / 180;
// Pins the factor to its exact double value, so that a change to the constant or its expression
// fails at compile time.
static_assert(kDegreesToRadians == 0.017453292519444445);

// Maps any angle into 0..359. C++ % keeps the sign of the dividend, so -90 % 360 is -90 and
// becomes 270, and 725 becomes 5.
int32_t NormalizeAngle(int32_t degrees) {
  int32_t a = degrees % 360;
  return a < 0 ? a + 360 : a;
}

// A pixel whose top byte is 255, or that equals the frame's colour key, counts as see-through; any
// other pixel counts as opaque.
bool OpaquePixel(uint32_t px, const image::ImageFrame& frame) {
  if ((px >> 24) == 255u) return false;
  if (frame.colorKey != image::kNoColorKey && px == image::KeyToPixel(frame.colorKey)) return false;
  return true;
}

// Whether the part `area` (stage coordinates) of the sprite holds an opaque pixel.
bool AnyOpaque(const Sprite& s, const ws::Rect& area) {
  // CurrentFrame has checked that the pixels cover width x height, and the intersection keeps
  // every offset below inside the frame.
  const image::ImageFrame* frame = CurrentFrame(s);
  if (frame == nullptr) return false;
  const ws::Rect r = Intersect(SpriteRect(s), area);
  if (r.Empty()) return false;
  const int32_t w = s.prepared->width;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // Offsets count from the sprite's own top-left corner: stage row 105 of a sprite at y 100
    // reads frame row 5.
    const uint32_t* row =
        frame->pixels.data() + static_cast<std::size_t>(y - SpriteRect(s).top) * w;
    for (int32_t x = r.left; x < r.right; ++x)
      if (OpaquePixel(row[x - SpriteRect(s).left], *frame)) return true;
  }
  return false;
}

// Whether two sprites have an opaque pixel at the same place.
bool PixelsOverlap(const Sprite& a, const Sprite& b) {
  const image::ImageFrame* fa = CurrentFrame(a);
  const image::ImageFrame* fb = CurrentFrame(b);
  if (fa == nullptr || fb == nullptr) return false;
  // An empty intersection is the default rectangle, so the loops make no pass and the result is
  // false.
  const ws::Rect ra = SpriteRect(a), rb = SpriteRect(b);
  const ws::Rect r = Intersect(ra, rb);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint32_t* rowA =
        fa->pixels.data() + static_cast<std::size_t>(y - ra.top) * a.prepared->width;
    const uint32_t* rowB =
        fb->pixels.data() + static_cast<std::size_t>(y - rb.top) * b.prepared->width;
    for (int32_t x = r.left; x < r.right; ++x)
      if (OpaquePixel(rowA[x - ra.left], *fa) && OpaquePixel(rowB[x - rb.left], *fb)) return true;
  }
  return false;
}

}  // namespace

// Starts straight or path motion and replaces any motion already under way. A step of 0 or below,
// an unknown sprite and an unusable image are each ignored. A distance or duration of 0 means no
// limit. Because lastStep is the start tick, the first step falls due one interval from now.
void CartoonBox::AutoMove(ObjectId id, int32_t step, int32_t interval, int32_t distance,
                          int32_t duration, bool stopOnCollision, int32_t edgeMode,
                          bool deleteAtEnd, std::span<const int32_t> path, int32_t repeats) {
  StageCall call(*this);
  if (step <= 0) return;
  Sprite* s = FindObject(id);
  if (s == nullptr || !Usable(s->prepared)) return;
  const uint32_t now = Now();
  MotionState& m = s->motion;
  // Resetting first drops the path and the progress of an earlier motion, so a new call never
  // carries on from them.
  m = MotionState{};
  m.interval = interval;
  m.state = 1;
  m.step = step;
  m.edgeMode = edgeMode;
  m.stopOnCollision = stopOnCollision ? 1 : 0;
  m.deleteAtEnd = deleteAtEnd ? 1 : 0;
  m.lastStep = now;
  m.distanceLeft = distance;
  // TickAfter never returns 0, so a duration always gives an end tick that differs from "none".
  m.endTime = duration > 0 ? TickAfter(now, duration) : 0;
  m.lastCollisionPartner = 0;
  m.pathPosition = 0;
  m.pathRepeats = repeats;
  if (!path.empty()) ReadPath(*s, path);
}

// Sets the angle, rebuilds the prepared image and moves the sprite so that its centre stays put.
// The move goes through MoveObjectTo, so it may raise WillMove and Moved; any status other than go
// on is passed back.
int32_t CartoonBox::TurnSprite(Sprite& s, int32_t newAngle) {
  // Keep the centre, by integer halves of the old and the new size.
  const double cx = s.x + s.prepared->width / 2;
  const double cy = s.y + s.prepared->height / 2;
  s.angle = newAngle;
  InvalidateSprite(s);
  PrepareImage(s);
  if (Usable(s.prepared)) {
    // If the host refuses the move, the sprite keeps its old top-left corner with the new size.
    const int32_t status = MoveObjectTo(s, cx - s.prepared->width / 2, cy - s.prepared->height / 2);
    if (status != kStatusGoOn) return status;
  }
  // Marks the new image's area, which may be larger than the old one, even when no move took
  // place.
  InvalidateSprite(s);
  return kStatusGoOn;
}

// Angles are compared after normalising, so 370 matches a stored 10 and returns at once. Without
// rotate follow, or without a usable image, only the heading is stored and the picture stays as it
// is.
int32_t CartoonBox::SetObjectAngle(ObjectId id, int32_t degrees) {
  StageCall call(*this);
  Sprite* s = FindObject(id);
  if (s == nullptr) return kStatusGoOn;
  const int32_t a = NormalizeAngle(degrees);
  if (a == s->angle) return kStatusGoOn;
  if (!s->rotateFollow || !Usable(s->prepared)) {
    s->angle = a;  // the heading changes all the same
    return kStatusGoOn;
  }
  return TurnSprite(*s, a);
}

void CartoonBox::SetObjectLifetime(ObjectId id, int32_t ms) {
  StageCall call(*this);
  Sprite* s = FindObject(id);
  if (s == nullptr) return;
  // A value of 0 clears the expiry. A negative value gives a tick that has already passed, so the
  // next StageTick destroys the sprite.
  s->expiry = ms == 0 ? 0 : TickAfter(Now(), ms);
}

// Only a zero step is refused. The state is stored even without rotate follow, but StageTick turns
// the sprite only while rotate follow is on. A degree count of 0 or below means no limit.
void CartoonBox::AutoRotate(ObjectId id, int32_t step, int32_t interval, int32_t degrees,
                            int32_t duration) {
  StageCall call(*this);
  Sprite* s = FindObject(id);
  if (s == nullptr || step == 0) return;
  const uint32_t now = Now();
  s->rotation = RotationState{};
  s->rotation.active = 1;
  s->rotation.interval = interval;
  s->rotation.step = step;
  s->rotation.lastTurn = now;
  s->rotation.degreesLeft = degrees;
  s->rotation.endTime = duration > 0 ? TickAfter(now, duration) : 0;
}

// Positions stay fractional, but events and redraws happen only when the truncated position
// changes: going from 10.2 to 10.9 just stores the new value.
int32_t CartoonBox::MoveObjectTo(Sprite& s, double nx, double ny) {
  StageCall call(*this);
  const int32_t tx = TruncToInt(nx), ty = TruncToInt(ny);
  if (tx == TruncToInt(s.x) && ty == TruncToInt(s.y)) {
    s.x = nx;
    s.y = ny;
    return kStatusGoOn;
  }
  const ObjectId id = s.id;
  const int32_t args[] = {id, tx, ty};
  bool allowed = true;
  int32_t status = RaiseEvent(kEventWillMove, args, id, &allowed);
  // The status is checked before the refusal, so a handler that removed the sprite or the stage
  // ends the call before the sprite is touched again.
  if (status != kStatusGoOn) return status;
  if (!allowed) return kStatusGoOn;
  // Both the old and the new area are invalidated, so both are repainted.
  InvalidateSprite(s);
  s.x = nx;
  s.y = ny;
  InvalidateSprite(s);
  return RaiseEvent(kEventMoved, args, id);
}

// After a step, decides in turn whether the sprite left the stage, crossed an edge or hit another
// sprite, raising each event and setting the matching flag. ox and oy give the position before the
// step. Any event may remove the sprite's image, so the image is checked again after each one.
int32_t CartoonBox::CheckAfterStep(Sprite& s, int32_t ox, int32_t oy, int32_t& flags) {
  if (!Usable(s.prepared)) return kStatusGoOn;
  const ObjectId id = s.id;
  // Without a window the client rectangle is empty. The overlap is then empty as well, so every
  // such step reports that the sprite left the stage.
  const ws::Rect client = hwnd_ != 0 ? host_.Roles().windows.GetClientRect(hwnd_) : ws::Rect{};
  const ws::Rect r = SpriteRect(s);
  const ws::Rect overlap = Intersect(r, client);
  const bool wholly = r.left >= client.left && r.top >= client.top && r.right <= client.right &&
                      r.bottom <= client.bottom && !client.Empty();
  // A sprite whose visible part holds only see-through pixels counts as having left.
  const bool inside = wholly || (!overlap.Empty() && AnyOpaque(s, overlap));
  int32_t status = kStatusGoOn;
  if (!inside) {
    flags |= kStepLeftStage;
    const int32_t args[] = {id};
    status = RaiseEvent(kEventLeftStage, args, id);
    if (status != kStatusGoOn) return status;
  }
  if (!Usable(s.prepared)) return kStatusGoOn;
  // Tests the strip beyond each client edge for opaque pixels. With a sprite spanning x 10..50 and
  // the client's left edge at 20, the strip x 10..20 is tested. Strips are limited to the rows or
  // columns inside the client, so corner areas beyond two edges are not tested.
  if (inside) {
    const ws::Rect now = SpriteRect(s);
    const int32_t rowTop = std::max(now.top, client.top),
                  rowBottom = std::min(now.bottom, client.bottom);
    const int32_t colLeft = std::max(now.left, client.left),
                  colRight = std::min(now.right, client.right);
    int32_t bits = 0;
    if (now.left < client.left &&
        AnyOpaque(s, ws::Rect{now.left, rowTop, std::min(client.left, now.right), rowBottom}))
      bits |= kEdgeLeft;
    if (now.top < client.top &&
        AnyOpaque(s, ws::Rect{colLeft, now.top, colRight, std::min(client.top, now.bottom)}))
      bits |= kEdgeTop;
    if (now.right > client.right &&
        AnyOpaque(s, ws::Rect{std::max(client.right, now.left), rowTop, now.right, rowBottom}))
      bits |= kEdgeRight;
    if (now.bottom > client.bottom &&
        AnyOpaque(s, ws::Rect{colLeft, std::max(client.bottom, now.top), colRight, now.bottom}))
      bits |= kEdgeBottom;
    if (bits != 0) {
      flags |= kStepCrossedEdge;
      const int32_t args[] = {id, ox, oy, bits};
      status = RaiseEvent(kEventHitEdge, args, id);
      if (status != kStatusGoOn) return status;
    }
  }
  if (s.collideAllowed && Usable(s.prepared)) {
    // From the top of the list down, within this sprite's layer.
    for (std::size_t j = sprites_.size(); j-- > 0;) {
      const Sprite& other = *sprites_[j];
      if (other.layer < s.layer) break;
      if (&other == &s || !other.collideAllowed || other.layer != s.layer || other.type == s.type)
        continue;
      if (!PixelsOverlap(s, other)) continue;
      flags |= kStepHitSprite;
      const ObjectId otherId = other.id;
      // A partner that is still overlapping raises no second event, so a touch is reported once. A
      // check that finds no overlap clears the partner below.
      if (otherId == s.motion.lastCollisionPartner) return kStatusGoOn;
      s.motion.lastCollisionPartner = otherId;
      PlaySound(s.collidedSound);
      const int32_t args[] = {id, ox, oy, otherId};
      return RaiseEvent(kEventHitObject, args, id);
    }
  }
  s.motion.lastCollisionPartner = 0;
  return kStatusGoOn;
}

int32_t CartoonBox::StepObject(Sprite& s, int32_t step, int32_t& flags) {
  StageCall call(*this);
  flags = 0;
  // An angle of 0 points up and 90 points right: at 90 with step 5, x grows by 5 and y changes by
  // almost nothing.
  const double theta = NormalizeAngle(s.angle) * kDegreesToRadians;
  const double nx = s.x + step * std::sin(theta);
  const double ny = s.y - step * std::cos(theta);
  const int32_t ox = TruncToInt(s.x), oy = TruncToInt(s.y);
  const int32_t status = MoveObjectTo(s, nx, ny);
  if (status != kStatusGoOn) return status;
  // A step smaller than a pixel changes nothing truncated, so it raises no edge or collision
  // events and leaves the flags at 0.
  if (TruncToInt(s.x) == ox && TruncToInt(s.y) == oy) return kStatusGoOn;
  return CheckAfterStep(s, ox, oy, flags);
}

// A sprite with no motion returns go on without raising anything. After a delete, the result is
// sprite gone unless the stage itself is gone, so callers abandon the sprite.
int32_t CartoonBox::EndAutoMove(ObjectId id) {
  StageCall call(*this);
  Sprite* s = FindObject(id);
  if (s == nullptr || s->motion.state == 0) return kStatusGoOn;
  // Read before the reset, which clears it.
  const bool deleteAtEnd = s->motion.deleteAtEnd != 0;
  s->motion = MotionState{};
  const int32_t args[] = {id};
  const int32_t status = RaiseEvent(kEventAutoMoveEnded, args, id);
  if (status != kStatusGoOn) return status;
  if (deleteAtEnd) {
    return DestroyObject(id) == kStatusStageGone ? kStatusStageGone : kStatusSpriteGone;
  }
  return kStatusGoOn;
}

// Makes one pass over the list for expiry, frames, turning and motion, then repaints. The index is
// not advanced after a sprite is removed, because the next sprite slides into its slot. When the
// stage is gone the pass returns at once.
void CartoonBox::StageTick() {
  StageCall call(*this);
  uint32_t now = Now();
  std::size_t i = 0;
  while (i < sprites_.size()) {
    // Read again for each sprite, so checks use the time after the previous sprite's events.
    now = Now();
    Sprite* s = sprites_[i].get();
    const ObjectId id = s->id;
    const int32_t idArgs[] = {id};

    // Expiry, visible or not, moving or not.
    if (s->expiry != 0 && TickReached(now, s->expiry)) {
      if (DestroyObject(id) == kStatusStageGone) return;
      continue;  // the next sprite has moved into this position
    }
    if (!s->visible || !Usable(s->prepared)) {
      ++i;
      continue;
    }

    // Frame animation.
    const int32_t frames = s->prepared->FrameCount();
    if (s->playFrames && frames > 1) {
      if (s->frameStart == 0) s->frameStart = now;
      if (s->frame < 0 || s->frame >= frames) s->frame = 0;
      // Frame 0 with a delay of 100, an extra delay of 20 and a loop pause of 500 falls due after
      // 620 ms; frame 1 falls due after 120 ms. The sum is taken in 64 bits.
      int64_t due = int64_t{s->prepared->frames[static_cast<std::size_t>(s->frame)].delay} +
                    s->extraFrameDelay + (s->frame == 0 ? s->loopPause : 0);
      if (Elapsed(now, s->frameStart) >= due) {
        if (++s->frame >= frames) {
          s->frame = 0;
          // A loop count of 0 or below loops without end. With 3 loops, the third return to frame
          // 0 stops playback and raises AnimationDone.
          if (s->loopsLeft > 0 && --s->loopsLeft == 0) {
            s->playFrames = 0;
            const int32_t status = RaiseEvent(kEventAnimationDone, idArgs, id);
            if (status == kStatusStageGone) return;
            if (status == kStatusSpriteGone) continue;
            if (s->destroyAfterLoops) {
              if (DestroyObject(id) == kStatusStageGone) return;
              continue;
            }
          }
        }
        s->frameStart = now;
        InvalidateSprite(*s);
      }
    }

    // Turning by itself.
    RotationState& rot = s->rotation;
    if (rot.active && s->rotateFollow && rot.step != 0) {
      int32_t status = kStatusGoOn;
      // A passed end time stops the turning without one more turn.
      bool stop = rot.endTime != 0 && TickReached(now, rot.endTime);
      if (!stop && Elapsed(now, rot.lastTurn) >= rot.interval && Usable(s->prepared)) {
        status = TurnSprite(
            *s, NormalizeAngle(static_cast<int32_t>((int64_t{s->angle} + rot.step) % 360)));
        if (status == kStatusGoOn) {
          rot.lastTurn = now;
          // A limit of 90 degrees with steps of 30 stops after three turns.
          if (rot.degreesLeft > 0) {
            rot.degreesLeft -= std::abs(rot.step);
            stop = rot.degreesLeft <= 0;
          }
        }
      }
      // The state is cleared before AutoRotateEnded is raised, so a handler can start new turning.
      if (status == kStatusGoOn && stop) {
        rot = RotationState{};
        status = RaiseEvent(kEventAutoRotateEnded, idArgs, id);
      }
      if (status == kStatusStageGone) return;
      if (status == kStatusSpriteGone) continue;
    }

    // Motion.
    MotionState& m = s->motion;
    if (m.state != 0 && m.step > 0) {
      // Once a distance runs out, the state is -1. The motion then ends after kMotionEndWait ms
      // without further steps, or at once if its end time has come.
      const bool waited = m.state < 0 && Elapsed(now, m.lastStep) >= kMotionEndWait;
      const bool timeUp = m.endTime != 0 && TickReached(now, m.endTime);
      if (waited || timeUp) {
        const int32_t status = EndAutoMove(id);
        if (status == kStatusStageGone) return;
        if (status == kStatusSpriteGone) continue;
      } else if (m.state > 0 && Elapsed(now, m.lastStep) >= m.interval) {
        int32_t flags = 0;
        const bool onPath = !m.path.empty();
        int32_t status = onPath ? PathStep(*s, m.step, flags) : StepObject(*s, m.step, flags);
        if (status == kStatusStageGone) return;
        if (status == kStatusSpriteGone) continue;
        bool end = false;
        // A finished pass ends the path when its repeat count is 1 or negative, counts down a
        // count above 1, and starts again when the count is 0.
        if (onPath && static_cast<std::size_t>(m.pathPosition) >= m.path.size()) {
          m.pathPosition = 0;
          if (m.pathRepeats == 1 || m.pathRepeats < 0) {
            m.path.clear();
            end = true;
          } else if (m.pathRepeats > 1) {
            --m.pathRepeats;
          }
        }
        // Edge mode 1 ends on a crossed edge, and any non-zero edge mode ends on leaving. A hit
        // ends the motion when stop on collision is set. A motion with no time, distance or path
        // limit ends once it leaves the stage, so it cannot run on unseen without end.
        end = end || (m.edgeMode == 1 && (flags & kStepCrossedEdge)) ||
              (m.edgeMode != 0 && (flags & kStepLeftStage)) ||
              (m.stopOnCollision && (flags & kStepHitSprite)) ||
              ((flags & kStepLeftStage) && m.endTime == 0 && m.distanceLeft == 0 && m.path.empty());
        if (end) {
          status = EndAutoMove(id);
          if (status == kStatusStageGone) return;
          if (status == kStatusSpriteGone) continue;
        } else {
          m.lastStep = now;
          if (m.distanceLeft > 0) {
            // The last step may overshoot: a distance of 10 with steps of 4 takes three steps, 12
            // pixels.
            m.distanceLeft -= m.step;
            if (m.distanceLeft <= 0) m.state = -1;  // ends 200 ms after this last step
          }
        }
      }
    }
    ++i;
  }
  FlushRepaint(now);
}

}  // namespace wintrel::stage
