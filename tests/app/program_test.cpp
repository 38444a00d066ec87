// The snowfall program on the simulated desktop, driven as a user would drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/handlers.h"
#include "app/ids.h"
#include "app/program.h"
#include "assets/assets.h"
#include "platform/runtime/definition.h"
#include "platform/sim/sim_desktop.h"
#include "stage/cartoon_box.h"
#include "stage/image/decode_picture.h"
#include "stage/image/sprite_image.h"
#include "stage/image/transforms.h"
#include "stage/render/stage_settings.h"
#include "stage/sprites/cartoon_object.h"
#include "stage/sprites/template_settings.h"
#include "tests/support/program_fixture.h"

namespace wintrel::app {
namespace {

using sim::SimDesktop;

// The desktop below: a picture no flake pixel can match by chance.
ws::PixelBlock DesktopPicture(int32_t w, int32_t h) {
  // Each pixel packs 0x00204000 with a low byte of (x*7 + y*3) & 0x3F, and the top byte is always
  // zero; at (1, 2) that is 7 + 6 = 13, giving 0x0020400D.
  ws::PixelBlock p;
  p.width = w;
  p.height = h;
  // The width is cast to size_t before the multiplication, so 1920 * 1080 is computed in size_t
  // rather than in int32_t.
  p.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p.pixels[static_cast<std::size_t>(y) * w + x] =
          0x00204000u | static_cast<uint32_t>((x * 7 + y * 3) & 0x3F);
  return p;
}

using Program = ProgramOnSim;

// Polls every 10 ms and records each new cursor value with the id stored in that slot. It expects
// slots 1 to 100 to get ids 1 to 100 in order, then the cursor to wrap to slot 1 holding id 101.
TEST_F(Program, SlotsFillInOrderAndWrapAround) {
  // Poll often enough to see every tick: each one advances the cursor by one.
  std::vector<std::pair<int32_t, int32_t>> seen;  // (cursor, id in that slot)
  // Both are taken when the 101st distinct cursor value is seen, which is the first observation
  // after the wrap.
  std::optional<uint32_t> expiryOf101, created101;
  for (uint32_t t = 10; t < 20600; t += 10)
    desk.At(t, [&] {
      // Before the slot array exists, or before the first spawn has moved the cursor off 0, there
      // is nothing to record.
      if (FlakeSlots == nullptr || FlakeCursor == 0) return;
      // An unchanged cursor means no spawn tick since the last poll, so each cursor value is
      // recorded only once.
      if (!seen.empty() && seen.back().first == FlakeCursor) return;
      // The cursor counts from 1 while Elements() is indexed from 0, hence the minus one.
      seen.emplace_back(FlakeCursor, FlakeSlots->Elements()[FlakeCursor - 1]);
      if (seen.size() == 101) {
        const stage::Sprite* s = Box()->FindObject(seen.back().second);
        ASSERT_NE(s, nullptr);
        expiryOf101 = s->expiry;
        // This is the tick of the poll, not of the spawn, so it can trail the creation by up to
        // one 10 ms poll step.
        created101 = desk.TickCount();
      }
    });
  // The polling loop stops at 20590, so this close is the last scheduled event.
  desk.At(20600, [&] { Close(); });
  EXPECT_EQ(Run(), 0u);
  ASSERT_GE(seen.size(), 101u);
  // Slot k+1 must hold id k+1: the cursor and the id advance together until the wrap.
  for (std::size_t k = 0; k < 100; ++k) {
    EXPECT_EQ(seen[k].first, static_cast<int32_t>(k + 1));
    EXPECT_EQ(seen[k].second, static_cast<int32_t>(k + 1));  // ids 1, 2, 3, ...
  }
  // After slot 100 the cursor returns to 1, and the new flake there gets the next id, 101.
  EXPECT_EQ(seen[100].first, 1);
  EXPECT_EQ(seen[100].second, 101);
  ASSERT_TRUE(expiryOf101.has_value());
  // The lifetime went to the flake of the same tick: ten seconds from its creation.
  EXPECT_LE(static_cast<int32_t>(*expiryOf101 - *created101), 10000);
  // The lower bound leaves 20 ms for the gap between the spawn and the poll that saw it; for
  // example, a flake created at 10000 and seen at 10010 reads 9990.
  EXPECT_GT(static_cast<int32_t>(*expiryOf101 - *created101), 10000 - 20);
}

// NextId is 1 before any spawn and 2 after the first, so the two readings bracket the first spawn
// between 190 and 230 ms.
TEST_F(Program, FirstSpawnAbout200msAfterCreationAndStageFollowsTheWindow) {
  bool noneAt190 = false, oneAt230 = false;
  ws::Rect stageRect, windowRect;
  desk.At(190, [&] { noneAt190 = Box()->NextId() == 1; });
  desk.At(230, [&] { oneAt230 = Box()->NextId() == 2; });
  desk.At(1000, [&] {
    stageRect = desk.GetWindowRect(Box()->Window());
    windowRect = desk.GetWindowRect(Window());
    Close();
  });
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(noneAt190);
  EXPECT_TRUE(oneAt230);
  // The main window fills the work area, and the stage window covers the same screen rectangle.
  EXPECT_EQ(windowRect, desk.WorkArea());
  EXPECT_EQ(stageRect, windowRect);
}

// Asks the runtime to move the stage to the rectangle it already has, then counts move or size
// messages and paints caused by that call alone.
TEST_F(Program, MoveControlToTheCurrentRectangleNeitherMovesNorRepaints) {
  int32_t paintsBefore = 0, paintsAfter = 0;
  std::size_t moves = 0;
  desk.At(500, [&] {
    // Flushing pending paints first keeps an earlier paint from being counted against MoveControl.
    desk.UpdateWindow(Box()->Window());
    // Tracing is switched on just for the MoveControl call, so only its messages are inspected.
    desk.SetTrace(true);
    paintsBefore = desk.PaintCount(Box()->Window());
    const ws::Rect r = desk.GetWindowRectInParent(Box()->Window());
    // The rectangle is taken in parent coordinates, which is the form MoveControl receives here.
    gRt->MoveControl(kWindowId, kStage, r.left, r.top, r.Width(), r.Height());
    for (const auto& m : desk.Trace())
      if (m.hwnd == Box()->Window() &&
          (m.message == ws::WM_WINDOWPOSCHANGED || m.message == ws::WM_SIZE))
        ++moves;
    desk.SetTrace(false);
    paintsAfter = desk.PaintCount(Box()->Window());
    Close();
  });
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(moves, 0u);
  EXPECT_EQ(paintsAfter, paintsBefore);
}

TEST_F(Program, TemplateKeepsTheLastZoomAndSpritesTakeIt) {
  int32_t templateZoom = 0;
  int32_t spriteZoomX = 0, spriteZoomY = 0;
  desk.At(1010, [&] {
    templateZoom = gRt->ReadUnitProperty(kWindowId, kFlakeTemplate, kPropZoom).value;
    // NextId() - 1 is the id of the most recently created sprite.
    const stage::Sprite* last = Box()->FindObject(Box()->NextId() - 1);
    ASSERT_NE(last, nullptr);
    spriteZoomX = last->zoomX;
    spriteZoomY = last->zoomY;
    Close();
  });
  EXPECT_EQ(Run(), 0u);
  // 50 to 80 is the range of the zoom draw (see Expected below), and the template keeps the latest
  // value.
  EXPECT_GE(templateZoom, 50);
  EXPECT_LE(templateZoom, 80);
  EXPECT_EQ(spriteZoomX, templateZoom);
  EXPECT_EQ(spriteZoomY, templateZoom);
}

TEST_F(Program, AfterTenSecondsFlakesFallAndEverythingElseShowsTheDesktop) {
  const ws::PixelBlock desktop = DesktopPicture(1920, 1080);
  // Installs the distinctive picture from DesktopPicture as the simulated desktop.
  desk.SetDesktopPicture(desktop);
  // A plain window below the overlay that records the clicks reaching it.
  struct Probe {
    SimDesktop* desk = nullptr;
    int32_t clicks = 0;
  } probe{&desk};
  ws::ClassDesc cls{"Probe", 0, true};
  desk.RegisterClass(cls);
  ws::CreateDesc d;
  d.className = "Probe";
  d.style = ws::WS_POPUP | ws::WS_VISIBLE;
  d.x = 0;
  d.y = 0;
  d.width = 1920;
  d.height = 1040;
  // The context pointer comes back as ctx in the window procedure, which is how the lambda without
  // captures reaches the probe.
  d.context = &probe;
  d.proc = [](void* ctx, ws::Hwnd h, uint32_t m, std::uintptr_t wp,
              std::intptr_t lp) -> std::intptr_t {
    auto* self = static_cast<Probe*>(ctx);
    // Only left-button presses are counted; every message still goes on to the default procedure.
    if (m == ws::WM_LBUTTONDOWN) ++self->clicks;
    return self->desk->DefWindowProc(h, m, wp, lp);
  };
  const ws::Hwnd probeWindow = desk.CreateWindow(d);
  ASSERT_NE(probeWindow, 0u);

  std::size_t flakes = 0, mismatches = 0, checked = 0;
  int32_t clicksOnClear = -1;
  ws::Hwnd hitClear = 0, hitFlake = 0, stageWindow = 0;
  desk.At(10000, [&] {
    stage::CartoonBox* box = Box();
    // Paints are flushed before the capture, so the screen shows the stage's current frame.
    desk.UpdateWindow(box->Window());
    const ws::PixelBlock screen = desk.CaptureScreen();
    const ws::PixelBlock probePixels = desk.ClientPixels(probeWindow);
    // Where each flake draws something: an opaque or partly transparent pixel.
    std::vector<uint8_t> covered(static_cast<std::size_t>(screen.width) * screen.height, 0);
    std::optional<ws::Point> opaque;
    const ws::Rect client = desk.GetWindowRect(box->Window());
    for (const auto& s : box->Sprites()) {
      // Sprites without a usable prepared image draw nothing and are neither counted nor masked.
      if (!stage::Usable(s->prepared)) continue;
      ++flakes;
      const auto& img = *s->prepared;
      // Sprite positions are relative to the stage's client area, so the stage's screen origin is
      // added.
      const int32_t x0 = static_cast<int32_t>(s->x) + client.left;
      const int32_t y0 = static_cast<int32_t>(s->y) + client.top;
      for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
          const int32_t sx = x0 + x, sy = y0 + y;
          // Parts of a sprite outside the stage window are clipped away, as drawing would clip
          // them.
          if (sx < client.left || sy < client.top || sx >= client.right || sy >= client.bottom)
            continue;
          const uint32_t p =
              img.frames[s->frame].pixels[static_cast<std::size_t>(y) * img.width + x];
          // In the prepared frames a top byte of 255 draws nothing, and 0 marks a fully opaque
          // pixel; the first such pixel becomes the hit-test point for the stage.
          if ((p >> 24) == 255) continue;
          covered[static_cast<std::size_t>(sy) * screen.width + sx] = 1;
          if ((p >> 24) == 0 && !opaque) opaque = ws::Point{sx, sy};
        }
    }
    std::optional<ws::Point> clear;
    // Every stage pixel not under a flake is compared, so any stray drawing shows up as a
    // mismatch.
    for (int32_t y = client.top; y < client.bottom; ++y)
      for (int32_t x = client.left; x < client.right; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * screen.width + x;
        if (covered[i]) continue;
        ++checked;
        // What lies below the overlay shows through: here the probe window's surface.
        if (screen.pixels[i] != probePixels.pixels[i]) ++mismatches;
        // The clear point is chosen more than 10 pixels in from the top-left corner.
        if (!clear && x > 10 && y > 10) clear = ws::Point{x, y};
      }
    ASSERT_TRUE(clear.has_value());
    ASSERT_TRUE(opaque.has_value());
    // Hit-testing: the clear point belongs to the window below, the flake pixel to the stage.
    hitClear = desk.WindowFromPoint(clear->x, clear->y);
    hitFlake = desk.WindowFromPoint(opaque->x, opaque->y);
    stageWindow = box->Window();
    // And a real click on the clear point reaches the probe.
    desk.Click(clear->x, clear->y);
  });
  desk.At(10100, [&] {
    clicksOnClear = probe.clicks;
    Close();
  });
  EXPECT_EQ(Run(), 0u);
  // Five a second for ten seconds, less the fast ones that have already landed.
  EXPECT_GE(flakes, 30u);
  EXPECT_LE(flakes, 55u);
  // Over a million uncovered pixels shows that almost the whole 1920-wide stage was checked, not a
  // small part.
  EXPECT_GT(checked, 1000000u);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(hitClear, probeWindow);
  EXPECT_EQ(hitFlake, stageWindow);
  EXPECT_EQ(clicksOnClear, 1);
}

TEST_F(Program, TrayMenuAboutBoxAndExit) {
  std::vector<std::string> items;
  std::vector<uint32_t> itemFlags;
  ws::Rect menuRect;
  ws::Point cursor, requested;
  std::optional<sim::MessageBoxInfo> box;
  bool windowDisabled = false;
  int32_t idsBeforeBox = 0, idsAfterBox = 0;
  // The right click on the tray icon comes first, and the menu is read 100 ms later.
  desk.At(1000, [&] { desk.ClickTrayIcon(sim::TrayClick::Right); });
  desk.At(1100, [&] {
    auto menu = desk.OpenMenu();
    ASSERT_TRUE(menu.has_value());
    for (const auto& i : menu->items) {
      items.push_back(i.text);
      itemFlags.push_back(i.flags);
    }
    menuRect = menu->screenRect;
    requested = menu->requested;
    cursor = desk.GetCursorPos();
    // Choosing About should open the message box checked from 1200 ms on.
    desk.ChooseMenuItemByText(kTextAbout);
  });
  WatchTheBox(1200, 3200, box, idsBeforeBox, idsAfterBox,
              [&] { windowDisabled = !desk.IsWindowEnabled(Window()); });
  ExitFromTheTrayAt(3400);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(items, (std::vector<std::string>{kTextAbout, kTextExit}));
  EXPECT_EQ(itemFlags, (std::vector<uint32_t>{ws::MF_STRING, ws::MF_STRING}));
  // The menu is requested 5 pixels up and left of the cursor, and its right edge lands exactly on
  // that point.
  EXPECT_EQ(requested, (ws::Point{cursor.x - 5, cursor.y - 5}));
  EXPECT_EQ(menuRect.right, requested.x);  // right-aligned at the cursor less 5
  EXPECT_LE(menuRect.bottom, 1080);        // kept within the screen
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->title, kAboutTitle);
  EXPECT_EQ(box->text, kAboutText);
  EXPECT_EQ(box->flags, 0x2040u);
  EXPECT_EQ(box->owner, 0u);
  EXPECT_TRUE(windowDisabled);
  // Because NextId kept rising while the box was up, the spawn timer was not blocked by the box.
  EXPECT_GE(idsAfterBox - idsBeforeBox, 8);  // snow kept falling while the box was open
  EXPECT_TRUE(desk.TrayIcons().empty());
  // The whole scenario, including the exit at 3400, must finish within 4 s of simulated time.
  EXPECT_LT(desk.ElapsedMs(), 4000u);
}

