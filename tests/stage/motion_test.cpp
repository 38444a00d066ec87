// Timed behaviour: steps along the heading, distance and waiting, expiry, edges and
// collisions, frame animation, turning, and handlers that act inside the tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "stage/sprites/stage_events.h"
#include "tests/support/stage_fixture.h"

namespace wintrel::stage::testing {
namespace {

using runtime::EventOutcome;
using runtime::PropertyValue;

// Transparency byte 0, so every pixel of this colour is opaque and counts in the edge, inside and
// collision tests.
constexpr uint32_t kOpaque = 0x00204060;

class MotionTest : public StageTest {
 protected:
  MotionTest() = default;
  explicit MotionTest(sim::SimConfig config) : StageTest(config) {}
  // A 200 x 150 stage. Pixels run 0..199 across and 0..149 down, so a column at 200 or a row at
  // 150 lies beyond an edge.
  void SetUp() override { ASSERT_NE(MakeStage(200, 150), nullptr); }

  // A sprite of an opaque w x h picture at (x, y) heading `angle`.
  Sprite* Flake(double x, double y, int32_t angle, TemplateValues v = {}, int32_t w = 4,
                int32_t h = 4) {
    CartoonObject* t = SolidTemplate(w, h, kOpaque, v);
    if (t == nullptr) return nullptr;
    // The sprite is created at (0, 0), and its double position is then written straight into its
    // fields. Only the heading goes through SetObjectAngle.
    Sprite* s = stage->FindObject(stage->CreateObject(t, 0, 0));
    s->x = x;
    s->y = y;
    stage->SetObjectAngle(s->id, angle);
    return s;
  }
  // A template of an opaque w x h picture that turns with its heading.
  CartoonObject* TurningTemplate(int32_t w, int32_t h, TemplateValues v = {}) {
    // With rotateFollow set, the prepared picture turns with the heading. The tests see a
    // picture's width and height swap at 90.
    v.rotateFollow = 1;
    return SolidTemplate(w, h, kOpaque, v);
  }
  // Five milliseconds later, one tick.
  void Tick(uint32_t ms = 5) {
    // Advance moves the simulated clock. The tick is then called directly, so each call is exactly
    // one StageTick, whatever the timer would deliver.
    Advance(ms);
    stage->StageTick();
  }
};

// Headings go clockwise from straight up in screen coordinates. 0 lowers y, 90 raises x, 180
// raises y and 270 lowers x. For example, heading 270 with step 5 moves (100, 10) to (95, 10).
TEST_F(MotionTest, StepsFollowTheHeading) {
  struct Case {
    int32_t angle, step;
    double x, y;
  } cases[] = {{180, 3, 100, 3}, {90, 3, 103, 0}, {0, 2, 100, 8}, {270, 5, 95, 10}};
  for (const Case& c : cases) {
    // Heading 0 starts at y 10, so its step up to 8 stays on the stage. 270 shares that start; the
    // other headings start at y 0.
    Sprite* s = Flake(100, c.angle == 0 ? 10 : (c.angle == 270 ? 10 : 0), c.angle);
    ASSERT_NE(s, nullptr);
    int32_t flags = -1;
    // Starting at -1 shows that StepObject assigns the flags rather than adding bits to them.
    EXPECT_EQ(stage->StepObject(*s, c.step, flags), kStatusGoOn);
    EXPECT_EQ(flags, 0) << c.angle;
    EXPECT_NEAR(s->x, c.x, 1e-9) << c.angle;
    EXPECT_NEAR(s->y, c.y, 1e-9) << c.angle;
    // Sine and cosine leave the double slightly off the exact value. This check holds that
    // truncation, which the events report, still gives the expected pixel.
    EXPECT_EQ(static_cast<int32_t>(s->x), static_cast<int32_t>(c.x))
        << "truncates as the exact value";
    stage->DestroyObject(s->id);
  }
}

TEST_F(MotionTest, StepThatKeepsTheTruncatedPositionRaisesNothing) {
  // Heading 100 moves each step of 1 by sin 100° ≈ 0.985 in x and by −cos 100° ≈ +0.174 in y.
  Sprite* s = Flake(100, 0, 100);
  ASSERT_NE(s, nullptr);
  Paint();
  host.events.clear();
  int32_t flags = 0;
  // The first step reaches (100.985, 0.174), which still truncates to (100, 0). So no will-move or
  // moved event is raised, and nothing is marked for repaint.
  stage->StepObject(*s, 1, flags);
  EXPECT_NEAR(s->x, 100.985, 1e-3);
  EXPECT_NEAR(s->y, 0.174, 1e-3);
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(desk.PendingUpdate(stage->Window()).empty()) << "nothing to repaint";
  stage->StepObject(*s, 1, flags);
  EXPECT_NEAR(s->x, 101.970, 1e-3);
  EXPECT_NEAR(s->y, 0.347, 1e-3);
  // The second step reaches (101.970, 0.347), which truncates to (101, 0). Both events carry the
  // truncated position.
  const std::vector<RecordedEvent> expected = {{kEventWillMove, {s->id, 101, 0}},
                                               {kEventMoved, {s->id, 101, 0}}};
  EXPECT_EQ(host.events, expected);
  // The repaint covers the old rectangle, starting at 100, and the new one, ending at 105. Right
  // and bottom are exclusive.
  EXPECT_EQ(desk.PendingUpdateBounds(stage->Window()), (ws::Rect{100, 0, 105, 4}));
}

TEST_F(MotionTest, RefusedMoveLeavesTheSpriteWhereItWas) {
  Sprite* s = Flake(50, 50, 90);
  ASSERT_NE(s, nullptr);
  // The outcome's second member is false only for the will-move event. The test expects that to
  // refuse the move: x stays 50, no moved event follows, and the flags stay 0.
  host.onEvent = [](int32_t number, std::span<const int32_t>) {
    return EventOutcome{true, number != kEventWillMove};
  };
  host.events.clear();
  int32_t flags = -1;
  EXPECT_EQ(stage->StepObject(*s, 3, flags), kStatusGoOn);
  EXPECT_EQ(s->x, 50);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(host.Numbers(), std::vector<int32_t>{kEventWillMove});
}

TEST_F(MotionTest, DistanceUsedUpEndsTheMotion200msAfterTheLastStep) {
  Sprite* s = Flake(20, 0, 180);
  ASSERT_NE(s, nullptr);
  const ObjectId id = s->id;
  // Arguments as these tests use them: step 3, interval 1 ms, distance 10, no end time, no stop on
  // collision, edge mode 0, and delete at the end.
  stage->AutoMove(id, 3, 1, 10, 0, false, 0, true);
  std::vector<int32_t> left;
  for (int i = 0; i < 4; ++i) {
    Tick();
    left.push_back(s->motion.distanceLeft);
  }
  // Each step takes its whole 3 pixels even when less distance is left. Four steps use 12 and
  // leave -2, and the motion then waits in state -1.
  EXPECT_EQ(left, (std::vector<int32_t>{7, 4, 1, -2}));
  EXPECT_EQ(s->motion.state, -1);
  EXPECT_NEAR(s->y, 12, 1e-9);
  host.events.clear();
  // The last step came at 20 ms. The end comes at 220 ms, exactly 200 ms later. It first ends the
  // motion and then, because of deleteAtEnd, destroys the sprite.
  Tick(199);
  ASSERT_EQ(stage->FindObject(id), s) << "still waiting";
  EXPECT_NEAR(s->y, 12, 1e-9) << "no step while waiting";
  Tick(1);
  EXPECT_EQ(stage->FindObject(id), nullptr);
  EXPECT_EQ(host.events,
            (std::vector<RecordedEvent>{{kEventAutoMoveEnded, {id}}, {kEventWillDestroy, {id}}}));
}

TEST_F(MotionTest, ExpiryDuringMotionDestroysWithoutEndingTheMotion) {
  Sprite* s = Flake(20, 0, 180);
  ASSERT_NE(s, nullptr);
  const ObjectId id = s->id;
  stage->AutoMove(id, 1, 1, 100, 0, false, 0, true);
  // The 20 ms lifetime counts from now. The ticks at 5, 10 and 15 ms keep the sprite, and the tick
  // at 20 ms removes it.
  stage->SetObjectLifetime(id, 20);
  for (int i = 0; i < 3; ++i) Tick();
  ASSERT_NE(stage->FindObject(id), nullptr);
  host.events.clear();
  Tick();
  EXPECT_EQ(stage->FindObject(id), nullptr);
  // Expiry raises only the will-destroy event. The motion that was running gets no motion-ended
  // event.
  EXPECT_EQ(host.Numbers(), std::vector<int32_t>{kEventWillDestroy});
}

TEST_F(MotionTest, LifetimeZeroClearsTheTemplatesExistTime) {
  TemplateValues v;
  // The template's existTime gives the new sprite an expiry. SetObjectLifetime with 0 clears it,
  // so the sprite outlives 6000 ms.
  v.existTime = 5000;
  Sprite* s = Flake(20, 0, 0, v);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->expiry, 0u);
  stage->SetObjectLifetime(s->id, 0);
  EXPECT_EQ(s->expiry, 0u);
  Tick(6000);
  EXPECT_EQ(stage->FindObject(s->id), s);
  stage->SetObjectLifetime(99, 5);  // unknown: nothing
}

TEST_F(MotionTest, SetObjectAngleNormalisesAndSkipsAnUnchangedAngle) {
  Sprite* s = Flake(20, 20, 0);
  ASSERT_NE(s, nullptr);
  struct Case {
    int32_t degrees, angle;
  } cases[] = {{-90, 270}, {720, 0}, {-360, 0}, {365, 5}, {-725, 355}};
  for (const Case& c : cases) {
    stage->SetObjectAngle(s->id, c.degrees);
    EXPECT_EQ(s->angle, c.angle) << c.degrees;
  }
  TemplateValues v;
  v.angle = 180;
  CartoonObject* t = TurningTemplate(6, 2, v);
  Sprite* turned = stage->FindObject(stage->CreateObject(t, 30, 30));
  ASSERT_NE(turned, nullptr);
  Paint();
  host.events.clear();
  const image::SpriteImage* before = turned->prepared;
  // The template already set heading 180. Setting 180 again keeps the same prepared picture,
  // raises no events and marks nothing for repaint.
  EXPECT_EQ(stage->SetObjectAngle(turned->id, 180), kStatusGoOn);
  EXPECT_EQ(turned->prepared, before);
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(desk.PendingUpdate(stage->Window()).empty());
}

TEST_F(MotionTest, TurningWithRotateFollowKeepsTheCentre) {
  CartoonObject* t = TurningTemplate(10, 4);
  ASSERT_NE(t, nullptr);
  Sprite* s = stage->FindObject(stage->CreateObject(t, 50, 50));
  ASSERT_NE(s, nullptr);
  Paint();
  EXPECT_EQ(stage->SetObjectAngle(s->id, 90), kStatusGoOn);
  ASSERT_TRUE(Usable(s->prepared));
  // The 10 x 4 picture turned by 90 becomes 4 x 10.
  EXPECT_EQ(s->prepared->width, 4);
  EXPECT_EQ(s->prepared->height, 10);
  // Centre (55, 52) stays: (55 - 2, 52 - 5).
  EXPECT_EQ(s->x, 53);
  EXPECT_EQ(s->y, 47);
  // The move that keeps the centre in place is reported as an ordinary moved event at the new
  // truncated position.
  EXPECT_EQ(host.Of(kEventMoved), (std::vector<RecordedEvent>{{kEventMoved, {s->id, 53, 47}}}));
  EXPECT_EQ(desk.PendingUpdateBounds(stage->Window()), (ws::Rect{50, 47, 60, 60}))
      << "old and new rectangles";
  // Without a usable picture the heading still changes.
  Sprite* bare = stage->FindObject(stage->CreateObject(nullptr, 0, 0));
  stage->SetObjectAngle(bare->id, 45);
  EXPECT_EQ(bare->angle, 45);
}

TEST_F(MotionTest, OneStepPerDeliveredTimerTick) {
  Sprite* s = Flake(20, 0, 180);
  ASSERT_NE(s, nullptr);
  stage->AutoMove(s->id, 1, 1, 1000);
  host.events.clear();
  // PumpFor runs the simulated message loop for 200 ms, so only the stage's own timer drives the
  // ticks. Each tick moves the sprite 1 pixel down from y 0, so y equals the count of moved
  // events.
  desk.PumpFor(200);
  const size_t ticks = host.Of(kEventMoved).size();
  EXPECT_GE(ticks, 5u) << "the timer ran";
  EXPECT_LT(ticks, 40u) << "no faster than it is delivered";
  EXPECT_NEAR(s->y, static_cast<double>(ticks), 1e-9) << "one pixel per tick";
}

TEST_F(MotionTest, EdgesRaiseTheirBitsAndEndModeOneMotions) {
  struct Case {
    double x, y;
    int32_t angle, bits;
  } cases[] = {{1, 50, 270, kEdgeLeft},
               {50, 1, 0, kEdgeTop},
               {195, 50, 90, kEdgeRight},
               {50, 145, 180, kEdgeBottom}};
  // Each sprite starts a pixel or so from one edge and steps 3 across it. For example, (195, 50)
  // heading 90 lands at 198 and covers 198..201, past column 199.
  for (const Case& c : cases) {
    Sprite* s = Flake(c.x, c.y, c.angle);
    ASSERT_NE(s, nullptr);
    const ObjectId id = s->id;
    // Edge mode 1 ends the motion as soon as an edge is crossed. Distance 0 sets no distance
    // limit.
    stage->AutoMove(id, 3, 1, 0, 0, false, 1);
    host.events.clear();
    Tick();
    // The edge event carries the id, the position before the step (the case's start, not where the
    // sprite landed), and the edge bits.
    EXPECT_EQ(
        host.Of(kEventHitEdge),
        (std::vector<RecordedEvent>{
            {kEventHitEdge, {id, static_cast<int32_t>(c.x), static_cast<int32_t>(c.y), c.bits}}}))
        << c.angle;
    EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), 1u) << c.angle;
    EXPECT_EQ(s->motion.state, 0);
    stage->DestroyObject(id);
  }
}

