// The Win32 back end on the real window system (run under Wine by the end-to-end
// checks). Each test drives Win32WindowSystem through the interface only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/seam/window_system.h"
#include "platform/win32/win32_window_system.h"

namespace wintrel::win32 {
namespace {

using namespace ws;
using Bytes = std::vector<uint8_t>;

// Sits above WM_APP, where application-defined messages start, so the tray test's callback id
// cannot clash with a system message; it is only stored in NotifyIconData.callbackMessage.
constexpr uint32_t WM_TRAYNOTIFY = WM_APP + 100;  // the tests' own icon callback

// Writes v little-endian, low byte first: 0x1234 puts 0x34 at `at` and 0x12 at `at + 1`; the
// caller must have sized `b` so that `at + 1` is in range, since operator[] does not check.
void Put16(Bytes& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Byte i takes bits 8i to 8i+7, so 54 is written as 0x36 0x00 0x00 0x00; this is the byte order
// the BMP, icon and font blocks below expect.
void Put32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 16 x 8 JPEG: the left half red, the right half blue.
const Bytes kRedBlueJpeg = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0B, 0x08, 0x09, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x06, 0x08,
    0x0B, 0x0C, 0x0B, 0x0A, 0x0C, 0x09, 0x0A, 0x0A, 0x0A, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0A, 0x07, 0x06, 0x07, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0xFF, 0xC0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00,
    0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x0A, 0x08, 0x09, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x0C, 0x03,
    0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x17, 0xA5, 0x36, 0xFE, 0x08, 0x65, 0x50,
    0x35, 0xEF, 0xFF, 0xD9,
};

// What a window received, and what it does with a message.
struct Recorder {
  // Set by NewRecorder before the window exists, because Proc falls back to DefWindowProc through
  // it from the very first message.
  WindowSystem* ws = nullptr;
  // Every message this window's procedure received, in arrival order, recorded before `handle`
  // runs, so the tests can check which message came first or last.
  std::vector<Message> seen;
  // Returns true when it has dealt with the message and written the reply into its last argument;
  // false hands the message on to DefWindowProc.
  std::function<bool(Recorder&, Hwnd, uint32_t, uintptr_t, intptr_t, intptr_t&)> handle;

  bool Saw(uint32_t message) const {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const Message& m) { return m.message == message; });
  }
  // The window procedure handed to CreateWindow; the `context` given in CreateDesc comes back
  // here, which is how each window reaches its own Recorder.
  static intptr_t Proc(void* context, Hwnd hwnd, uint32_t message, uintptr_t wParam,
                       intptr_t lParam) {
    auto& self = *static_cast<Recorder*>(context);
    // The fifth Message field is left 0; only hwnd, message, wParam and lParam are checked by the
    // tests.
    self.seen.push_back(Message{hwnd, message, wParam, lParam, 0});
    intptr_t result = 0;
    // `result` is returned only when the handler claims the message, so a handler that merely
    // watches (returns false) leaves the default processing intact.
    if (self.handle && self.handle(self, hwnd, message, wParam, lParam, result)) return result;
    return self.ws->DefWindowProc(hwnd, message, wParam, lParam);
  }
};

// Each test gets a fresh Win32WindowSystem with the test class registered; windows and recorders
// made through the helpers are cleaned up in TearDown.
class Win32Test : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "WintrelBackendTest";

  void SetUp() override {
    // A second registration of the same name still returns true (see
    // ClassesRegisterOnceAndNeedAName), so SetUp can register in every test.
    ASSERT_TRUE(ws.RegisterClass(ClassDesc{kClass, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, true}));
  }
  void TearDown() override {
    // Tests may destroy their own windows, so only handles still alive are destroyed; then the
    // queue is drained while the recorders, members destroyed after TearDown, can still take
    // whatever those messages reach.
    for (Hwnd h : windows) {
      if (ws.IsWindow(h)) ws.DestroyWindow(h);
    }
    Message msg;
    while (ws.PeekMessage(msg, true)) ws.DispatchMessage(msg);
  }

  // Recorders are held by unique_ptr so the reference returned here, and the context pointer
  // Create stores, stay valid when the vector grows.
  Recorder& NewRecorder() {
    recorders.push_back(std::make_unique<Recorder>());
    recorders.back()->ws = &ws;
    return *recorders.back();
  }

  // Rect is left, top, right, bottom, so the default place is a 200 x 200 popup at (100, 100);
  // only created handles are remembered, so TearDown never sees 0.
  Hwnd Create(Recorder& r, uint32_t style = WS_POPUP, Rect place = {100, 100, 300, 300},
              Hwnd parent = 0, uint32_t exStyle = WS_EX_TOOLWINDOW) {
    CreateDesc d;
    d.exStyle = exStyle;
    d.className = kClass;
    d.style = style;
    d.Place(place);
    d.parentOrOwner = parent;
    d.proc = &Recorder::Proc;
    d.context = &r;
    const Hwnd h = ws.CreateWindow(d);
    if (h != 0) windows.push_back(h);
    return h;
  }

  // Dispatches messages until `done` holds, for at most five seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    // The condition is tested before each message, so the pump returns as soon as it holds; the
    // deadline is only consulted while it is still false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Message msg;
      if (ws.PeekMessage(msg, true)) {
        // TranslateMessage runs before dispatch, as in an ordinary message loop.
        ws.TranslateMessage(msg);
        ws.DispatchMessage(msg);
      } else {
        // An empty queue sleeps one millisecond rather than spinning, so timers and the system get
        // time to post.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

  Win32WindowSystem ws;
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<Hwnd> windows;
};