// --- The spawner against a table worked out here from the generator's formula.

// The C run-time generator as the runtime documents it, written out again.
struct Draws {
  explicit Draws(uint32_t seed) : state(seed) {}
  int32_t Next(int32_t lo, int32_t hi) {
    // Multiplies by 214013 and adds 2531011, wrapping modulo 2^32 through unsigned overflow.
    state = state * 214013u + 2531011u;
    // Takes bits 16 to 30 (0 to 32767) and reduces them modulo the range size. Seed 1 gives state
    // 2745024, then 2745024 >> 16 = 41, and Next(1, 8) = 1 + 41 % 8 = 2.
    return lo + static_cast<int32_t>((state >> 16) & 0x7FFF) % (hi - lo + 1);
  }
  uint32_t state;
};

struct SpawnRow {
  uint32_t seed;
  int32_t picture, zoom, x, step, band, angle;
};

// One spawn from a freshly seeded generator: the six draws in their order.
SpawnRow Expected(uint32_t seed, int32_t screenWidth) {
  // A new generator for each row: every spawn in the test is reseeded just before its handler
  // runs.
  Draws d(seed);
  SpawnRow r{seed, 0, 0, 0, 0, 0, 0};
  r.picture = d.Next(1, 8);
  r.zoom = d.Next(50, 80);
  r.x = d.Next(1, screenWidth);
  r.step = d.Next(1, 3);
  r.band = d.Next(1, 3);
  // The band picks which angle range is drawn, and only one of the three draws runs, so each spawn
  // makes exactly six draws; band 2, for example, draws from 151 to 200.
  r.angle = r.band == 1 ? d.Next(100, 150) : r.band == 2 ? d.Next(151, 200) : d.Next(201, 260);
  return r;
}