TEST_F(MotionTest, SpriteOutsideTheStageReportsEveryStepAndKeepsMovingWithADistance) {
  // Starts at y 160, below the 150-pixel-high stage, so every step lies outside and raises a
  // left-stage event. The distance of 300 keeps the motion running.
  Sprite* s = Flake(10, 160, 180);
  ASSERT_NE(s, nullptr);
  stage->AutoMove(s->id, 3, 1, 300);
  host.events.clear();
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(host.Of(kEventLeftStage).size(), 3u);
  EXPECT_TRUE(host.Of(kEventAutoMoveEnded).empty());
  EXPECT_EQ(s->motion.state, 1);
  // Three steps of 3: 160 + 9 = 169.
  EXPECT_NEAR(s->y, 169, 1e-9);
  // Without any limit, leaving ends the motion.
  stage->AutoMove(s->id, 3, 1);
  Tick();
  EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), 1u);
  EXPECT_EQ(s->motion.state, 0);
}

class CollisionTest : public MotionTest {
 protected:
  // A mover at (10, 50.5) heading right into a still sprite at (16, 50).
  void Place(int32_t moverType, int32_t standerType, int32_t moverLayer = 0,
             int32_t standerLayer = 0) {
    TemplateValues a, b;
    // Both sprites collide. Their types decide whether the pair hits. Only the mover has a
    // collided sound, {4, 2}, which host.sounds records when it is played.
    a.collideAllowed = b.collideAllowed = 1;
    a.type = moverType;
    a.collidedSound = {4, 2};
    b.type = standerType;
    a.layer = moverLayer;
    b.layer = standerLayer;
    CartoonObject* ta = SolidTemplate(4, 4, kOpaque, a);
    // The stander gets its own template, with id kTemplateUnitId + 1, apart from the mover's.
    b.picture = WritePng(4, 4, std::vector<uint32_t>(16, kOpaque));
    CartoonObject* tb = MakeTemplate(b, kTemplateUnitId + 1);
    ASSERT_TRUE(ta && tb);
    // The stander covers columns 16..19 and the mover 10..13, on the same rows 50..53.
    stander = stage->FindObject(stage->CreateObject(tb, 16, 50));
    mover = stage->FindObject(stage->CreateObject(ta, 10, 50));
    // Heading 90 drifts up by a fraction of a pixel per step (the angle factor is not
    // exactly pi / 180); half a pixel down keeps the row.
    mover->y = 50.5;
    stage->SetObjectAngle(mover->id, 90);
    // Events from creating and turning the sprites are cleared, so each test sees only those of
    // its own steps.
    host.events.clear();
  }
  // Four steps of 2 pixels through the stander that neither stop nor raise a hit.
  void ExpectPassesWithoutHit() {
    int32_t flags = 0;
    for (int i = 0; i < 4; ++i) {
      // The steps land at 12, 14, 16 and 18. The last three overlap the stander's columns, yet
      // none may raise a hit.
      stage->StepObject(*mover, 2, flags);
      EXPECT_EQ(flags & kStepHitSprite, 0) << "step " << i;
    }
    EXPECT_TRUE(host.Of(kEventHitObject).empty());
  }
  Sprite* mover = nullptr;
  Sprite* stander = nullptr;
};

TEST_F(CollisionTest, SameTypePassesThrough) {
  Place(0, 0);
  ExpectPassesWithoutHit();
}

TEST_F(CollisionTest, OtherTypeHitsOnceWhileTheyOverlap) {
  Place(0, 1);
  int32_t flags = 0;
  stage->StepObject(*mover, 2, flags);  // 12..16: touching, no common pixel
  EXPECT_EQ(flags, 0);
  stage->StepObject(*mover, 2, flags);  // 14..18 overlaps 16..20
  EXPECT_EQ(flags, kStepHitSprite);
  // The hit event carries the mover's position before this step (12, not 14), with the partner's
  // id last.
  EXPECT_EQ(host.Of(kEventHitObject),
            (std::vector<RecordedEvent>{{kEventHitObject, {mover->id, 12, 50, stander->id}}}));
  stage->StepObject(*mover, 2, flags);
  EXPECT_EQ(flags, kStepHitSprite);
  EXPECT_EQ(host.Of(kEventHitObject).size(), 1u) << "the same partner is not reported again";
  EXPECT_EQ(host.sounds, std::vector<Bytes>{Bytes({4, 2})}) << "the mover's collided sound, once";
  EXPECT_EQ(mover->motion.lastCollisionPartner, stander->id);
  stage->StepObject(*mover, 10, flags);  // clear of it
  // Once a step finds no overlap, the remembered partner goes back to 0, so a later overlap with
  // it would be reported again.
  EXPECT_EQ(mover->motion.lastCollisionPartner, 0);
}