// --- windows

TEST_F(Win32Test, EachWindowGetsItsMessagesWithItsOwnContextFromNcCreateOn) {
  // Two windows of one class, each with its own Recorder, to show contexts are kept per window.
  Recorder& a = NewRecorder();
  Recorder& b = NewRecorder();
  const Hwnd ha = Create(a);
  const Hwnd hb = Create(b);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  // Asserted first because front() on an empty vector is undefined.
  ASSERT_FALSE(a.seen.empty());
  // The context must be in place for WM_NCCREATE, the first message of a creation, not only from
  // WM_CREATE on.
  EXPECT_EQ(a.seen.front().message, WM_NCCREATE);
  EXPECT_TRUE(a.Saw(WM_CREATE));
  EXPECT_TRUE(
      std::all_of(a.seen.begin(), a.seen.end(), [&](const Message& m) { return m.hwnd == ha; }));

  // SendMessage is synchronous, so b.seen already holds the message when it returns, with wParam
  // and lParam unchanged.
  ws.SendMessage(hb, WM_USER + 1, 11, 22);
  EXPECT_FALSE(a.Saw(WM_USER + 1));
  ASSERT_TRUE(b.Saw(WM_USER + 1));
  EXPECT_EQ(b.seen.back().wParam, 11u);
  EXPECT_EQ(b.seen.back().lParam, 22);

  ASSERT_TRUE(ws.DestroyWindow(ha));
  EXPECT_FALSE(ws.IsWindow(ha));
  // WM_NCDESTROY is the last message a window gets, so nothing reaches the recorder after it.
  EXPECT_EQ(a.seen.back().message, WM_NCDESTROY);
  EXPECT_TRUE(a.Saw(WM_DESTROY));
  EXPECT_TRUE(ws.IsWindow(hb));
}

TEST_F(Win32Test, AWindowCreatedInsideAnotherOnesCreationKeepsItsOwnContext) {
  Recorder& outer = NewRecorder();
  Recorder& inner = NewRecorder();
  Hwnd innerWindow = 0;
  // Creating a second window from inside the first one's WM_CREATE checks that the inner creation
  // does not take the outer one's context or the other way round; the `innerWindow == 0` guard
  // creates it once.
  outer.handle = [&](Recorder&, Hwnd, uint32_t message, uintptr_t, intptr_t, intptr_t&) {
    if (message == WM_CREATE && innerWindow == 0) innerWindow = Create(inner);
    return false;
  };
  const Hwnd outerWindow = Create(outer);
  ASSERT_NE(outerWindow, 0u);
  ASSERT_NE(innerWindow, 0u);
  ASSERT_FALSE(inner.seen.empty());
  EXPECT_EQ(inner.seen.front().message, WM_NCCREATE);
  EXPECT_TRUE(std::all_of(inner.seen.begin(), inner.seen.end(),
                          [&](const Message& m) { return m.hwnd == innerWindow; }));
  ws.SendMessage(outerWindow, WM_USER + 2, 0, 0);
  EXPECT_TRUE(outer.Saw(WM_USER + 2));
  EXPECT_FALSE(inner.Saw(WM_USER + 2));
}

TEST_F(Win32Test, ClassesRegisterOnceAndNeedAName) {
  // Re-registering an existing name succeeds while an empty name is refused.
  EXPECT_TRUE(ws.RegisterClass(ClassDesc{kClass, 0, true}));  // already there
  EXPECT_FALSE(ws.RegisterClass(ClassDesc{"", 0, true}));
  Recorder& r = NewRecorder();
  CreateDesc d;
  d.className = "NoSuchClassHere";
  d.style = WS_POPUP;
  d.proc = &Recorder::Proc;
  d.context = &r;
  // An unknown class yields 0 and the procedure is never called, so the recorder stays empty.
  EXPECT_EQ(ws.CreateWindow(d), 0u);
  EXPECT_TRUE(r.seen.empty());
}