// What one spawn left on the stage, read right after the handler returned.
struct SpawnSeen {
  bool found = false;
  const image::SpriteImage* base = nullptr;
  // The picture is cloned while the sprite exists, because the checks run only after Run() has
  // returned.
  image::SpriteImage baseCopy;
  int32_t templateZoom = 0, zoomX = 0, zoomY = 0, angle = 0, rotateFollow = 0;
  double x = 0, y = 0;
  int32_t preparedW = 0, preparedH = 0;
  stage::MotionState motion;
  int32_t lifetimeLeft = 0;
  bool visible = false;
};

// These are globals because the replacement handler is a plain function pointer with the runtime's
// signature, so it cannot capture test state.
std::vector<uint32_t> gSpawnSeeds;
std::vector<SpawnSeen> gSpawnsSeen;
sim::SimDesktop* gSpawnDesk = nullptr;

// Seeds the runtime for the n-th spawn, runs the program's own spawn handler, then records the
// newest sprite. After the last seed it posts WM_CLOSE to end the run.
int32_t SeededSpawn(runtime::Runtime& rt, std::span<const int32_t> args) {
  const std::size_t n = gSpawnsSeen.size();
  // Timer ticks after the seed list is used up spawn nothing and return 0.
  if (n >= gSpawnSeeds.size()) return 0;
  rt.SetRandomSeed(gSpawnSeeds[n]);
  const int32_t result = OnSpawnTimer(rt, args);
  SpawnSeen seen;
  auto* box = stage::AsCartoonBox(rt.FindLibraryUnit(kWindowId, kStage));
  // The cursor points at the slot the handler just filled; with no stage, s stays null and found
  // stays false.
  const stage::Sprite* s = box ? box->FindObject(FlakeSlots->Elements()[FlakeCursor - 1]) : nullptr;
  if (s != nullptr) {
    seen.found = true;
    if (s->base) image::CloneImage(*s->base, seen.baseCopy);
    seen.templateZoom = rt.ReadUnitProperty(kWindowId, kFlakeTemplate, kPropZoom).value;
    seen.zoomX = s->zoomX;
    seen.zoomY = s->zoomY;
    seen.angle = s->angle;
    seen.rotateFollow = s->rotateFollow;
    seen.x = s->x;
    seen.y = s->y;
    if (stage::Usable(s->prepared)) {
      seen.preparedW = s->prepared->width;
      seen.preparedH = s->prepared->height;
    }
    seen.motion = s->motion;
    // This is read on the same tick as the creation, so a full 10000 ms lifetime is expected.
    seen.lifetimeLeft = static_cast<int32_t>(s->expiry - gSpawnDesk->TickCount());
    seen.visible = s->visible != 0;
  }
  gSpawnsSeen.push_back(std::move(seen));
  if (gSpawnsSeen.size() == gSpawnSeeds.size())
    gSpawnDesk->PostMessage(rt.GetWindowHandle(kWindowId, kWindowUnit), ws::WM_CLOSE, 0, 0);
  return result;
}