TEST_F(CollisionTest, OnlyTheSameLayerCounts) {
  // Layers 1 over 0, then 0 over 1. Either way, sprites on different layers give no hit, even at
  // 14..18 over 16..20.
  for (auto layers : {std::pair{1, 0}, std::pair{0, 1}}) {
    // ResetStage clears the previous pass's sprites before Place makes new ones.
    stage->ResetStage();
    Place(0, 1, layers.first, layers.second);
    int32_t flags = 0;
    stage->StepObject(*mover, 4, flags);
    EXPECT_EQ(flags, 0) << layers.first << " over " << layers.second;
  }
}

TEST_F(CollisionTest, StopOnCollisionEndsTheMotion) {
  Place(0, 1);
  // Stop on collision is set. The first tick's step to 12 only touches the stander, so the motion
  // goes on. The second, to 14, overlaps and ends it.
  stage->AutoMove(mover->id, 2, 1, 0, 0, true);
  Tick();
  EXPECT_EQ(mover->motion.state, 1);
  Tick();
  EXPECT_EQ(mover->motion.state, 0);
  EXPECT_EQ(host.Numbers().back(), kEventAutoMoveEnded);
}

TEST_F(MotionTest, HandlerThatDestroysTheMovingSpriteLetsTheTickGoOn) {
  Sprite* first = Flake(20, 20, 180);
  Sprite* second = Flake(60, 20, 180);
  ASSERT_TRUE(first && second);
  const ObjectId doomed = first->id;
  stage->AutoMove(doomed, 3, 1, 100);
  stage->AutoMove(second->id, 3, 1, 100);
  host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
    // The sprite being moved is destroyed from its own moved event. The tick must go on to the
    // second sprite, which still takes its 3-pixel step.
    if (number == kEventMoved && args[0] == doomed) stage->DestroyObject(doomed);
    return EventOutcome{};
  };
  Tick();
  EXPECT_EQ(stage->FindObject(doomed), nullptr);
  EXPECT_NEAR(second->y, 23, 1e-9) << "the next sprite still had its turn";
}

TEST_F(MotionTest, HandlerThatDestroysTheStageEndsTheTick) {
  Sprite* first = Flake(20, 20, 180);
  Sprite* second = Flake(60, 20, 180);
  ASSERT_TRUE(first && second);
  stage->AutoMove(first->id, 3, 1, 100);
  stage->AutoMove(second->id, 3, 1, 100);
  const ws::Hwnd window = stage->Window();
  std::vector<int32_t> movedIds;
  host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
    if (number == kEventMoved) {
      movedIds.push_back(args[0]);
      // Destroys the stage's window from inside the tick, during the first sprite's moved event.
      desk.DestroyWindow(window);
    }
    return EventOutcome{};
  };
  const ObjectId firstId = first->id;
  stage = nullptr;  // it deletes itself once its timer message has been handled
  desk.PumpFor(100);
  EXPECT_FALSE(desk.IsWindow(window));
  // Only the first sprite's moved event is heard: the tick stopped at once instead of stepping the
  // second sprite.
  EXPECT_EQ(movedIds, std::vector<int32_t>{firstId}) << "the tick ended at once";
  // The host is told once that the stage is gone, every drawing surface is released, and the stage
  // timer is removed.
  EXPECT_EQ(host.gone.size(), 1u);
  EXPECT_EQ(desk.LiveSurfaces(), 0u);
  EXPECT_FALSE(desk.HasTimer(window, kStageTimerId));
}

TEST_F(MotionTest, AnimatedPictureLoopsPausesAndDestroysAfterItsLoops) {
  TemplateValues v;
  v.playGif = 1;
  v.gifDelay = 50;       // extra pause on frame 0
  v.gifAutoDestroy = 2;  // two loops
  // Two 2 x 2 frames. The expected times show the last argument, 10, lasting 100 ms per frame.
  v.picture = WriteGif(2, 2, {{0, 0, 0, 0}, {1, 1, 1, 1}}, 10);
  CartoonObject* t = MakeTemplate(v);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->TemplateImage().FrameCount(), 2);
  const ObjectId id = stage->CreateObject(t, 5, 5);
  std::vector<std::pair<uint32_t, int32_t>> changes;  // (ms since start, frame)
  int32_t last = 0;
  uint32_t elapsed = 0;
  while (stage->FindObject(id) != nullptr && elapsed < 2000) {
    // Painting before each tick leaves nothing pending, so anything pending after the tick comes
    // from the frame change alone.
    Paint();
    stage->StageTick();
    if (Sprite* s = stage->FindObject(id); s && s->frame != last) {
      last = s->frame;
      changes.push_back({elapsed, last});
      EXPECT_EQ(desk.PendingUpdateBounds(stage->Window()), (ws::Rect{5, 5, 7, 7}))
          << "a new frame is repainted";
    }
    // The clock moves after the check, so elapsed ends 10 ms past the tick that removed the
    // sprite.
    Advance(10);
    elapsed += 10;
  }
  // Frame 0 shows 100 + 50 ms, frame 1 100 ms; after the second loop the sprite goes.
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{150, 1}, {250, 0}, {400, 1}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(elapsed, 510u) << "destroyed by the tick at 500 ms";
  EXPECT_EQ(host.Of(kEventAnimationDone),
            (std::vector<RecordedEvent>{{kEventAnimationDone, {id}}}));
  EXPECT_EQ(host.Numbers().back(), kEventWillDestroy);
}

TEST_F(MotionTest, AutoRotationTurnsUntilItsDegreesAreUsed) {
  CartoonObject* t = TurningTemplate(6, 2);
  ASSERT_NE(t, nullptr);
  const ObjectId id = stage->CreateObject(t, 40, 40);
  // Step 90 every 100 ms, 180 degrees in all.
  stage->AutoRotate(id, 90, 100, 180);
  Sprite* s = stage->FindObject(id);
  Tick(99);
  EXPECT_EQ(s->angle, 0);
  Tick(1);
  EXPECT_EQ(s->angle, 90);
  // The 6 x 2 picture, turned to 90, is now 2 wide.
  EXPECT_EQ(s->prepared->width, 2);
  Tick(100);
  EXPECT_EQ(s->angle, 180);
  EXPECT_EQ(host.Of(kEventAutoRotateEnded),
            (std::vector<RecordedEvent>{{kEventAutoRotateEnded, {id}}}));
  // Its 180 degrees are used up, so it turns no more.
  Tick(100);
  EXPECT_EQ(s->angle, 180);
}

TEST_F(MotionTest, PathMotionReachesItsPointAndEnds) {
  Sprite* s = Flake(40, 40, 0);
  ASSERT_NE(s, nullptr);
  const int32_t path[] = {0, 10, 0};  // one point, 10 pixels right of the centre
  // Path points are offsets from the sprite's centre. The centre is (42, 42) for a 4 x 4 picture
  // at (40, 40), so the target centre is (52, 42).
  stage->AutoMove(s->id, 3, 1, 0, 0, false, 0, false, path);
  // Steps of 3 reach 43, 46 and 49. The fourth is cut to the 1 pixel left, so the sprite lands on
  // the point.
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(s->x, 50);
  EXPECT_EQ(s->y, 40);
  EXPECT_EQ(s->motion.state, 0);
  EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), 1u);
}

TEST_F(MotionTest, CurvedPathIsFollowedInShortPiecesToItsEnd) {
  Sprite* s = Flake(20, 20, 0);
  ASSERT_NE(s, nullptr);
  // A curve from the centre (22, 22) through two control points to 100 right, 60 down.
  const int32_t path[] = {1, 0, 80, 100, 80, 100, 60};
  stage->AutoMove(s->id, 4, 1, 0, 0, false, 0, false, path);
  // Starting the motion already turns the curve into a flat list of x, y centre points.
  const std::vector<int32_t> points = s->motion.path;
  ASSERT_GE(points.size(), 8u) << "split into several pieces";
  ASSERT_EQ(points.size() % 2, 0u);
  // The last point is the curve's end: (22 + 100, 22 + 60) = (122, 82).
  EXPECT_EQ(points[points.size() - 2], 122);
  EXPECT_EQ(points.back(), 82);
  int32_t px = 22, py = 22;
  for (size_t i = 0; i < points.size(); i += 2) {
    // Starting from the centre, each piece moves less than 32 pixels on each axis from the one
    // before.
    EXPECT_LT(std::abs(points[i] - px), 32) << "piece " << i / 2;
    EXPECT_LT(std::abs(points[i + 1] - py), 32) << "piece " << i / 2;
    px = points[i];
    py = points[i + 1];
  }
  for (int i = 0; i < 200 && s->motion.state != 0; ++i) Tick();
  EXPECT_EQ(s->motion.state, 0);
  // Its centre ends on (122, 82), so its top-left corner is at (120, 80).
  EXPECT_EQ(s->x, 120);
  EXPECT_EQ(s->y, 80);
  EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), 1u);
}

TEST_F(MotionTest, AutoMoveRefusesNoStepAndUnknownIds) {
  Sprite* s = Flake(40, 40, 0);
  ASSERT_NE(s, nullptr);
  // A step of 0 and an unknown id both leave everything untouched: state stays 0.
  stage->AutoMove(s->id, 0, 1, 10);
  stage->AutoMove(999, 3, 1, 10);
  EXPECT_EQ(s->motion.state, 0);
  stage->AutoMove(s->id, 2, 1, 10);
  // A negative step is refused too, and the motion already set keeps its distance of 10.
  stage->AutoMove(s->id, -1, 1, 50);
  EXPECT_EQ(s->motion.distanceLeft, 10) << "a refused call keeps the motion it had";
}