TEST_F(Win32Test, StylesAndPlacesAreThoseOfTheSystem) {
  Recorder& r = NewRecorder();
  const Hwnd top = Create(r, WS_POPUP, Rect{100, 100, 300, 250});
  ASSERT_NE(top, 0u);
  const int32_t before = ws.GetWindowLong(top, GWL_EXSTYLE);
  // SetWindowLong returns the previous value, which is compared with what GetWindowLong read.
  EXPECT_EQ(ws.SetWindowLong(top, GWL_EXSTYLE, before | WS_EX_LAYERED), before);
  EXPECT_NE(ws.GetWindowLong(top, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_TRUE(ws.SetLayeredWindowAttributes(top, 0xF0F0F0, 255, LWA_COLORKEY));

  EXPECT_EQ(ws.GetWindowRect(top), (Rect{100, 100, 300, 250}));
  EXPECT_EQ(ws.GetWindowRectInParent(top), (Rect{100, 100, 300, 250}));
  // A WS_POPUP has no frame here, so the client area is the whole 200 x 150 window.
  EXPECT_EQ(ws.GetClientRect(top), (Rect{0, 0, 200, 150}));

  Recorder& c = NewRecorder();
  const Hwnd child = Create(c, WS_CHILD | WS_CLIPSIBLINGS, Rect{10, 20, 40, 60}, top, 0);
  ASSERT_NE(child, 0u);
  // A child's screen rectangle is its place offset by the parent's origin: (10, 20) + (100, 100)
  // gives (110, 120).
  EXPECT_EQ(ws.GetWindowRect(child), (Rect{110, 120, 140, 160}));
  EXPECT_EQ(ws.GetWindowRectInParent(child), (Rect{10, 20, 40, 60}));
  EXPECT_EQ(ws.GetParent(child), top);

  // An owned top-level window is placed on the screen, not in its owner.
  Recorder& o = NewRecorder();
  // With WS_POPUP the parent argument is an owner, so the place is in screen coordinates and is
  // returned as given.
  const Hwnd owned = Create(o, WS_POPUP, Rect{5, 6, 25, 36}, top);
  ASSERT_NE(owned, 0u);
  EXPECT_EQ(ws.GetWindowRectInParent(owned), (Rect{5, 6, 25, 36}));

  // Repaint is false, yet WM_SIZE must still reach the child.
  EXPECT_TRUE(ws.MoveWindow(child, 0, 0, 200, 150, false));
  EXPECT_EQ(ws.GetWindowRectInParent(child), (Rect{0, 0, 200, 150}));
  EXPECT_TRUE(c.Saw(WM_SIZE));
}

// --- painting

TEST_F(Win32Test, APaintSeesTheBoundingBoxAndTheRegionsOwnRectangles) {
  Recorder& r = NewRecorder();
  std::vector<PaintContext> paints;
  r.handle = [&](Recorder&, Hwnd hwnd, uint32_t message, uintptr_t, intptr_t, intptr_t& result) {
    // Replying 1 to WM_ERASEBKGND marks the background as erased.
    if (message == WM_ERASEBKGND) {
      result = 1;
      return true;
    }
    if (message != WM_PAINT) return false;
    PaintContext paint = ws.BeginPaint(hwnd);
    // Rows are two pixels wider than the clip and that wider stride is passed, so the copy must
    // step by the stride and not by the width; std::max keeps the count from going negative.
    const std::vector<uint32_t> pixels(
        static_cast<std::size_t>(paint.clip.Width() + 2) * std::max(0, paint.clip.Height()),
        0x00FF8000);
    ws.SetDIBitsToDevice(paint, paint.clip.left, paint.clip.top, paint.clip.Width(),
                         paint.clip.Height(), pixels.data(), paint.clip.Width() + 2);
    ws.EndPaint(paint);
    paints.push_back(paint);
    return true;
  };
  const Hwnd h = Create(r, WS_POPUP, Rect{100, 100, 300, 300});
  ASSERT_NE(h, 0u);
  ws.ShowWindow(h, SW_SHOWNA);
  ASSERT_TRUE(ws.UpdateWindow(h));
  ASSERT_FALSE(paints.empty());
  // The first paint after showing covers the whole 200 x 200 client area.
  EXPECT_EQ(paints.back().clip, (Rect{0, 0, 200, 200}));
  paints.clear();

  // Two disjoint rectangles: the clip is their bounding box, (10, 10) to (130, 150), while each
  // rectangle of the region must lie inside one of them.
  const Rect small{10, 10, 20, 20}, far{100, 120, 130, 150};
  ws.InvalidateRect(h, &small, true);
  ws.InvalidateRect(h, &far, true);
  ASSERT_TRUE(ws.UpdateWindow(h));
  ASSERT_EQ(paints.size(), 1u);
  const PaintContext& paint = paints.front();
  EXPECT_NE(paint.dc, 0u);
  EXPECT_EQ(paint.clip, (Rect{10, 10, 130, 150}));
  int64_t area = 0;
  for (const Rect& rect : paint.rects) {
    area += int64_t{rect.Width()} * rect.Height();
    const bool inSmall = rect.left >= small.left && rect.right <= small.right &&
                         rect.top >= small.top && rect.bottom <= small.bottom;
    const bool inFar = rect.left >= far.left && rect.right <= far.right && rect.top >= far.top &&
                       rect.bottom <= far.bottom;
    EXPECT_TRUE(inSmall || inFar) << rect.left << "," << rect.top << "," << rect.right << ","
                                  << rect.bottom;
  }
  // The areas must add up to 10 * 10 + 30 * 30 = 1000, so the rectangles cover the two invalid
  // ones and nothing of the space between.
  EXPECT_EQ(area, 10 * 10 + 30 * 30);

  // Nothing is pending after the paint.
  ASSERT_TRUE(ws.UpdateWindow(h));
  EXPECT_EQ(paints.size(), 1u);
}

// --- surfaces and bitmaps

uint32_t Rgb(const std::vector<uint32_t>& pixels, int32_t width, int32_t x, int32_t y) {
  // Rows are width pixels apart; the top byte is masked off so only red, green and blue are
  // compared.
  return pixels[static_cast<std::size_t>(y) * width + x] & 0x00FFFFFF;
}

TEST_F(Win32Test, SurfacesAreTopDownAndFilledWithColourRefs) {
  uint32_t* pixels = nullptr;
  const Hsurface s = ws.CreateSurface(4, 3, &pixels);
  ASSERT_NE(s, 0u);
  ASSERT_NE(pixels, nullptr);
  // FillSurface takes colours as 0x00BBGGRR while the pixels read back as 0x00RRGGBB, so 0x0000FF
  // in comes out as 0xFF0000.
  ws.FillSurface(s, Rect{0, 0, 4, 3}, 0xF0F0F0);
  // Rect{1, 0, 3, 1} covers x 1 and 2 of row 0, the only pixels expected red.
  ws.FillSurface(s, Rect{1, 0, 3, 1}, 0x0000FF);  // red as 0x00BBGGRR
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool red = y == 0 && (x == 1 || x == 2);
      EXPECT_EQ(pixels[y * 4 + x] & 0xFFFFFF, red ? 0xFF0000u : 0xF0F0F0u) << x << "," << y;
    }
  }
  ws.DestroySurface(s);
  ws.DestroySurface(s);  // a second time, or an unknown surface, does nothing

  // Pre-set to a non-null value so the test can see a failed CreateSurface (zero width) reset the
  // out pointer.
  uint32_t* none = reinterpret_cast<uint32_t*>(1);
  EXPECT_EQ(ws.CreateSurface(0, 5, &none), 0u);
  EXPECT_EQ(none, nullptr);
  // 12345 was never returned by CreateSurface; the fill on it must return without effect.
  ws.FillSurface(12345, Rect{0, 0, 1, 1}, 0);
}