// The size a picture is drawn at, turned to `angle` and scaled to `zoom` per mille.
std::pair<int32_t, int32_t> DrawnSize(const image::SpriteImage& base, int32_t angle, int32_t zoom) {
  image::SpriteImage turned;
  if (!image::RotateImage(base, angle, turned)) return {0, 0};
  image::ScaleImage(turned, zoom, zoom);
  return {turned.width, turned.height};
}

TEST_F(Program, EachSpawnFollowsTheSixDrawsOfItsSeed) {
  // Seeds chosen so that, between them, every draw reaches both of its bounds and every
  // band both of its ends, with a band-2 draw of 180 (which leaves the sprite unturned).
  gSpawnSeeds = {1930826, 36363, 53902, 148, 448, 743, 1633, 12345, 0xC0FFEEu};
  gSpawnsSeen.clear();
  gSpawnDesk = &desk;
  // The program image's spawn handler is replaced before Run(), so every spawn timer tick goes
  // through SeededSpawn.
  for (auto& b : image.handlers)
    if (b.offset == kOnSpawnTimer) b.handler = &SeededSpawn;
  const int32_t W = desk.GetSystemMetrics(ws::SM_CXSCREEN);
  const int32_t H = desk.GetSystemMetrics(ws::SM_CYSCREEN);

  std::vector<SpawnRow> rows;
  // Each bound is keyed by the draw's letter, so the table can be checked for coverage of every
  // end before the program even runs.
  std::set<std::pair<char, int32_t>> reached;
  for (uint32_t seed : gSpawnSeeds) {
    rows.push_back(Expected(seed, W));
    const SpawnRow& r = rows.back();
    reached.insert({'k', r.picture});
    reached.insert({'z', r.zoom});
    reached.insert({'x', r.x});
    reached.insert({'s', r.step});
    reached.insert({'a', r.angle});
  }
  for (std::pair<char, int32_t> end : {std::pair<char, int32_t>{'k', 1},
                                       {'k', 8},
                                       {'z', 50},
                                       {'z', 80},
                                       {'x', 1},
                                       {'x', W},
                                       {'s', 1},
                                       {'s', 3},
                                       {'a', 100},
                                       {'a', 150},
                                       {'a', 151},
                                       {'a', 180},
                                       {'a', 200},
                                       {'a', 201},
                                       {'a', 260}})
    EXPECT_TRUE(reached.count(end)) << "the table reaches " << end.first << " = " << end.second;

  EXPECT_EQ(Run(), 0u);
  ASSERT_EQ(gSpawnsSeen.size(), rows.size());

  // The eight pictures as the template decodes them, to tell which one a sprite took.
  std::vector<image::SpriteImage> pictures;
  // Decoded with the transparent colour 0x00F0F0F0, the same value the stored template carries.
  for (int k = 1; k <= 8; ++k)
    pictures.push_back(image::DecodePicture(desk, assets::Flake(k), 0x00F0F0F0, false));

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SpawnRow& r = rows[i];
    const SpawnSeen& s = gSpawnsSeen[i];
    SCOPED_TRACE(::testing::Message()
                 << "seed " << r.seed << ": picture " << r.picture << ", zoom " << r.zoom << ", x "
                 << r.x << ", step " << r.step << ", angle " << r.angle);
    ASSERT_TRUE(s.found);
    ASSERT_TRUE(s.baseCopy.Usable());
    int32_t which = 0;
    for (int k = 1; k <= 8; ++k) {
      const image::SpriteImage& p = pictures[k - 1];
      // A picture is identified by matching size and first-frame pixels exactly.
      if (p.width == s.baseCopy.width && p.height == s.baseCopy.height &&
          p.frames[0].pixels == s.baseCopy.frames[0].pixels)
        which = k;
    }
    EXPECT_EQ(which, r.picture);
    EXPECT_EQ(s.templateZoom, r.zoom);
    EXPECT_EQ(s.zoomX, r.zoom);
    EXPECT_EQ(s.zoomY, r.zoom);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.rotateFollow, 1);
    EXPECT_EQ(s.angle, r.angle);
    // Created with its top-left corner at (x, 0) turned to 180, then turned about its centre.
    const auto [w0, h0] = DrawnSize(s.baseCopy, 180, r.zoom);
    const auto [w1, h1] = DrawnSize(s.baseCopy, r.angle, r.zoom);
    EXPECT_EQ(s.preparedW, w1);
    EXPECT_EQ(s.preparedH, h1);
    EXPECT_EQ(s.x, r.x + w0 / 2 - w1 / 2);
    EXPECT_EQ(s.y, 0 + h0 / 2 - h1 / 2);
    // Falling step pixels at every tick, for the screen height, then destroyed.
    EXPECT_EQ(s.motion.state, 1);
    EXPECT_EQ(s.motion.step, r.step);
    EXPECT_EQ(s.motion.interval, 1);
    EXPECT_EQ(s.motion.distanceLeft, H);
    EXPECT_EQ(s.motion.endTime, 0u);
    EXPECT_EQ(s.motion.edgeMode, 0);
    EXPECT_EQ(s.motion.stopOnCollision, 0);
    EXPECT_EQ(s.motion.deleteAtEnd, 1);
    EXPECT_TRUE(s.motion.path.empty());
    // The lifetime is exactly ten seconds, since SeededSpawn reads it on the spawn's own tick.
    EXPECT_EQ(s.lifetimeLeft, 10000);
  }
}

