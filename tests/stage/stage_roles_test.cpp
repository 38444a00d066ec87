// The stage over a back end that implements only the roles the stage is handed:
// windows and timers, painting and surfaces, what the system tells, pictures. It has no
// message loop, no shell and no process services; the loop is run by the desktop it
// forwards to, as a user's session would run it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/runtime/library_unit.h"
#include "platform/seam/paint_services.h"
#include "platform/seam/picture_services.h"
#include "platform/seam/system_services.h"
#include "platform/seam/window_services.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/stage_fixture.h"

namespace wintrel::stage::testing {
namespace {

// Forwards each call to a simulated desktop it owns and counts the calls by role.
class StageOnlyBackEnd final : public ws::WindowServices,
                               public ws::PaintServices,
                               public ws::SystemServices,
                               public ws::PictureServices {
 public:
  // Per-role call counts, raised by W, P, S and Pi before each forwarded call.
  struct Calls {
    int windows = 0, paint = 0, system = 0, pictures = 0;
  };
  sim::SimDesktop desk;
  Calls calls;
  // Every timer killed: the window, the timer, and whether the window still was one.
  struct Killed {
    ws::Hwnd hwnd;
    std::uintptr_t id;
    bool window;
    friend bool operator==(const Killed&, const Killed&) = default;
  };
  std::vector<Killed> killed;

  // One object implements all four interfaces, so the same reference fills every role slot.
  runtime::UnitRoles Roles() { return runtime::UnitRoles{*this, *this, *this, *this}; }

  // --- windows and timers
  bool RegisterClass(const ws::ClassDesc& d) override { return W(), desk.RegisterClass(d); }
  // Each override uses the comma operator: it counts the call, then returns whatever the simulated
  // desktop returns.
  ws::Hwnd CreateWindow(const ws::CreateDesc& d) override { return W(), desk.CreateWindow(d); }
  bool DestroyWindow(ws::Hwnd h) override { return W(), desk.DestroyWindow(h); }
  bool IsWindow(ws::Hwnd h) override { return W(), desk.IsWindow(h); }
  std::intptr_t DefWindowProc(ws::Hwnd h, uint32_t m, std::uintptr_t w, std::intptr_t l) override {
    return W(), desk.DefWindowProc(h, m, w, l);
  }
  int32_t GetWindowLong(ws::Hwnd h, int32_t i) override { return W(), desk.GetWindowLong(h, i); }
  int32_t SetWindowLong(ws::Hwnd h, int32_t i, int32_t v) override {
    return W(), desk.SetWindowLong(h, i, v);
  }
  bool SetWindowPos(ws::Hwnd h, std::intptr_t after, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    uint32_t f) override {
    return W(), desk.SetWindowPos(h, after, x, y, cx, cy, f);
  }
  bool ShowWindow(ws::Hwnd h, int32_t c) override { return W(), desk.ShowWindow(h, c); }
  bool MoveWindow(ws::Hwnd h, int32_t x, int32_t y, int32_t w, int32_t ht, bool r) override {
    return W(), desk.MoveWindow(h, x, y, w, ht, r);
  }
  ws::Rect GetWindowRect(ws::Hwnd h) override { return W(), desk.GetWindowRect(h); }
  ws::Rect GetWindowRectInParent(ws::Hwnd h) override { return W(), desk.GetWindowRectInParent(h); }
  ws::Rect GetClientRect(ws::Hwnd h) override { return W(), desk.GetClientRect(h); }
  ws::Hwnd SetParent(ws::Hwnd c, ws::Hwnd p) override { return W(), desk.SetParent(c, p); }
  ws::Hwnd GetParent(ws::Hwnd h) override { return W(), desk.GetParent(h); }
  bool IsWindowVisible(ws::Hwnd h) override { return W(), desk.IsWindowVisible(h); }
  bool IsIconic(ws::Hwnd h) override { return W(), desk.IsIconic(h); }
  bool IsZoomed(ws::Hwnd h) override { return W(), desk.IsZoomed(h); }
  bool EnableWindow(ws::Hwnd h, bool e) override { return W(), desk.EnableWindow(h, e); }
  bool IsWindowEnabled(ws::Hwnd h) override { return W(), desk.IsWindowEnabled(h); }
  ws::Hwnd SetFocus(ws::Hwnd h) override { return W(), desk.SetFocus(h); }
  ws::Hwnd GetFocus() override { return W(), desk.GetFocus(); }
  ws::Hwnd GetActiveWindow() override { return W(), desk.GetActiveWindow(); }
  bool SetForegroundWindow(ws::Hwnd h) override { return W(), desk.SetForegroundWindow(h); }
  void SetDefaultGuiFont(ws::Hwnd h) override { W(), desk.SetDefaultGuiFont(h); }
  bool SetLayeredWindowAttributes(ws::Hwnd h, uint32_t key, uint8_t a, uint32_t f) override {
    return W(), desk.SetLayeredWindowAttributes(h, key, a, f);
  }
  bool SetTimer(ws::Hwnd h, std::uintptr_t id, uint32_t ms) override {
    return W(), desk.SetTimer(h, id, ms);
  }
  bool KillTimer(ws::Hwnd h, std::uintptr_t id) override {
    // The record is taken before forwarding, so window tells whether the handle was still a live
    // window at the moment the timer was killed.
    killed.push_back({h, id, desk.IsWindow(h)});
    return W(), desk.KillTimer(h, id);
  }

  // --- painting and surfaces
  bool InvalidateRect(ws::Hwnd h, const ws::Rect* r, bool e) override {
    return P(), desk.InvalidateRect(h, r, e);
  }
  bool UpdateWindow(ws::Hwnd h) override { return P(), desk.UpdateWindow(h); }
  ws::PaintContext BeginPaint(ws::Hwnd h) override { return P(), desk.BeginPaint(h); }
  void EndPaint(const ws::PaintContext& p) override { P(), desk.EndPaint(p); }
  void SetDIBitsToDevice(const ws::PaintContext& p, int32_t x, int32_t y, int32_t w, int32_t h,
                         const uint32_t* px, int32_t stride) override {
    P(), desk.SetDIBitsToDevice(p, x, y, w, h, px, stride);
  }
  void FillRect(const ws::PaintContext& p, const ws::Rect& r, uint32_t c) override {
    P(), desk.FillRect(p, r, c);
  }
  ws::Hsurface CreateSurface(int32_t w, int32_t h, uint32_t** px) override {
    return P(), desk.CreateSurface(w, h, px);
  }
  void DestroySurface(ws::Hsurface s) override { P(), desk.DestroySurface(s); }
  void FillSurface(ws::Hsurface s, const ws::Rect& r, uint32_t c) override {
    P(), desk.FillSurface(s, r, c);
  }
  void DrawBitmap(ws::Hsurface s, ws::Hbitmap b, int32_t x, int32_t y) override {
    P(), desk.DrawBitmap(s, b, x, y);
  }
  void StretchBitmap(ws::Hsurface s, ws::Hbitmap b, const ws::Rect& d, bool half) override {
    P(), desk.StretchBitmap(s, b, d, half);
  }

  // --- what the system tells
  uint32_t TickCount() override { return S(), desk.TickCount(); }
  int32_t GetSystemMetrics(int32_t i) override { return S(), desk.GetSystemMetrics(i); }
  uint32_t GetSysColor(int32_t i) override { return S(), desk.GetSysColor(i); }
  std::optional<int32_t> DisplayBitsPerPixel() override { return S(), desk.DisplayBitsPerPixel(); }
  ws::Rect WorkAreaNearest(ws::Hwnd h) override { return S(), desk.WorkAreaNearest(h); }
  ws::Point GetCursorPos() override { return S(), desk.GetCursorPos(); }
  bool UserBusy() override { return S(), desk.UserBusy(); }
  void HoldClock(bool hold) override { S(), desk.HoldClock(hold); }

  // --- pictures and text
  ws::Hbitmap PictureToBitmap(std::span<const uint8_t> b) override {
    return Pi(), desk.PictureToBitmap(b);
  }
  std::optional<ws::TextExtent> BitmapSize(ws::Hbitmap b) override {
    return Pi(), desk.BitmapSize(b);
  }
  std::optional<ws::PixelBlock> BitmapToPixels(ws::Hbitmap b) override {
    return Pi(), desk.BitmapToPixels(b);
  }
  void DeleteBitmap(ws::Hbitmap b) override { Pi(), desk.DeleteBitmap(b); }
  ws::Hfont CreateFontFromLogFont(std::span<const uint8_t> f) override {
    return Pi(), desk.CreateFontFromLogFont(f);
  }
  void DeleteFont(ws::Hfont f) override { Pi(), desk.DeleteFont(f); }
  ws::TextExtent MeasureText(ws::Hfont f, const ws::GbkText& t) override {
    return Pi(), desk.MeasureText(f, t);
  }
  ws::PixelBlock DrawTextLines(ws::Hfont f, std::span<const ws::GbkText> lines,
                               std::span<const int32_t> tops, uint32_t c, uint32_t bg, int32_t w,
                               int32_t h) override {
    return Pi(), desk.DrawTextLines(f, lines, tops, c, bg, w, h);
  }

 private:
  void W() { ++calls.windows; }
  void P() { ++calls.paint; }
  void S() { ++calls.system; }
  void Pi() { ++calls.pictures; }
};

// The stage's background color, which every pixel outside the flake must show.
constexpr uint32_t kBack = 0x00F0F0F0;
constexpr uint32_t kFlake = 0x00204060;  // opaque

class StageRolesTest : public ::testing::Test {
 protected:
  StageRolesTest() {
    // Called both on construction and on destruction, so each test starts and ends with the forced
    // repaint tick reset.
    ResetForcedRepaintTick();
    parent = backEnd.desk.CreateHostWindow("StageRolesParent",
                                           ws::WS_POPUP | ws::WS_VISIBLE | ws::WS_CLIPCHILDREN,
                                           ws::Rect{0, 0, 200, 100});
  }
  ~StageRolesTest() override {
    // A test may have already destroyed the parent, so it is destroyed only if still a window.
    if (backEnd.desk.IsWindow(parent)) backEnd.desk.DestroyWindow(parent);
    ResetForcedRepaintTick();
  }