// A 24-bit bottom-up BMP file of 3 x 2 pixels: top row red, green, blue; bottom row
// white, black, grey.
Bytes SmallBmp() {
  // Each row holds 3 pixels of 3 bytes, 9 bytes, rounded up to a multiple of 4; the file is 54 + 2
  // * 12 = 78 bytes.
  const uint32_t stride = 12;  // 9 bytes padded to 4
  Bytes b(54 + stride * 2, 0);
  b[0] = 'B';
  b[1] = 'M';
  // BMP header fields: file size at 2, pixel data offset 54 at 10, a 40-byte info header at 14,
  // width 3 at 18, height 2 at 22 (positive, so rows are stored bottom-up), 1 plane at 26, 24 bits
  // per pixel at 28; compression stays 0.
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, 3);
  Put32(b, 22, 2);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  const uint8_t rows[2][9] = {{255, 255, 255, 0, 0, 0, 128, 128, 128},  // bottom row, B G R
                              {0, 0, 255, 0, 255, 0, 255, 0, 0}};       // top row
  // Only 9 bytes per row are copied; the 3 padding bytes stay zero.
  for (int row = 0; row < 2; ++row) std::memcpy(b.data() + 54 + row * stride, rows[row], 9);
  return b;
}

TEST_F(Win32Test, ABmpBecomesABitmapOfItsSizeReadTopDown) {
  const Hbitmap bitmap = ws.PictureToBitmap(SmallBmp());
  ASSERT_NE(bitmap, 0u);
  EXPECT_EQ(ws.BitmapSize(bitmap)->width, 3);
  EXPECT_EQ(ws.BitmapSize(bitmap)->height, 2);
  const auto block = ws.BitmapToPixels(bitmap);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->pixels.size(), 6u);
  // Read back top-down as 0x00RRGGBB: the top row first, though it was stored second.
  const uint32_t expected[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(block->pixels[i] & 0xFFFFFF, expected[i]) << i;

  // Copied at its own size, clipped by the surface.
  uint32_t* pixels = nullptr;
  const Hsurface s = ws.CreateSurface(5, 5, &pixels);
  ASSERT_NE(s, 0u);
  ws.FillSurface(s, Rect{0, 0, 5, 5}, 0xF0F0F0);
  // Drawn at (-1, 4): bitmap column 0 falls off the left and row 1 falls below the 5-pixel
  // surface, so (0, 4) is green, (1, 4) blue, and (2, 4) and (0, 3) keep the fill.
  ws.DrawBitmap(s, bitmap, -1, 4);
  const std::vector<uint32_t> drawn(pixels, pixels + 25);
  EXPECT_EQ(Rgb(drawn, 5, 0, 4), 0x00FF00u);
  EXPECT_EQ(Rgb(drawn, 5, 1, 4), 0x0000FFu);
  EXPECT_EQ(Rgb(drawn, 5, 2, 4), 0xF0F0F0u);
  EXPECT_EQ(Rgb(drawn, 5, 0, 3), 0xF0F0F0u);

  // Stretched to twice its size without halftoning: each pixel becomes a 2 x 2 block.
  ws.StretchBitmap(s, bitmap, Rect{0, 0, 6, 4}, false);
  const std::vector<uint32_t> stretched(pixels, pixels + 25);
  EXPECT_EQ(Rgb(stretched, 5, 0, 0), 0xFF0000u);
  EXPECT_EQ(Rgb(stretched, 5, 1, 1), 0xFF0000u);
  EXPECT_EQ(Rgb(stretched, 5, 2, 1), 0x00FF00u);
  EXPECT_EQ(Rgb(stretched, 5, 0, 2), 0xFFFFFFu);
  EXPECT_EQ(Rgb(stretched, 5, 4, 3), 0x808080u);
  ws.DestroySurface(s);
  ws.DeleteBitmap(bitmap);
}