// Near the 32-bit wrap of the tick counter.
class WrapTest : public MotionTest {
 protected:
  static sim::SimConfig NearWrap() {
    sim::SimConfig c;
    c.startTick = 0xFFFFFFFFu - 49;  // 50 ms before the wrap
    return c;
  }
  WrapTest() : MotionTest(NearWrap()) {}
};

TEST_F(WrapTest, ExpiryAcrossTheWrap) {
  Sprite* s = Flake(40, 40, 0);
  ASSERT_NE(s, nullptr);
  const ObjectId id = s->id;
  // The expiry is now + 100, which after the wrap is a small counter value. The ticks at 10 and 90
  // ms must not take that wrapped value as already passed.
  stage->SetObjectLifetime(id, 100);
  Tick(10);
  EXPECT_NE(stage->FindObject(id), nullptr) << "not reached just because it wrapped";
  Tick(80);
  EXPECT_NE(stage->FindObject(id), nullptr);
  Tick(10);
  EXPECT_EQ(stage->FindObject(id), nullptr);
}

TEST_F(WrapTest, MotionEndTimeAndWaitAcrossTheWrap) {
  Sprite* timed = Flake(40, 40, 180);
  Sprite* waiting = Flake(80, 40, 180);
  ASSERT_TRUE(timed && waiting);
  // The timed motion has no distance and an end time 100 ms from now. The waiting one's distance
  // of 3 is used up by its first step.
  stage->AutoMove(timed->id, 1, 1, 0, 100);
  stage->AutoMove(waiting->id, 3, 1, 3);
  Tick(40);  // the waiting one makes its one step 10 ms before the wrap
  EXPECT_EQ(waiting->motion.state, -1);
  Tick(20);
  // At 60 ms, 10 ms past the wrap, the timed motion still runs.
  EXPECT_EQ(timed->motion.state, 1);
  EXPECT_EQ(waiting->motion.state, -1);
  Tick(40);
  EXPECT_EQ(timed->motion.state, 0) << "end time reached after the wrap";
  EXPECT_EQ(waiting->motion.state, -1);
  // The waiting motion stepped at 40 ms. At 239 ms it still waits, and at 240 ms, 200 ms after its
  // step, it ends.
  Tick(139);
  EXPECT_EQ(waiting->motion.state, -1) << "199 ms after its step";
  Tick(1);
  EXPECT_EQ(waiting->motion.state, 0);
}

// --- Which pixels count as the sprite for the inside and edge tests.

// A 4 x 2 picture: a colour-keyed column, two opaque ones, a fully transparent one.
class PixelRulesTest : public MotionTest {
 protected:
  static constexpr uint32_t kKey = 0x00112233;       // 0x00BBGGRR
  static constexpr uint32_t kKeyPixel = 0x00332211;  // the same colour as a pixel, T = 0
  static constexpr uint32_t kClear = 0xFF445566;     // T = 255
  Sprite* Edged(double x, double y, int32_t angle) {
    TemplateValues v;
    v.transparentColor = kKey;
    // Both rows are alike: column 0 keyed, columns 1 and 2 opaque, column 3 fully transparent.
    const std::vector<uint32_t> px = {kKeyPixel, kOpaque, kOpaque, kClear,
                                      kKeyPixel, kOpaque, kOpaque, kClear};
    v.picture = WritePng(4, 2, px);
    CartoonObject* t = MakeTemplate(v);
    if (t == nullptr) return nullptr;
    Sprite* s = stage->FindObject(stage->CreateObject(t, 0, 0));
    s->x = x;
    s->y = y;
    stage->SetObjectAngle(s->id, angle);
    host.events.clear();
    return s;
  }
};

TEST_F(PixelRulesTest, KeyedAndTransparentPixelsNeitherCrossEdgesNorKeepASpriteInside) {
  struct Case {
    const char* what;
    double x;
    int32_t angle;
    int32_t flags;  // of a one-pixel step
  } cases[] = {
      {"only the clear column beyond the right edge", 196, 90, 0},
      {"an opaque column beyond the right edge", 197, 90, kStepCrossedEdge},
      {"only the keyed column beyond the left edge", 0, 270, 0},
      {"an opaque column beyond the left edge", -1, 270, kStepCrossedEdge},
      {"only the clear column still on the stage", -2, 270, kStepLeftStage},
      {"only the keyed column still on the stage", 198, 90, kStepLeftStage},
  };
  // From 196, heading 90 lands at 197 and covers 197..200, so only the clear column lies beyond.
  // From 197 the opaque column 2 reaches 200. From -2, heading 270 lands at -3, so only the clear
  // column at 0 stays on the stage.
  for (const Case& c : cases) {
    // y 50.5 keeps the row steady against the slight drift of a sideways step.
    Sprite* s = Edged(c.x, 50.5, c.angle);
    ASSERT_NE(s, nullptr);
    // The template's transparent colour becomes the colour key of the first prepared frame.
    ASSERT_EQ(s->prepared->frames[0].colorKey, kKey);
    int32_t flags = -1;
    EXPECT_EQ(stage->StepObject(*s, 1, flags), kStatusGoOn) << c.what;
    EXPECT_EQ(flags, c.flags) << c.what;
    // Exactly one edge event goes with the crossed flag, and one left-stage event with the left
    // flag.
    EXPECT_EQ(host.Of(kEventHitEdge).size(), c.flags == kStepCrossedEdge ? 1u : 0u) << c.what;
    EXPECT_EQ(host.Of(kEventLeftStage).size(), c.flags == kStepLeftStage ? 1u : 0u) << c.what;
    stage->DestroyObject(s->id);
  }
}

TEST_F(MotionTest, AWhollyTransparentSpriteIsInsideUpToEachEdgeAndOutsidePastIt) {
  // Nothing of it is opaque: only lying wholly within the stage keeps it inside.
  struct Case {
    double x, y;
    int32_t angle;
  } cases[] = {{100, 145, 180}, {195, 60, 90}, {1, 60, 270}, {100, 1, 0}};
  for (const Case& c : cases) {
    Sprite* s = Flake(c.x, c.y, c.angle);
    ASSERT_NE(s, nullptr);
    const ObjectId id = s->id;
    TemplateValues v;
    // Every pixel has transparency byte 255.
    v.picture = WritePng(4, 4, std::vector<uint32_t>(16, 0xFF204060u));
    CartoonObject* clear = MakeTemplate(v, kTemplateUnitId + 7);
    ASSERT_NE(clear, nullptr);
    stage->DestroyObject(id);
    s = stage->FindObject(stage->CreateObject(clear, 0, 0));
    s->x = c.x;
    s->y = c.y;
    stage->SetObjectAngle(s->id, c.angle);
    host.events.clear();
    int32_t flags = -1;
    // For example, (100, 145) heading 180 reaches 146 and covers 146..149, touching the bottom.
    // The next step, to 147, spills one row past it.
    stage->StepObject(*s, 1, flags);  // now touching the edge from inside
    EXPECT_EQ(flags, 0) << c.angle;
    stage->StepObject(*s, 1, flags);  // one pixel past it
    EXPECT_EQ(flags, kStepLeftStage) << c.angle;
    stage->DestroyObject(s->id);
  }
}

TEST_F(MotionTest, TheIntervalSpacesTheSteps) {
  Sprite* s = Flake(20, 20, 180);
  ASSERT_NE(s, nullptr);
  // A step of 1 every 30 ms.
  stage->AutoMove(s->id, 1, 30, 100);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(s->y, 20) << "25 ms: not yet";
  Tick();
  EXPECT_NEAR(s->y, 21, 1e-9) << "30 ms: one step";
  Tick();
  EXPECT_NEAR(s->y, 21, 1e-9) << "and the next one 30 ms later";
}

TEST_F(MotionTest, HandlerThatDestroysTheSpriteOnLeavingStopsTheStep) {
  // (10, 148) heading down by 3 lands at 151, wholly below the 150-pixel stage. This raises the
  // left-stage event, whose handler destroys the sprite.
  Sprite* s = Flake(10, 148, 180);
  ASSERT_NE(s, nullptr);
  const ObjectId id = s->id;
  host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
    if (number == kEventLeftStage) stage->DestroyObject(args[0]);
    return EventOutcome{};
  };
  int32_t flags = 0;
  // StepObject reports kStatusSpriteGone when the sprite no longer exists after its own events.
  EXPECT_EQ(stage->StepObject(*s, 3, flags), kStatusSpriteGone);
  EXPECT_EQ(stage->FindObject(id), nullptr);
}

TEST_F(MotionTest, TurningReportsASpriteItsMoveDestroyedAndRepaintsARefusedOne) {
  CartoonObject* t = TurningTemplate(6, 2);
  ASSERT_NE(t, nullptr);
  // A handler that destroys the sprite while it is put back about its centre.
  ObjectId id = stage->CreateObject(t, 40, 40);
  host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
    if (number == kEventMoved) stage->DestroyObject(args[0]);
    return EventOutcome{};
  };
  // The move that keeps the centre destroys the sprite in its moved event, and SetObjectAngle
  // reports that with kStatusSpriteGone.
  EXPECT_EQ(stage->SetObjectAngle(id, 90), kStatusSpriteGone);
  EXPECT_EQ(stage->FindObject(id), nullptr);
  // A handler that refuses the move: the sprite stays at (40, 40), now 2 x 6, and all of
  // its new rectangle is repainted.
  id = stage->CreateObject(t, 40, 40);
  Paint();
  host.onEvent = [&](int32_t number, std::span<const int32_t>) {
    return EventOutcome{true, number != kEventWillMove};
  };
  EXPECT_EQ(stage->SetObjectAngle(id, 90), kStatusGoOn);
  Sprite* s = stage->FindObject(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->x, 40);
  EXPECT_EQ(s->prepared->height, 6);
  Paint();
  // Shown() equals Reference(), a full composition, so the whole new 2 x 6 rectangle was
  // repainted.
  EXPECT_EQ(Shown(), Reference());
}