  StageOnlyBackEnd backEnd;
  // Declared after backEnd so that backEnd exists before its roles are handed to the host.
  TestHost host{backEnd.Roles()};
  ws::Hwnd parent = 0;
};

TEST_F(StageRolesTest, SpawnsTicksAndPaintsOverOnlyItsRoles) {
  const Bytes stored = StageBlock(kBack);
  CartoonBox* stage = CreateStageUnit(host, parent, stored, 60, 40);
  ASSERT_NE(stage, nullptr);

  TemplateValues v;
  // A BMP goes through the system's picture loader, which is what makes the pictures role get
  // used.
  v.picture = WriteBmp(4, 4, std::vector<uint32_t>(16, kFlake));  // read by the system's loader
  const Bytes templ = TemplateBlock(v);
  CartoonObject* flakeTemplate = CreateTemplateUnit(host, parent, templ);
  ASSERT_NE(flakeTemplate, nullptr);

  // A flake at (10, 10) moving right 2 pixels every 10 ms for 20 pixels.
  const ObjectId id = stage->CreateObject(flakeTemplate, 10, 10);
  // Angle 90 is the direction that moves the flake to the right in this test.
  stage->SetObjectAngle(id, 90);
  stage->AutoMove(id, 2, 10, 20);
  // Moving 20 pixels at 2 per 10 ms needs 100 ms, so 300 ms lets the move finish and stop at x 30;
  // PumpPending then flushes the paints that follow.
  backEnd.desk.PumpFor(300);  // the stage's own timer moves it; paints follow
  backEnd.desk.PumpPending();

  const Sprite* flake = stage->FindObject(id);
  ASSERT_NE(flake, nullptr);
  EXPECT_NEAR(flake->x, 30, 1e-9);
  EXPECT_NEAR(flake->y, 10, 1e-9);
  const int32_t left = static_cast<int32_t>(flake->x), top = static_cast<int32_t>(flake->y);

  ws::PixelBlock shown = backEnd.desk.ClientPixels(stage->Window());
  ASSERT_EQ(shown.width, 60);
  ASSERT_EQ(shown.height, 40);
  auto at = [&](int32_t x, int32_t y) {
    // Only the color bytes are compared, so the alpha byte of the shown pixels does not matter.
    return shown.pixels[static_cast<size_t>(y * 60 + x)] & 0x00FFFFFFu;
  };
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      // The flake is a 4 by 4 block with its top-left corner at the sprite's final position;
      // everything else must show the background.
      const bool inFlake = x >= left && x < left + 4 && y >= top && y < top + 4;
      ASSERT_EQ(at(x, y), inFlake ? kFlake : kBack) << x << "," << y;
    }