// A 32 x 32 icon image with alpha: the left half opaque red, the right half clear.
Bytes RedHalfIconImage() {
  constexpr int n = 32;
  // A 40-byte info header, 32 * 32 colour pixels of 4 bytes, then an AND mask of one bit per
  // pixel, 4 bytes per row, left all zero.
  Bytes image(40 + n * n * 4 + n * 4, 0);
  Put32(image, 0, 40);
  Put32(image, 4, n);
  // Icon images give twice the height, counting the colour image and the AND mask stacked.
  Put32(image, 8, 2 * n);
  Put16(image, 12, 1);
  Put16(image, 14, 32);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // 0xFFFF0000 is opaque red as stored little-endian in B, G, R, A order; each row splits at x
      // 16, so the bottom-up row order does not change the picture.
      Put32(image, 40 + (y * n + x) * 4, x < n / 2 ? 0xFFFF0000u : 0x00000000u);
    }
  }
  return image;
}

Bytes IconFile(uint16_t type, const Bytes& image) {
  // A 6-byte header (reserved, type, count 1) plus one 16-byte directory entry gives the 22 bytes
  // before the image.
  Bytes file(22 + image.size(), 0);
  Put16(file, 2, type);
  Put16(file, 4, 1);
  file[6] = 32;
  file[7] = 32;
  // For type 1 (icon) these fields are planes 1 and 32 bits per pixel; for type 2 (cursor) they
  // hold the hot spot, here 0, 0.
  Put16(file, 10, type == 1 ? 1 : 0);
  Put16(file, 12, type == 1 ? 32 : 0);
  Put32(file, 14, static_cast<uint32_t>(image.size()));
  Put32(file, 18, 22);
  std::copy(image.begin(), image.end(), file.begin() + 22);
  return file;
}

TEST_F(Win32Test, IconsAndCursorsComeBackDrawnOnWhite) {
  for (uint16_t type : {1, 2}) {
    const Hbitmap bitmap = ws.PictureToBitmap(IconFile(type, RedHalfIconImage()));
    ASSERT_NE(bitmap, 0u) << "type " << type;
    const auto block = ws.BitmapToPixels(bitmap);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->width, 32);
    EXPECT_EQ(block->height, 32);
    // (4, 4) lies in the opaque red half; (28, 28) in the clear half, which must come out white.
    EXPECT_EQ(Rgb(block->pixels, 32, 4, 4), 0xFF0000u) << "type " << type;
    EXPECT_EQ(Rgb(block->pixels, 32, 28, 28), 0xFFFFFFu) << "type " << type;
    ws.DeleteBitmap(bitmap);
  }
}