TEST_F(MotionTest, InvisibleSpritesStayPutUnmarkedAndUndrawnButStillExpire) {
  CartoonObject* t = SolidTemplate(4, 4, kOpaque);
  ASSERT_NE(t, nullptr);
  // CreateObject's fourth argument is visibility: a and b are invisible, c is visible.
  const ObjectId a = stage->CreateObject(t, 20, 20, false);
  const ObjectId b = stage->CreateObject(t, 60, 20, false);
  const ObjectId c = stage->CreateObject(t, 100, 20, true);
  stage->AutoMove(a, 3, 1, 100);
  stage->AutoMove(b, 3, 1, 100);
  Paint();
  for (int i = 0; i < 3; ++i) Tick();
  // Three ticks later the invisible sprites have not stepped, and y is still 20.
  EXPECT_EQ(stage->FindObject(a)->y, 20);
  EXPECT_EQ(stage->FindObject(b)->y, 20);
  EXPECT_EQ(stage->FindObject(a)->motion.state, 1) << "it keeps its motion";
  // Marking an invisible sprite marks nothing; a paint of everything shows none of them.
  Paint();
  // A Paint has just cleared the pending update, so an empty update shows that marking a did
  // nothing.
  stage->InvalidateSprite(*stage->FindObject(a));
  EXPECT_TRUE(desk.PendingUpdateBounds(stage->Window()).Empty());
  // Invalidates the whole window to force a full repaint.
  desk.InvalidateRect(stage->Window(), nullptr, false);
  Paint();
  const std::vector<uint32_t> shown = Shown();
  // Index y * 200 + x on the 200-pixel-wide stage. (21, 21) and (61, 21) show the background;
  // (101, 21) shows sprite c.
  EXPECT_EQ(shown[static_cast<size_t>(21 * 200 + 21)], 0x00F0F0F0u);
  EXPECT_EQ(shown[static_cast<size_t>(21 * 200 + 61)], 0x00F0F0F0u);
  EXPECT_EQ(shown[static_cast<size_t>(21 * 200 + 101)], kOpaque);
  const std::vector<uint32_t> composed = Reference();
  ASSERT_EQ(composed.size(), shown.size());
  // Only the colour bytes are compared, so the fourth byte plays no part.
  EXPECT_EQ(composed[static_cast<size_t>(21 * 200 + 21)] & 0x00FFFFFFu, 0x00F0F0F0u)
      << "nor does a full composition";
  EXPECT_EQ(composed[static_cast<size_t>(21 * 200 + 61)] & 0x00FFFFFFu, 0x00F0F0F0u);
  // Both expire in the same tick: the second one takes the first one's position.
  stage->SetObjectLifetime(a, 5);
  stage->SetObjectLifetime(b, 5);
  // c was created with heading 0, so it moves up by 3: 20 → 17.
  stage->AutoMove(c, 3, 1, 100);
  host.events.clear();
  Tick();
  EXPECT_EQ(stage->FindObject(a), nullptr);
  EXPECT_EQ(stage->FindObject(b), nullptr);
  EXPECT_EQ(host.Of(kEventWillDestroy).size(), 2u);
  EXPECT_NEAR(stage->FindObject(c)->y, 17, 1e-9)
      << "and the sprite after them moved (up) in the same tick";
}

TEST_F(CollisionTest, APartnerWithCollisionsOffIsNotHit) {
  Place(0, 1);
  // The stander's own flag is switched off after creation.
  stander->collideAllowed = 0;
  ExpectPassesWithoutHit();
}

TEST_F(MotionTest, PathRepeatedTwiceMakesTwoPassesBeforeEnding) {
  Sprite* s = Flake(40, 40, 0);
  ASSERT_NE(s, nullptr);
  const int32_t path[] = {0, 6, 0, 0, 0, 0};  // out 6 pixels right and back to the centre
  stage->AutoMove(s->id, 3, 1, 0, 0, false, 0, false, path, 2);
  // Steps go 43 and 46 out, then 43 and 40 back: four ticks make one pass.
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(s->x, 40);
  EXPECT_EQ(s->motion.state, 1) << "one pass made, one to go";
  EXPECT_TRUE(host.Of(kEventAutoMoveEnded).empty());
  Tick();
  // The second pass starts from the centre again.
  EXPECT_EQ(s->x, 43) << "out again";
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(s->x, 40);
  EXPECT_EQ(s->motion.state, 0);
  EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), 1u);
}

TEST_F(MotionTest, OtherEdgeModesEndOnLeavingButNotOnCrossing) {
  for (int32_t mode : {2, -1}) {
    Sprite* s = Flake(195, 60, 90);
    ASSERT_NE(s, nullptr);
    const ObjectId id = s->id;
    stage->AutoMove(id, 3, 1, 100, 0, false, mode);  // a distance: leaving alone would not end it
    host.events.clear();
    Tick();  // 198..202: crosses the right edge
    EXPECT_EQ(host.Of(kEventHitEdge).size(), 1u) << mode;
    EXPECT_EQ(s->motion.state, 1) << mode;
    Tick();  // 201..205: gone
    EXPECT_EQ(host.Of(kEventLeftStage).size(), 1u) << mode;
    // Unlike mode 1, crossing left the motion running. Leaving ends it despite its distance of
    // 100.
    EXPECT_EQ(s->motion.state, 0) << mode;
    EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), 1u) << mode;
    stage->DestroyObject(id);
  }
}

TEST_F(MotionTest, AutoRotationWaitsItsIntervalBetweenTurns) {
  CartoonObject* t = TurningTemplate(6, 2);
  ASSERT_NE(t, nullptr);
  const ObjectId id = stage->CreateObject(t, 40, 40);
  // A step of 10 degrees every 40 ms, with no degree limit.
  stage->AutoRotate(id, 10, 40);
  Sprite* s = stage->FindObject(id);
  std::vector<int32_t> angles;
  for (int i = 0; i < 20; ++i) {  // 100 ms in ticks of 5
    Tick();
    angles.push_back(s->angle);
  }
  // angles[i] is read after i + 1 ticks of 5 ms, so the turns come at 40 and 80 ms.
  EXPECT_EQ(angles[6], 0);    // 35 ms
  EXPECT_EQ(angles[7], 10);   // 40 ms
  EXPECT_EQ(angles[14], 10);  // 75 ms
  EXPECT_EQ(angles[15], 20);  // 80 ms
  EXPECT_EQ(angles[19], 20);
}

// --- What a sprite's turn does when an event leaves it gone.

TEST_F(MotionTest, ASpriteGoneInItsTurnIsNotTouchedAgainAndTheNextOneStillMoves) {
  struct Case {
    const char* what;
    int32_t destroyOn;  // the event whose handler destroys the sprite; -1 none
    double x, y;
    int32_t angle, step, distance, edgeMode;
    bool deleteAtEnd;
  };
  // In the hit case, the mover at (10, 50.5) heading 90 with step 4 lands on 14..17 over the still
  // type-1 sprite on 16..19. The motion-ended and distance cases use distance 3, so their end
  // comes 200 ms after the first step, well inside the 100 ticks (500 ms).
  const Case cases[] = {
      {"a handler of the will-move event destroys it", kEventWillMove, 20, 20, 180, 3, 100, 0,
       false},
      {"a handler of the moved event", kEventMoved, 20, 20, 180, 3, 100, 0, false},
      {"a handler of the edge event", kEventHitEdge, 1, 50, 270, 3, 100, 0, false},
      {"a handler of the left-the-stage event", kEventLeftStage, 10, 148, 180, 3, 100, 0, false},
      {"a handler of the hit event", kEventHitObject, 10, 50.5, 90, 4, 100, 0, false},
      {"a handler of the motion-ended event", kEventAutoMoveEnded, 20, 20, 180, 3, 3, 0, false},
      {"deleted when its distance is used up", -1, 20, 20, 180, 3, 3, 0, true},
      {"deleted when it crosses an edge", -1, 1, 50, 270, 3, 100, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stage->ResetStage();
    TemplateValues mover;
    mover.collideAllowed = 1;
    Sprite* s = Flake(c.x, c.y, c.angle, mover);
    // next is created after the doomed sprite and moves 2 per tick.
    Sprite* next = Flake(100, 20, 180);
    TemplateValues other;
    other.collideAllowed = 1;
    other.type = 1;
    ASSERT_NE(Flake(16, 50, 0, other), nullptr);  // what the hitting sprite runs into
    ASSERT_TRUE(s && next);
    const ObjectId id = s->id;
    stage->AutoMove(id, c.step, 1, c.distance, 0, false, c.edgeMode, c.deleteAtEnd);
    stage->AutoMove(next->id, 2, 1, 100);
    host.events.clear();
    host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
      // The handler destroys the sprite only on the case's event. -1 matches no event, so those
      // cases rely on deleteAtEnd.
      if (number == c.destroyOn && args[0] == id) stage->DestroyObject(id);
      return EventOutcome{};
    };
    // Tick until it is gone; in that tick the sprite after it still takes its step.
    double before = 0, after = 0;
    // before and after hold next's y around the last tick run, the one in which the sprite went.
    for (int i = 0; i < 100 && stage->FindObject(id) != nullptr; ++i) {
      before = next->y;
      Tick();
      after = next->y;
    }
    ASSERT_EQ(stage->FindObject(id), nullptr);
    EXPECT_NEAR(after - before, 2, 1e-9);
    // After its destruction nothing more is said about it.
    const auto gone = std::find_if(host.events.begin(), host.events.end(), [&](const auto& e) {
      return e.number == kEventWillDestroy && e.args[0] == id;
    });
    ASSERT_NE(gone, host.events.end());
    // Every event after its will-destroy must name some other id first.
    for (auto e = gone + 1; e != host.events.end(); ++e)
      EXPECT_NE(e->args[0], id) << ::testing::PrintToString(*e);
    // The handler refers to this case's c and id, so it is cleared before the next case.
    host.onEvent = nullptr;
  }
}