// --- The program's stored definition, read back as the runtime reads it.

TEST(ProgramDefinition, StoredWindowControlsAndSettingsAreThoseOfTheOverlay) {
  // Parses the program's stored window definitions just as the runtime would, without starting
  // anything.
  const std::optional<runtime::WindowDefinitions> defs =
      runtime::ReadWindowDefinitions(WintrelProgram().windowDefinitions);
  ASSERT_TRUE(defs.has_value());
  ASSERT_EQ(defs->windows.size(), 1u);
  const runtime::StoredWindow& w = defs->windows[0];
  EXPECT_EQ(w.id, kWindowId);

  // The stored order: the window, its three menu entries, then the controls in the
  // reverse of their creation (the stage is created first).
  struct Unit {
    uint32_t id;
    bool menu;
    uint32_t type;
    const char* name;
    int32_t left, top, width, height, flags;
  } expected[] = {
      {kWindowUnit, false, runtime::kTypeWindow, "", 50, 50, 279, 217, runtime::kUnitVisible},
      {kMenuTop, true, 0x00010003, "", 0, 0, 0, 0, runtime::kMenuHidden},
      {kMenuAbout, true, 0x00010003, "", 0, 0, 0, 0, 0},
      {kMenuExit, true, 0x00010003, "", 0, 0, 0, 0, 0},
      {kSpawnTimer, false, runtime::kTypeTimer, kTimerName, 168, 144, 56, 48, 0},
      {kFlakeTemplate, false, runtime::kTypeCartoonObject, kTemplateName, 224, 144, 48, 48, 0},
      {kStage, false, runtime::kTypeCartoonBox, kStageName, 0, 0, 280, 216,
       runtime::kUnitVisible | runtime::kUnitTabStop},
  };
  ASSERT_EQ(w.units.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Unit& e = expected[i];
    const runtime::StoredUnit& u = w.units[i];
    SCOPED_TRACE(::testing::Message() << "unit " << i);
    EXPECT_EQ(u.id, e.id);
    ASSERT_EQ(u.isMenu, e.menu);
    // For menu entries, the flags column holds the menu flags, and only the type and flags are
    // compared.
    if (e.menu) {
      EXPECT_EQ(u.menu.unitType, e.type);
      EXPECT_EQ(u.menu.flags, e.flags);
      continue;
    }
    EXPECT_EQ(u.unit.unitType, e.type);
    EXPECT_EQ(u.unit.name, e.name);
    EXPECT_EQ(u.unit.left, e.left);
    EXPECT_EQ(u.unit.top, e.top);
    EXPECT_EQ(u.unit.width, e.width);
    EXPECT_EQ(u.unit.height, e.height);
    EXPECT_EQ(u.unit.flags, e.flags);
    EXPECT_EQ(u.unit.parent, 0u);
  }
  EXPECT_EQ(w.units[1].menu.text, kTextMenu);
  // The top menu is level 0, and its two entries are level 1 under it.
  EXPECT_EQ(w.units[1].menu.level, 0);
  EXPECT_EQ(w.units[2].menu.text, kTextAbout);
  EXPECT_EQ(w.units[2].menu.level, 1);
  EXPECT_EQ(w.units[2].menu.handler, kOnAboutSelected);
  EXPECT_EQ(w.units[3].menu.text, kTextExit);
  EXPECT_EQ(w.units[3].menu.level, 1);
  EXPECT_EQ(w.units[3].menu.handler, kOnExitSelected);
  // The window binds three events to handlers, the timer binds one, and the template and stage
  // bind none.
  EXPECT_EQ(w.units[0].unit.events,
            (std::vector<runtime::EventBinding>{
                {0, kOnWindowCreated}, {4, kOnWindowSizeChanged}, {9, kOnTrayEvent}}));
  EXPECT_EQ(w.units[4].unit.events, (std::vector<runtime::EventBinding>{{0, kOnSpawnTimer}}));
  EXPECT_TRUE(w.units[5].unit.events.empty());
  EXPECT_TRUE(w.units[6].unit.events.empty());

  // The window's own settings.
  const std::optional<runtime::WindowSettings> ws =
      runtime::ReadWindowSettings(w.units[0].unit.unitData);
  ASSERT_TRUE(ws.has_value());
  EXPECT_EQ(ws->version, 6);
  EXPECT_EQ(ws->borderStyle, 0);
  EXPECT_EQ(ws->pictureLayout, 1);
  EXPECT_EQ(ws->backgroundColor, 0x00F0F0F0u);
  EXPECT_EQ(ws->maxButton, 0);
  EXPECT_EQ(ws->minButton, 0);
  EXPECT_EQ(ws->controlBox, 1);
  EXPECT_EQ(ws->startState, 3);
  EXPECT_EQ(ws->movable, 1);
  EXPECT_EQ(ws->musicRepeat, 0);
  EXPECT_EQ(ws->enterMovesFocus, 0);
  EXPECT_EQ(ws->escCloses, 1);
  EXPECT_EQ(ws->f1OpensHelp, 0);
  EXPECT_EQ(ws->helpContext, 0);
  EXPECT_EQ(ws->showInTaskbar, 0);
  EXPECT_EQ(ws->dragAnywhere, 0);
  EXPECT_EQ(ws->shape, 0);
  EXPECT_EQ(ws->alwaysOnTop, 1);
  EXPECT_EQ(ws->keepTitleActive, 0);
  EXPECT_TRUE(ws->className.empty() && ws->backgroundPicture.empty() && ws->icon.empty() &&
              ws->backgroundMusic.empty() && ws->title.empty() && ws->helpFile.empty());

  // The timer is stored without data: period 0, created stopped.
  EXPECT_TRUE(w.units[4].unit.unitData.empty());
  // Empty unit data still reads as timer settings, with a period of 0.
  const std::optional<runtime::TimerSettings> timer =
      runtime::ReadTimerSettings(w.units[4].unit.unitData);
  ASSERT_TRUE(timer.has_value());
  EXPECT_EQ(timer->period, 0);

  // The template.
  const std::optional<stage::TemplateSettings> t =
      stage::ReadTemplateData(w.units[5].unit.unitData);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->textColor, 0u);
  EXPECT_EQ(t->autoGetTransColor, 0);
  EXPECT_EQ(t->transparentColor, 0x00F0F0F0u);
  EXPECT_EQ(t->alpha, 0);
  // The stored zoom of 500 is replaced at run time by each spawn's draw of 50 to 80.
  EXPECT_EQ(t->zoom, 500);
  EXPECT_EQ(t->playGif, 1);
  EXPECT_EQ(t->gifDelay, 0);
  EXPECT_EQ(t->gifAutoDestroy, 0);
  EXPECT_EQ(t->trendColor, 0x00FFFFFFu);
  EXPECT_EQ(t->trendDepth, 0);
  EXPECT_EQ(t->light, 0);
  EXPECT_EQ(t->layer, 0);
  // The stored angle of 180 is the angle each sprite is created at before it is turned (see
  // DrawnSize(…, 180) above).
  EXPECT_EQ(t->angle, 180);
  EXPECT_EQ(t->rotateFollow, 1);
  EXPECT_EQ(t->existTime, 0);
  EXPECT_EQ(t->collideAllowed, 1);
  EXPECT_EQ(t->type, 0);
  EXPECT_EQ(t->turnType, 0);
  EXPECT_TRUE(t->text.empty() && t->font.empty());
  EXPECT_TRUE(t->createSound.empty() && t->destroySound.empty() && t->collidedSound.empty());
  EXPECT_EQ(t->picture,
            std::vector<uint8_t>(assets::DesignGif().begin(), assets::DesignGif().end()));

  // The stage.
  const std::optional<stage::StageSettings> st = stage::ReadStageData(w.units[6].unit.unitData);
  ASSERT_TRUE(st.has_value());
  // The stage's settings occupy exactly 56 bytes of unit data.
  EXPECT_EQ(w.units[6].unit.unitData.size(), 56u);
  EXPECT_EQ(st->border, 0);
  EXPECT_EQ(st->backColor, 0x00F0F0F0u);
  EXPECT_EQ(st->picDrawMode, 3);
  EXPECT_EQ(st->penStyle, 1);
  EXPECT_EQ(st->drawRop2, 12);
  EXPECT_EQ(st->penWidth, 0);
  EXPECT_EQ(st->penColor, 0u);
  EXPECT_EQ(st->brushStyle, 1);
  EXPECT_EQ(st->brushColor, 0x00FFFFFFu);
  EXPECT_EQ(st->textColor, 0u);
  EXPECT_EQ(st->textBackColor, 0xFF000000u);
  EXPECT_TRUE(st->font.empty() && st->pic.empty());
}

}  // namespace
}  // namespace wintrel::app