TEST_F(Win32Test, AJpegIsDecodedByTheSystemsPictureLoader) {
  const Hbitmap bitmap = ws.PictureToBitmap(kRedBlueJpeg);
  ASSERT_NE(bitmap, 0u);
  const auto block = ws.BitmapToPixels(bitmap);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->width, 16);
  EXPECT_EQ(block->height, 8);
  // Per-channel tolerance of 24 allows for lossy decoding; the sample points (2, 2) and (13, 6)
  // lie well inside the red and the blue half.
  auto near = [](uint32_t pixel, uint32_t want) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((pixel >> shift) & 0xFF),
                b = static_cast<int>((want >> shift) & 0xFF);
      if (std::abs(a - b) > 24) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(Rgb(block->pixels, 16, 2, 2), 0xFF0000))
      << std::hex << Rgb(block->pixels, 16, 2, 2);
  EXPECT_TRUE(near(Rgb(block->pixels, 16, 13, 6), 0x0000FF))
      << std::hex << Rgb(block->pixels, 16, 13, 6);
  ws.DeleteBitmap(bitmap);
}

TEST_F(Win32Test, UnreadablePicturesGiveNoBitmap) {
  Bytes garbage(100);
  // A fixed byte pattern, so the input is the same on every run.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  Bytes truncatedBmp = SmallBmp();
  // 30 bytes ends inside the 54-byte header.
  truncatedBmp.resize(30);
  Bytes iconPastEnd = IconFile(1, RedHalfIconImage());
  // Ten bytes short, so the directory's image size runs past the end of the file.
  iconPastEnd.resize(iconPastEnd.size() - 10);
  Bytes truncatedJpeg(kRedBlueJpeg.begin(), kRedBlueJpeg.begin() + 40);
  for (const Bytes& bytes :
       {Bytes{}, Bytes{'B', 'M', 0}, garbage, truncatedBmp, iconPastEnd, truncatedJpeg}) {
    const Hbitmap bitmap = ws.PictureToBitmap(bytes);
    EXPECT_EQ(bitmap, 0u) << bytes.size() << " bytes";
    // A bitmap that was wrongly produced is still deleted so it does not outlive the test.
    if (bitmap != 0) ws.DeleteBitmap(bitmap);
  }
  // Handle 0 gives empty results from both queries.
  EXPECT_FALSE(ws.BitmapSize(0));
  EXPECT_FALSE(ws.BitmapToPixels(0));
}

// --- text

TEST_F(Win32Test, GbkTextReachesTheWideCallsIntact) {
  // Each two-byte GBK sequence must become the single wide character given, while ASCII passes
  // through one for one; empty in gives empty out.
  EXPECT_EQ(Win32WindowSystem::WideText("\xD1\xA9"), std::wstring(1, L'\x96EA'));  // snow
  EXPECT_EQ(Win32WindowSystem::WideText("a\xB9\xD8\xD3\xDA!"),
            (std::wstring{L'a', L'\x5173', L'\x4E8E', L'!'}));
  EXPECT_EQ(Win32WindowSystem::WideText(""), std::wstring());
}

TEST_F(Win32Test, TextIsMeasuredAndDrawnLineByLine) {
  const TextExtent ab = ws.MeasureText(0, "ab");
  const TextExtent abab = ws.MeasureText(0, "abab");
  ASSERT_GT(ab.width, 0);
  ASSERT_GT(ab.height, 0);
  // Four characters are wider than two, on the same line height.
  EXPECT_GT(abab.width, ab.width);
  EXPECT_EQ(abab.height, ab.height);

  const int32_t h = ab.height;
  const std::array<GbkText, 2> lines = {"ab", "ab"};
  // The second line starts at h + 2, leaving a two-row gap, and the block is exactly ab.width by
  // 2h + 2.
  const std::array<int32_t, 2> tops = {0, h + 2};
  const PixelBlock block =
      ws.DrawTextLines(0, lines, tops, 0x000000, 0xFFFFFF, ab.width, 2 * h + 2);
  ASSERT_EQ(block.width, ab.width);
  ASSERT_EQ(block.height, 2 * h + 2);
  // Counts non-white pixels in rows top up to but not including bottom.
  auto inkIn = [&](int32_t top, int32_t bottom) {
    int ink = 0;
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = 0; x < block.width; ++x)
        ink += Rgb(block.pixels, block.width, x, y) != 0xFFFFFF;
    }
    return ink;
  };
  EXPECT_GT(inkIn(0, h), 0);
  EXPECT_GT(inkIn(h + 2, 2 * h + 2), 0);
  EXPECT_EQ(inkIn(h, h + 2), 0);  // the gap between the lines

  // More lines than tops: only the lines with a top are drawn.
  const std::array<GbkText, 2> two = {"ab", "ab"};
  const std::array<int32_t, 1> one = {0};
  // Only one top is given, so only the first line is drawn; a zero width gives a block with no
  // pixels.
  EXPECT_EQ(ws.DrawTextLines(0, two, one, 0, 0xFFFFFF, ab.width, h).height, h);
  EXPECT_EQ(ws.DrawTextLines(0, two, one, 0, 0xFFFFFF, 0, h).pixels.size(), 0u);
}