  // Every role the stage is handed was used.
  EXPECT_GT(backEnd.calls.windows, 0);
  EXPECT_GT(backEnd.calls.paint, 0);
  EXPECT_GT(backEnd.calls.system, 0);
  EXPECT_GT(backEnd.calls.pictures, 0);
}

TEST_F(StageRolesTest, TheStageKillsItsTimerWhileItsWindowIsDestroyed) {
  // The desktop would drop the timers of a window that is gone; the stage kills its own
  // while its window is still there, and only a timer it started.
  for (const bool designer : {false, true}) {
    SCOPED_TRACE(designer ? "designer" : "running");
    backEnd.killed.clear();
    const Bytes stored = StageBlock(kBack);
    // The last argument selects designer mode, in which the stage starts no timer.
    CartoonBox* stage = CreateStageUnit(host, parent, stored, 60, 40, ws::WS_VISIBLE, designer);
    ASSERT_NE(stage, nullptr);
    const ws::Hwnd window = stage->Window();
    // Only a running stage has its timer, so only it should kill one.
    EXPECT_EQ(backEnd.desk.HasTimer(window, kStageTimerId), !designer);
    backEnd.desk.DestroyWindow(window);  // the stage deletes itself
    using Killed = StageOnlyBackEnd::Killed;
    const std::vector<Killed> expected =
        designer ? std::vector<Killed>{} : std::vector<Killed>{{window, kStageTimerId, true}};
    EXPECT_EQ(backEnd.killed, expected);
  }
}

}  // namespace
}  // namespace wintrel::stage::testing