TEST_F(MotionTest, EndAutoMoveReportsWhatIsLeft) {
  struct Case {
    const char* what;
    bool deleteAtEnd;
    bool handlerDestroys;  // the motion-ended event's handler destroys the sprite
    int32_t status;
    std::vector<int32_t> events;
  };
  const Case cases[] = {
      {"kept", false, false, kStatusGoOn, {kEventAutoMoveEnded}},
      {"deleted at the end",
       true,
       false,
       kStatusSpriteGone,
       {kEventAutoMoveEnded, kEventWillDestroy}},
      {"destroyed by the handler",
       false,
       true,
       kStatusSpriteGone,
       {kEventAutoMoveEnded, kEventWillDestroy}},
      {"destroyed by the handler before its delete",
       true,
       true,
       kStatusSpriteGone,
       {kEventAutoMoveEnded, kEventWillDestroy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sprite* s = Flake(20, 20, 180);
    ASSERT_NE(s, nullptr);
    const ObjectId id = s->id;
    stage->AutoMove(id, 3, 1, 50, 0, false, 0, c.deleteAtEnd);
    host.events.clear();
    host.onEvent = [&](int32_t number, std::span<const int32_t>) {
      if (number == kEventAutoMoveEnded && c.handlerDestroys) stage->DestroyObject(id);
      return EventOutcome{};
    };
    // EndAutoMove acts at once, without the 200 ms wait. With deleteAtEnd, the sprite goes in the
    // same call after the ended event. When the handler destroys it first, only one will-destroy
    // is raised.
    EXPECT_EQ(stage->EndAutoMove(id), c.status);
    EXPECT_EQ(host.Numbers(), c.events);
    if (Sprite* kept = stage->FindObject(id)) {
      EXPECT_EQ(c.status, kStatusGoOn);
      EXPECT_EQ(kept->motion.state, 0);
      // Ending sets both the state and the step back to 0.
      EXPECT_EQ(kept->motion.step, 0);
      EXPECT_EQ(stage->EndAutoMove(id), kStatusGoOn) << "a second end has nothing to end";
      stage->DestroyObject(id);
    }
    host.onEvent = nullptr;
  }
  // An unknown id is no error: it reports kStatusGoOn.
  EXPECT_EQ(stage->EndAutoMove(999), kStatusGoOn);
}

TEST_F(MotionTest, ARestartedMotionLeavesNothingOfTheOldOne) {
  Sprite* s = Flake(40, 40, 180);
  ASSERT_NE(s, nullptr);
  const int32_t right[] = {0, 30, 0};
  // The path leads to (72, 42), the point 30 right of the centre (42, 42).
  stage->AutoMove(s->id, 3, 1, 0, 0, false, 0, false, right);
  Tick();
  EXPECT_EQ(s->x, 43) << "towards the point on its right";
  // Restarted along the heading: the path is gone, and it goes down.
  stage->AutoMove(s->id, 3, 1);
  // Restarted with only a step and an interval, the motion drops the path.
  EXPECT_TRUE(s->motion.path.empty());
  Tick();
  EXPECT_NEAR(s->x, 43, 1e-9);
  // Heading 180 takes y from 40 to 43 and leaves x at 43.
  EXPECT_NEAR(s->y, 43, 1e-9);
  // A new path replaces the old one rather than adding to it.
  stage->AutoMove(s->id, 3, 1, 0, 0, false, 0, false, right);
  const std::vector<int32_t> once = s->motion.path;
  // The centre is now (45, 45), so the point 30 to the right is stored as (75, 45), in centre
  // coordinates.
  EXPECT_EQ(once, (std::vector<int32_t>{75, 45}));
  stage->AutoMove(s->id, 3, 1, 0, 0, false, 0, false, right);
  EXPECT_EQ(s->motion.path, once);
  // A motion waiting to end, restarted, moves again and ends only by its new rules.
  stage->AutoMove(s->id, 3, 1, 3, 0, false, 0, true);
  // Distance 3 with deleteAtEnd: one tick uses it up and leaves the motion waiting.
  Tick();
  EXPECT_EQ(s->motion.state, -1);
  // The restart clears the waiting state and deleteAtEnd. With no limit the motion never ends, so
  // the 300 ms tick only takes one step of 1, and the old 200 ms wait deletes nothing.
  stage->AutoMove(s->id, 1, 1, 0, 0, false, 0, false);
  EXPECT_EQ(s->motion.state, 1);
  EXPECT_EQ(s->motion.deleteAtEnd, 0);
  const double y = s->y;
  Tick(300);
  ASSERT_EQ(stage->FindObject(s->id), s);
  EXPECT_NEAR(s->y, y + 1, 1e-9);
  EXPECT_TRUE(host.Of(kEventAutoMoveEnded).empty()) << "no event for a motion replaced";
}

TEST_F(MotionTest, APathIsReadUpToAnUnknownKindOrAGroupCutShort) {
  // Points are offsets from the centre, here (42, 42): the sprite at (40.7, 40), 4 x 4.
  struct Case {
    const char* what;
    std::vector<int32_t> path;
    std::vector<int32_t> points;
  };
  // (40.7, 40) truncates to (40, 40), so the centre is (42, 42), and offset (-3, -4) gives (39,
  // 38). The short curve ends at (42 + 3, 42 + 3) = (45, 45) in one piece. Reading stops at the
  // first bad group, yet the motion itself starts every time.
  const Case cases[] = {
      {"two single points", {0, 10, 0, 0, -3, -4}, {52, 42, 39, 38}},
      {"an unknown kind ends it", {0, 10, 0, 2, 5, 5, 0, 20, 0}, {52, 42}},
      {"a negative kind ends it", {0, 10, 0, -1, 5, 5}, {52, 42}},
      {"a point cut short ends it", {0, 10, 0, 0, 7}, {52, 42}},
      {"a curve cut short ends it", {0, 10, 0, 1, 1, 2, 3, 4, 5}, {52, 42}},
      {"a curve short enough for one piece", {1, 1, 1, 2, 2, 3, 3}, {45, 45}},
      {"nothing but an unknown kind", {3, 1, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stage->ResetStage();
    Sprite* s = Flake(40.7, 40, 180);
    ASSERT_NE(s, nullptr);
    stage->AutoMove(s->id, 1, 1, 0, 0, false, 0, false, c.path);
    EXPECT_EQ(s->motion.path, c.points);
    EXPECT_EQ(s->motion.state, 1);
  }
}

TEST_F(MotionTest, PathRepeatsOfOneOrLessButNotNoneMakeOnePass) {
  struct Case {
    int32_t repeats;
    int32_t endsAfterTicks;  // 0: still moving after six passes
  };
  // One pass: out 6 pixels right and back, two steps each way.
  const Case cases[] = {{1, 4}, {2, 8}, {3, 12}, {0, 0}, {-1, 4}, {-7, 4}};
  // Repeats of 1, 2 and 3 end after 4, 8 and 12 ticks. 0 does not end within 24 ticks, six passes.
  // Negative counts make one pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeats);
    stage->ResetStage();
    Sprite* s = Flake(40, 40, 0);
    ASSERT_NE(s, nullptr);
    const int32_t path[] = {0, 6, 0, 0, 0, 0};
    stage->AutoMove(s->id, 3, 1, 0, 0, false, 0, false, path, c.repeats);
    host.events.clear();
    int32_t ended = 0;
    for (int32_t i = 1; i <= 24 && ended == 0; ++i) {
      Tick();
      if (s->motion.state == 0) ended = i;
    }
    EXPECT_EQ(ended, c.endsAfterTicks);
    // Every case stops after a multiple of four ticks, the end of a pass, so x is back at 40.
    EXPECT_EQ(s->x, 40) << "back where it began after each pass";
    EXPECT_EQ(host.Of(kEventAutoMoveEnded).size(), c.endsAfterTicks == 0 ? 0u : 1u);
  }
}

TEST_F(MotionTest, EachSpriteTakesTheTimeAtItsOwnTurn) {
  // A handler that takes 300 ms (a box left open, say) while the first sprite moves: the
  // sprites after it see the clock as it is at their turn, not as the tick began.
  Sprite* first = Flake(20, 20, 180);
  Sprite* expiring = Flake(60, 20, 180);
  Sprite* slow = Flake(100, 20, 180);
  ASSERT_TRUE(first && expiring && slow);
  stage->AutoMove(first->id, 1, 1, 100);
  stage->SetObjectLifetime(expiring->id, 100);
  // The slow sprite's interval is 250 ms. Only the 300 ms the handler adds makes its step due in
  // this first tick, and the same holds for the 100 ms lifetime.
  stage->AutoMove(slow->id, 1, 250, 100);
  const ObjectId firstId = first->id, expiringId = expiring->id;
  bool waited = false;
  host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
    if (number == kEventMoved && args[0] == firstId && !waited) {
      waited = true;
      // Advancing inside the handler moves the clock in the middle of the tick.
      Advance(300);
    }
    return EventOutcome{};
  };
  Tick();
  ASSERT_TRUE(waited);
  EXPECT_EQ(stage->FindObject(expiringId), nullptr) << "its lifetime ran out in that handler";
  EXPECT_NEAR(slow->y, 21, 1e-9) << "its interval passed in that handler";
  EXPECT_NEAR(stage->FindObject(firstId)->y, 21, 1e-9);
}

// --- Which pixels count as the sprite's, for the inside, edge and collision tests.

TEST_F(PixelRulesTest, EveryPixelNotWhollyTransparentCountsInEveryTest) {
  struct Case {
    uint32_t t;  // transparency byte of the pixels that decide
    bool counts;
  };
  // Only 255 drops a pixel; 254 still counts.
  const Case cases[] = {{0, true}, {1, true}, {128, true}, {254, true}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    // The case's transparency byte over the same colour as kOpaque. kGone is that colour fully
    // transparent.
    const uint32_t px = (c.t << 24) | 0x00204060u;
    const uint32_t kGone = 0xFF204060u;
    auto make = [&](const std::vector<uint32_t>& pixels, int32_t w, int32_t h, double x, double y,
                    int32_t angle, TemplateValues v = {}) {
      v.picture = WritePng(w, h, pixels);
      CartoonObject* t = MakeTemplate(v, kTemplateUnitId + 3);
      Sprite* s = stage->FindObject(stage->CreateObject(t, 0, 0));
      s->x = x;
      s->y = y;
      stage->SetObjectAngle(s->id, angle);
      return s;
    };
    int32_t flags = -1;
    // Inside: of a 4 x 1 sprite only its last column, the pixel, stays on the stage.
    Sprite* s = make({kGone, kGone, kGone, px}, 4, 1, -2, 60.5, 270);
    // From -2, heading 270 lands at -3. The columns cover -3..0, and only the last, at x 0, stays
    // on the stage.
    stage->StepObject(*s, 1, flags);
    EXPECT_EQ(flags, c.counts ? 0 : kStepLeftStage) << "inside";
    stage->DestroyObject(s->id);
    // Edge: the pixel is the only part beyond the bottom edge (its first row).
    s = make({kOpaque, kOpaque, px, px}, 2, 2, 60, 147.5, 180);
    // From 147.5 down by 2 to 149.5: row 0 lies at 149, and row 1, the case's pixels, at 150, past
    // the 150-pixel stage.
    stage->StepObject(*s, 2, flags);
    EXPECT_EQ(flags, c.counts ? kStepCrossedEdge : 0) << "edge";
    stage->DestroyObject(s->id);
    // Collision: a sprite of such pixels runs into an opaque one of another type.
    TemplateValues a, b;
    a.collideAllowed = b.collideAllowed = 1;
    b.type = 1;
    // The stander sits at (40, 80), 4 x 4, of type 1. The mover steps 4 from 34 to 38, covering
    // 38..41 over 40..43.
    ASSERT_NE(make(std::vector<uint32_t>(16, kOpaque), 4, 4, 40, 80, 0, b), nullptr);
    Sprite* mover = make(std::vector<uint32_t>(16, px), 4, 4, 34, 80.5, 90, a);
    host.events.clear();
    stage->StepObject(*mover, 4, flags);
    EXPECT_EQ(flags, c.counts ? kStepHitSprite : 0) << "collision";
    EXPECT_EQ(host.Of(kEventHitObject).size(), c.counts ? 1u : 0u);
    stage->ResetStage();
  }
}

TEST_F(PixelRulesTest, EdgeTestsLookAtThePartBeyondEachEdgeWithinTheOtherAxis) {
  // A 4 x 4 sprite, wholly transparent but for its pixel (2, 2), which stays on the stage,
  // and the pixels of the case, lands across a corner of the stage. A side's bit is set
  // when an opaque pixel lies beyond that side and within the stage along the other axis:
  // a pixel beyond the corner itself sets none.
  constexpr uint32_t kGone = 0xFF204060u;
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> opaque;
    int32_t x, y;  // where the sprite lands
    int32_t bits;
  };
  const Case cases[] = {
      {"top-left: the corner pixel only", {{0, 0}}, -1, -1, 0},
      {"top-left: the left column", {{0, 2}}, -1, -1, kEdgeLeft},
      {"top-left: the top row", {{2, 0}}, -1, -1, kEdgeTop},
      {"top-left: both", {{0, 1}, {1, 0}}, -1, -1, kEdgeLeft | kEdgeTop},
      {"top-left: nothing beyond", {}, -1, -1, 0},
      {"bottom-right: the corner pixel only", {{3, 3}}, 197, 147, 0},
      {"bottom-right: the right column", {{3, 1}}, 197, 147, kEdgeRight},
      {"bottom-right: the bottom row", {{1, 3}}, 197, 147, kEdgeBottom},
      {"bottom-right: both", {{3, 0}, {0, 3}}, 197, 147, kEdgeRight | kEdgeBottom},
      {"bottom-left: the corner pixel only", {{0, 3}}, -1, 147, 0},
      {"bottom-left: the left column", {{0, 0}}, -1, 147, kEdgeLeft},
      {"bottom-left: the bottom row", {{3, 3}}, -1, 147, kEdgeBottom},
      {"top-right: the corner pixel only", {{3, 0}}, 197, -1, 0},
      {"top-right: the right column", {{3, 3}}, 197, -1, kEdgeRight},
      {"top-right: the top row", {{0, 0}}, 197, -1, kEdgeTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> px(16, kGone);
    // Pixel (2, 2) lands at (1, 1) or (199, 149), always on the stage, so no case counts as
    // leaving it.
    px[2 * 4 + 2] = kOpaque;
    for (const auto& [x, y] : c.opaque) px[static_cast<size_t>(y * 4 + x)] = kOpaque;
    TemplateValues v;
    v.picture = WritePng(4, 4, px);
    CartoonObject* t = MakeTemplate(v, kTemplateUnitId + 4);
    Sprite* s = stage->FindObject(stage->CreateObject(t, 0, 0));
    ASSERT_NE(s, nullptr);
    // One step of 1 to the right lands it: from a pixel to the left, half a row further
    // from 0 (positions truncate toward zero).
    s->x = c.x - 1;
    // -1 - 0.5 = -1.5 truncates to -1, and 147.5 to 147. The half pixel absorbs the drift of the
    // sideways step.
    s->y = c.y >= 0 ? c.y + 0.5 : c.y - 0.5;
    stage->SetObjectAngle(s->id, 90);
    host.events.clear();
    int32_t flags = -1;
    stage->StepObject(*s, 1, flags);
    ASSERT_EQ(static_cast<int32_t>(s->x), c.x);
    ASSERT_EQ(static_cast<int32_t>(s->y), c.y);
    // The bits come as the edge event's fourth argument.
    EXPECT_EQ(flags, c.bits != 0 ? kStepCrossedEdge : 0);
    const auto edge = host.Of(kEventHitEdge);
    if (c.bits != 0) {
      ASSERT_EQ(edge.size(), 1u);
      EXPECT_EQ(edge[0].args[3], c.bits);
    } else {
      EXPECT_TRUE(edge.empty());
    }
    stage->DestroyObject(s->id);
  }
}

TEST_F(CollisionTest, TheMoversOwnFlagAndThePartnersBothDecide) {
  struct Case {
    const char* what;
    int32_t moverAllows, standerAllows;
    bool hit;
  };
  const Case cases[] = {
      {"both allow", 1, 1, true},
      {"the mover does not", 0, 1, false},
      {"the partner does not", 1, 0, false},
      {"neither", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stage->ResetStage();
    Place(0, 1);
    // Both flags are set directly after Place, on the sprites themselves.
    mover->collideAllowed = c.moverAllows;
    stander->collideAllowed = c.standerAllows;
    int32_t flags = 0;
    stage->StepObject(*mover, 4, flags);
    EXPECT_EQ(flags, c.hit ? kStepHitSprite : 0);
    EXPECT_EQ(host.Of(kEventHitObject).size(), c.hit ? 1u : 0u);
    EXPECT_EQ(host.sounds.size(), c.hit ? 1u : 0u) << "the collided sound only with a hit";
    // Cleared so that each case counts only its own sound.
    host.sounds.clear();
  }
}

TEST_F(CollisionTest, PixelsMeetWhereverTheTwoSpritesStand) {
  // Two pictures of different sizes, each opaque in one pixel only: a hit when the two
  // pixels fall on the same place of the stage, wherever each sprite stands.
  constexpr uint32_t kGone = 0xFF204060u;
  struct Case {
    const char* what;
    int32_t mx, my;  // the mover's opaque pixel in its 5 x 3 picture
    int32_t sx, sy;  // the stander's in its 3 x 6 picture
    int32_t standX, standY;
    bool hit;
  };
  // The mover lands at (31, 40) and covers 31..35 x 40..42.
  const Case cases[] = {
      {"the same place", 2, 1, 1, 1, 32, 40, true},
      {"a row apart", 2, 1, 1, 2, 32, 40, false},
      {"a column apart", 2, 1, 2, 1, 32, 40, false},
      {"the other column", 2, 1, 0, 1, 32, 40, false},
      {"the stander above and to the left", 0, 1, 2, 3, 29, 38, true},
      {"the same but a row lower", 0, 1, 2, 4, 29, 38, false},
      {"the stander below", 3, 2, 1, 0, 33, 42, true},
      {"the stander's last row over the mover's first", 1, 0, 2, 5, 30, 35, true},
  };
  // In "the same place", the mover's (2, 1) falls on (33, 41), and so does the stander's (1, 1)
  // from (32, 40). In "last row over first", the stander at (30, 35) puts its (2, 5) on (32, 40),
  // the mover's (1, 0).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stage->ResetStage();
    // Row-major: the pixel (x, y) is at y * width + x, with widths 5 and 3.
    std::vector<uint32_t> mp(15, kGone), sp(18, kGone);
    mp[static_cast<size_t>(c.my * 5 + c.mx)] = kOpaque;
    sp[static_cast<size_t>(c.sy * 3 + c.sx)] = kOpaque;
    TemplateValues a, b;
    a.collideAllowed = b.collideAllowed = 1;
    b.type = 1;
    a.picture = WritePng(5, 3, mp);
    b.picture = WritePng(3, 6, sp);
    CartoonObject* ta = MakeTemplate(a, kTemplateUnitId + 5);
    CartoonObject* tb = MakeTemplate(b, kTemplateUnitId + 6);
    stander = stage->FindObject(stage->CreateObject(tb, c.standX, c.standY));
    mover = stage->FindObject(stage->CreateObject(ta, 30, 40));
    // y 40.5 keeps the row steady against the drift of heading 90.
    mover->y = 40.5;
    stage->SetObjectAngle(mover->id, 90);
    host.events.clear();
    int32_t flags = 0;
    stage->StepObject(*mover, 1, flags);
    ASSERT_EQ(static_cast<int32_t>(mover->x), 31);
    EXPECT_EQ(flags, c.hit ? kStepHitSprite : 0);
  }
}

TEST_F(CollisionTest, ARestartedMotionHearsOfTheSamePartnerAgain) {
  Place(0, 1);
  int32_t flags = 0;
  stage->StepObject(*mover, 2, flags);
  stage->StepObject(*mover, 2, flags);  // 14..18 over 16..20: reported
  ASSERT_EQ(host.Of(kEventHitObject).size(), 1u);
  // AutoMove sets the partner back to 0, so the next overlapping tick, at 15..18, reports the
  // stander again.
  stage->AutoMove(mover->id, 1, 1);
  EXPECT_EQ(mover->motion.lastCollisionPartner, 0);
  Tick();  // 15..19: still over it, and a new motion hears of it
  EXPECT_EQ(host.Of(kEventHitObject).size(), 2u);
  stage->EndAutoMove(mover->id);
  EXPECT_EQ(mover->motion.lastCollisionPartner, 0) << "an ended motion forgets it too";
}

TEST_F(CollisionTest, AStepAcrossAnEdgeOntoASpriteReportsBoth) {
  Place(0, 1);
  // The stander is moved directly to columns 0..3 on the mover's rows. The mover at 1, heading
  // 270, steps 2 to -1.
  stander->x = 0;
  mover->x = 1;
  stage->SetObjectAngle(mover->id, 270);
  host.events.clear();
  int32_t flags = 0;
  EXPECT_EQ(stage->StepObject(*mover, 2, flags), kStatusGoOn);  // -1..3 over 0..4
  EXPECT_EQ(flags, kStepCrossedEdge | kStepHitSprite);
  // Both move events come first, then the edge event, then the hit.
  const std::vector<int32_t> expected = {kEventWillMove, kEventMoved, kEventHitEdge,
                                         kEventHitObject};
  EXPECT_EQ(host.Numbers(), expected);
}

TEST_F(MotionTest, AutoRotationStopsOnceItsDegreesOrItsTimeAreUsed) {
  struct Case {
    int32_t step, degrees, duration;
    int32_t turns;  // before it stops; 0: it goes on
    int32_t angle;  // at the end
  };
  // A turn every 10 ms, six ticks of 10 ms.
  const Case cases[] = {
      {90, 180, 0, 2, 180}, {90, 91, 0, 2, 180},  {90, 90, 0, 1, 90},   {90, 89, 0, 1, 90},
      {-90, 91, 0, 2, 180}, {1, 2, 0, 2, 2},      {100, 400, 0, 4, 40}, {-100, 400, 0, 4, 320},
      {45, 0, 0, 0, 270},   {-45, -10, 0, 0, 90}, {10, 0, 35, 3, 30},   {10, 0, -35, 0, 60},
  };
  // A turn is never cut short: with steps of 90, limits of 91 and 180 take two turns and 89 takes
  // one. A negative step counts by its size, so -90 twice is 180. A degree limit or duration of 0
  // or less sets no limit. With duration 35, turns come at 10, 20 and 30 ms, and the 40 ms tick
  // ends it without turning.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.step << " by " << c.degrees << " for " << c.duration);
    stage->ResetStage();
    host.events.clear();
    const ObjectId id = stage->CreateObject(TurningTemplate(6, 2), 40, 40);
    stage->AutoRotate(id, c.step, 10, c.degrees, c.duration);
    Sprite* s = stage->FindObject(id);
    int32_t turns = 0;
    for (int i = 0; i < 6; ++i) {
      const int32_t before = s->angle;
      Tick(10);
      turns += s->angle != before ? 1 : 0;
    }
    // A case with turns 0 turns once in each of the six ticks.
    EXPECT_EQ(turns, c.turns == 0 ? 6 : c.turns);
    EXPECT_EQ(s->angle, c.angle);
    EXPECT_EQ(host.Of(kEventAutoRotateEnded).size(), c.turns == 0 ? 0u : 1u);
  }
  // A step of 0 turns nothing.
  const ObjectId id = stage->CreateObject(TurningTemplate(6, 2), 40, 40);
  // A step of 0 is refused, so no rotation becomes active.
  stage->AutoRotate(id, 0, 10);
  Tick(10);
  EXPECT_EQ(stage->FindObject(id)->rotation.active, 0);
  EXPECT_EQ(stage->FindObject(id)->angle, 0);
}

TEST_F(MotionTest, TurningBySelfLeavesTheRestOfTheTickToTheOtherSprites) {
  // A sprite turning by itself, then one moving: each turn, and the stop, leave the
  // mover its step in the same tick; a handler that destroys the turning sprite too.
  for (const bool destroyOnStop : {false, true}) {
    SCOPED_TRACE(destroyOnStop ? "destroyed when it stops" : "kept");
    stage->ResetStage();
    const ObjectId turning = stage->CreateObject(TurningTemplate(6, 2), 40, 40);
    Sprite* mover = Flake(100, 20, 180);
    ASSERT_NE(mover, nullptr);
    // A turn of 90 every 5 ms: ticks 1 and 2 reach 180 and stop it, while the mover steps in every
    // tick.
    stage->AutoRotate(turning, 90, 5, 180);
    stage->AutoMove(mover->id, 1, 1, 100);
    host.onEvent = [&](int32_t number, std::span<const int32_t> args) {
      if (destroyOnStop && number == kEventAutoRotateEnded) stage->DestroyObject(args[0]);
      return EventOutcome{};
    };
    for (int i = 1; i <= 4; ++i) {
      Tick();
      EXPECT_NEAR(mover->y, 20 + i, 1e-9) << "tick " << i;
    }
    EXPECT_EQ(stage->FindObject(turning) == nullptr, destroyOnStop);
    host.onEvent = nullptr;
  }
}

TEST_F(MotionTest, APictureOfOneFrameIsNotAnimated) {
  TemplateValues v;
  v.playGif = 1;
  v.gifAutoDestroy = 1;  // one loop, then gone: if it were animated
  // One 2 x 2 frame only.
  v.picture = WriteGif(2, 2, {{1, 1, 1, 1}}, 1);
  CartoonObject* t = MakeTemplate(v);
  ASSERT_NE(t, nullptr);
  const ObjectId id = stage->CreateObject(t, 5, 5);
  for (int i = 0; i < 10; ++i) Tick(20);
  ASSERT_NE(stage->FindObject(id), nullptr);
  // frameStart stays 0, so the one frame was never timed as an animation.
  EXPECT_EQ(stage->FindObject(id)->frameStart, 0u);
  EXPECT_TRUE(host.Of(kEventAnimationDone).empty());
}

TEST_F(MotionTest, AFrameOutOfRangeStartsAgainAtTheFirst) {
  TemplateValues v;
  v.playGif = 1;
  v.picture = WriteGif(2, 2, {{0, 0, 0, 0}, {1, 1, 1, 1}}, 10);
  CartoonObject* t = MakeTemplate(v);
  ASSERT_NE(t, nullptr);
  Sprite* s = stage->FindObject(stage->CreateObject(t, 5, 5));
  ASSERT_NE(s, nullptr);
  // Frame 7 lies beyond the picture's two frames.
  s->frame = 7;
  Tick();
  EXPECT_EQ(s->frame, 0) << "shown from the first frame, whose time has only begun";
  // 100 ms later the first frame's time is up and frame 1 shows.
  Tick(100);
  EXPECT_EQ(s->frame, 1);
}

}  // namespace
}  // namespace wintrel::stage::testing