Bytes LogFont(int32_t height, const char* face) {
  // The byte layout of a LOGFONT: height at 0, weight 400 at 16, the face name from 28 to the end;
  // the zero fill ends the name when it is shorter than 32 bytes.
  Bytes b(60, 0);
  Put32(b, 0, static_cast<uint32_t>(height));
  Put32(b, 16, 400);
  std::memcpy(b.data() + 28, face, std::strlen(face));
  return b;
}

TEST_F(Win32Test, FontsComeFromSixtyByteBlocks) {
  // A negative height asks for the character height; -40 must measure taller than handle 0 does.
  const Hfont big = ws.CreateFontFromLogFont(LogFont(-40, "Tahoma"));
  ASSERT_NE(big, 0u);
  EXPECT_GT(ws.MeasureText(big, "ab").height, ws.MeasureText(0, "ab").height);
  ws.DeleteFont(big);
  Bytes shortBlock = LogFont(-40, "Tahoma");
  // 59 bytes, one short of a full block, is refused.
  shortBlock.pop_back();
  EXPECT_EQ(ws.CreateFontFromLogFont(shortBlock), 0u);
  ws.DeleteFont(0);
}

// --- external routines

TEST_F(Win32Test, ExternalRoutinesAreFoundByNameAndGivenTheirArguments) {
  Recorder& r = NewRecorder();
  const Hwnd h = Create(r, WS_POPUP | WS_CLIPCHILDREN);
  ASSERT_NE(h, 0u);
  const uintptr_t getLong = ws.ResolveExternalRoutine("GetWindowLongA");
  ASSERT_NE(getLong, 0u);
  // Resolving the same name again returns the same address.
  EXPECT_EQ(ws.ResolveExternalRoutine("GetWindowLongA"), getLong);

  const std::array<intptr_t, 2> args = {static_cast<intptr_t>(h), GWL_STYLE};
  const ExternalCallResult style = ws.CallExternalRoutine(getLong, args);
  // `consumed` reports how many arguments the routine took: two for GetWindowLongA.
  EXPECT_EQ(style.consumed, 2);
  // WS_POPUP is the top bit: the 32-bit result comes back sign-extended.
  EXPECT_EQ(style.result, static_cast<intptr_t>(ws.GetWindowLong(h, GWL_STYLE)));
  EXPECT_LT(style.result, 0);

  const uintptr_t tick = ws.ResolveExternalRoutine("GetTickCount");
  ASSERT_NE(tick, 0u);
  const uint32_t before = ws.TickCount();
  const ExternalCallResult now = ws.CallExternalRoutine(tick, {});
  EXPECT_EQ(now.consumed, 0);
  // Unsigned subtraction keeps the difference small even if the tick count wraps between the two
  // reads.
  EXPECT_LE(static_cast<uint32_t>(now.result) - before, 1000u);

  EXPECT_NE(ws.ResolveExternalRoutine("SetLayeredWindowAttributes"), 0u);
  // Routines outside the first library searched are found as well.
  EXPECT_NE(ws.ResolveExternalRoutine("Shell_NotifyIconW"), 0u);  // shell32
  EXPECT_EQ(ws.ResolveExternalRoutine("NoSuchRoutineAnywhere"), 0u);
  EXPECT_EQ(ws.ResolveExternalRoutine(""), 0u);
  EXPECT_EQ(ws.ResolveExternalRoutine("#0"), 0u);

  // One more than kMaxExternalArguments is refused with nothing consumed, as are address 0 and
  // 9999, which no resolve returned.
  const std::vector<intptr_t> tooMany(Win32WindowSystem::kMaxExternalArguments + 1, 0);
  EXPECT_EQ(ws.CallExternalRoutine(getLong, tooMany).consumed, 0);
  EXPECT_EQ(ws.CallExternalRoutine(0, args).consumed, 0);
  EXPECT_EQ(ws.CallExternalRoutine(9999, args).consumed, 0);

  // After the libraries are freed the old address no longer calls, but resolving loads the name
  // again.
  ws.FreeExternalLibraries();
  EXPECT_EQ(ws.CallExternalRoutine(getLong, args).consumed, 0);
  EXPECT_NE(ws.ResolveExternalRoutine("GetWindowLongA"), 0u);
}

// --- messages and timers

TEST_F(Win32Test, PostedMessagesAreFetchedAndDispatchedAndQuitEndsTheLoop) {
  Recorder& r = NewRecorder();
  const Hwnd h = Create(r);
  ASSERT_NE(h, 0u);
  Message drain;
  while (ws.PeekMessage(drain, true)) ws.DispatchMessage(drain);

  ASSERT_TRUE(ws.PostMessage(h, WM_USER + 5, 7, 9));
  Message msg;
  // A peek with false leaves the message queued, so GetMessage still fetches it.
  ASSERT_TRUE(ws.PeekMessage(msg, false));
  EXPECT_EQ(msg.message, WM_USER + 5);
  ASSERT_TRUE(ws.GetMessage(msg));
  EXPECT_EQ(msg.hwnd, h);
  EXPECT_EQ(msg.message, WM_USER + 5);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.lParam, 9);
  ws.DispatchMessage(msg);
  ASSERT_TRUE(r.Saw(WM_USER + 5));

  ws.PostQuitMessage(3);
  // GetMessage returns false for WM_QUIT and carries the exit code in wParam.
  EXPECT_FALSE(ws.GetMessage(msg));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Win32Test, ATimerTicksUntilKilled) {
  Recorder& r = NewRecorder();
  const Hwnd h = Create(r);
  ASSERT_NE(h, 0u);
  // Timer id 7 every 10 ms; PumpUntil gives it up to five seconds to show up as WM_TIMER with
  // wParam 7.
  ASSERT_TRUE(ws.SetTimer(h, 7, 10));
  ASSERT_TRUE(PumpUntil([&] {
    return std::any_of(r.seen.begin(), r.seen.end(),
                       [](const Message& m) { return m.message == WM_TIMER && m.wParam == 7; });
  }));
  EXPECT_TRUE(ws.KillTimer(h, 7));
  // The timer is already gone, so the second kill fails.
  EXPECT_FALSE(ws.KillTimer(h, 7));
}

// --- tray, menus, system

TEST_F(Win32Test, TrayIconsAreMadeFromIconImagesAndShownInTheNotificationArea) {
  const Bytes image = RedHalfIconImage();
  // The image is given without the icon file's header and directory; one byte short, or empty,
  // gives 0.
  const Hicon icon = ws.CreateIconFromResourceEx(image, 32, 32);
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(ws.CreateIconFromResourceEx(std::span(image).first(image.size() - 1), 32, 32), 0u);
  EXPECT_EQ(ws.CreateIconFromResourceEx({}, 32, 32), 0u);

  Recorder& r = NewRecorder();
  const Hwnd h = Create(r);
  ASSERT_NE(h, 0u);
  NotifyIconData data;
  data.hwnd = h;
  data.id = 100;
  data.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.callbackMessage = WM_TRAYNOTIFY;
  data.icon = icon;
  // The tip field is filled to its end with no terminator.
  std::memset(data.tip, 'x', sizeof data.tip);  // no terminator: the tip stops at the field's end
  EXPECT_TRUE(ws.ShellNotifyIcon(NIM_ADD, data));
  EXPECT_TRUE(ws.ShellNotifyIcon(NIM_MODIFY, data));
  EXPECT_TRUE(ws.ShellNotifyIcon(NIM_DELETE, data));
  EXPECT_TRUE(ws.DestroyIcon(icon));
}

TEST_F(Win32Test, MenusTakeGbkItemsSeparatorsAndSubmenus) {
  const Hmenu sub = ws.CreatePopupMenu();
  const Hmenu menu = ws.CreatePopupMenu();
  ASSERT_NE(sub, 0u);
  ASSERT_NE(menu, 0u);
  // The tab separates the item text from the shortcut shown beside it.
  EXPECT_TRUE(ws.AppendMenu(sub, MenuItem{MF_STRING | MF_CHECKED, 3, 0, "x\tCtrl+X"}));
  EXPECT_TRUE(ws.AppendMenu(menu, MenuItem{MF_STRING, 1, 0, "\xB9\xD8\xD3\xDA"}));
  EXPECT_TRUE(ws.AppendMenu(menu, MenuItem{MF_SEPARATOR, 0, 0, ""}));
  EXPECT_TRUE(ws.AppendMenu(menu, MenuItem{MF_STRING | MF_GRAYED, 2, 0, "\xCD\xCB\xB3\xF6"}));
  EXPECT_TRUE(ws.AppendMenu(menu, MenuItem{MF_POPUP, 0, sub, "more"}));
  // Destroying the parent menu also destroys the submenu, so destroying the submenu afterwards
  // fails.
  EXPECT_TRUE(ws.DestroyMenu(menu));  // destroys the submenu with it
  EXPECT_FALSE(ws.DestroyMenu(sub));
}

TEST_F(Win32Test, TheWorkAreaAndDisplayAreTheSystems) {
  const Rect work = ws.WorkAreaNearest(0);
  EXPECT_FALSE(work.Empty());
  // The work area nearest handle 0 must lie within the screen reported by the system metrics.
  EXPECT_LE(work.right, ws.GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(work.bottom, ws.GetSystemMetrics(SM_CYSCREEN));
  const auto bits = ws.DisplayBitsPerPixel();
  ASSERT_TRUE(bits);
  EXPECT_GE(*bits, 8);
}

}  // namespace
}  // namespace wintrel::win32
