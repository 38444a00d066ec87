// The native program with the read-back check of the end-to-end tests (x11_readback.py),
// a test build only: with WINTREL_X11_READBACK=<file>, each SIGUSR1 makes it hold
// painting, read the screen over its windows (through a connection of its own) and
// compare it with what the model composed there, appending a line to <file>. Key pixels
// must show the desktop as it was before the program started, every other pixel the
// composed one.
//
// Independently of what the program hands over: with WINTREL_X11_READBACK_STOP_MS=<ms> the
// host runs on a virtual clock (from due timer to due timer, whatever the machine's
// speed) that stops <ms> after the start, and with WINTREL_X11_READBACK_EXPECT=<ppm> (the
// window as the simulated desktop composed it with the same start tick, screen and clock,
// `wintrel-sim --window-shot`) and WINTREL_X11_READBACK_DESKTOP=<RRGGBB> (the desktop's
// colour as the test set it) each report also compares the screen with those: the desktop
// colour where the simulated window shows its key, its pixel everywhere else.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/x11/run_x11.h"

namespace {

using wintrel::ws::Hwnd;
using wintrel::ws::Rect;
using wintrel::x11::FrameProbe;
using wintrel::x11::PresentStats;

volatile sig_atomic_t gAsked = 0;
void OnSignal(int) { gAsked = 1; }

uint64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

class Readback final : public FrameProbe {
 public:
  explicit Readback(std::string file) : file_(std::move(file)) {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    sw_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
    sh_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
    desktop_ = ReadScreen(Rect{0, 0, sw_, sh_});
    signal(SIGUSR1, OnSignal);
    if (const char* ms = std::getenv("WINTREL_X11_READBACK_STOP_MS"); ms && *ms)
      stopMs_ = static_cast<uint32_t>(std::strtoul(ms, nullptr, 10));
    if (const char* t = std::getenv("WINTREL_X11_READBACK_START_TICK"); t && *t)
      startTick_ = static_cast<uint32_t>(std::strtoul(t, nullptr, 10));
    if (const char* c = std::getenv("WINTREL_X11_READBACK_DESKTOP"); c && *c)
      desktopColour_ = static_cast<uint32_t>(std::strtoul(c, nullptr, 16));
    if (const char* path = std::getenv("WINTREL_X11_READBACK_EXPECT"); path && *path)
      simulated_ = ReadPpm(path, simW_, simH_);
  }

  std::optional<uint32_t> StopClockAtMs() const override { return stopMs_; }
  std::optional<uint32_t> StartTick() const override { return startTick_; }
  ~Readback() override {
    if (dpy_) XCloseDisplay(dpy_);
  }

  void Composed(Hwnd hwnd, const Rect& rect, const Rect& area, const uint32_t* pixels,
                int32_t stride) override {
    Copy& c = copies_[hwnd];
    if (!(c.rect == rect)) {
      c.rect = rect;
      c.pixels.assign(static_cast<size_t>(rect.Width()) * rect.Height(), 0);
    }
    for (int32_t y = 0; y < area.Height(); ++y)
      std::memcpy(c.pixels.data() + static_cast<size_t>(area.top + y) * rect.Width() + area.left,
                  pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(area.Width()) * 4);
  }

  void Round(const std::vector<Shown>& shown, const PresentStats& stats) override {
    if (!gAsked || !dpy_) return;
    gAsked = 0;
    std::FILE* f = std::fopen(file_.c_str(), "a");
    if (!f) return;
    const int32_t sw = DisplayWidth(dpy_, DefaultScreen(dpy_));
    const int32_t sh = DisplayHeight(dpy_, DefaultScreen(dpy_));
    if (sw != sw_ || sh != sh_) {
      // The desktop as it was at the start no longer fits the screen.
      std::fprintf(f, "skipped: the screen changed size since the start\n");
      std::fclose(f);
      return;
    }
    for (const Shown& s : shown) Compare(f, s, stats);
    std::fclose(f);
  }

 private:
  struct Copy {
    Rect rect;
    std::vector<uint32_t> pixels;
  };

  void Compare(std::FILE* f, const Shown& s, const PresentStats& stats) {
    const auto copy = copies_.find(s.hwnd);
    const Rect area{std::max(0, s.rect.left), std::max(0, s.rect.top), std::min(sw_, s.rect.right),
                    std::min(sh_, s.rect.bottom)};
    if (area.Empty() || copy == copies_.end() || !(copy->second.rect == s.rect)) return;
    const std::vector<uint32_t>& handed = copy->second.pixels;
    size_t keys = 0, drawn = 0, wrong = 0;
    std::vector<uint32_t> expected(static_cast<size_t>(area.Width()) * area.Height());
    for (int32_t y = area.top; y < area.bottom; ++y)
      for (int32_t x = area.left; x < area.right; ++x) {
        const uint32_t c =
            handed[static_cast<size_t>(y - s.rect.top) * s.rect.Width() + (x - s.rect.left)] &
            0x00FFFFFF;
        const bool key = s.keyed && c == s.keyPixel;
        (key ? keys : drawn) += 1;
        expected[static_cast<size_t>(y - area.top) * area.Width() + (x - area.left)] =
            key ? desktop_[static_cast<size_t>(y) * sw_ + x] : c;
      }
    // The compositor draws in its own time: the screen is read again until it agrees or
    // 3 s have passed.
    std::vector<uint32_t> seen;
    const uint64_t start = NowUs();
    for (;;) {
      XSync(dpy_, False);
      seen = ReadScreen(area);
      wrong = 0;
      for (size_t i = 0; i < seen.size(); ++i) wrong += seen[i] != expected[i];
      if (wrong == 0 || NowUs() - start > 3000000) break;
      usleep(50000);  // the compositor's next frame
    }
    std::fprintf(f,
                 "mode=%s window=0x%lx area=%dx%d+%d+%d drawn=%zu key=%zu mismatched=%zu "
                 "waited_ms=%llu presents=%llu uploads=%llu exposed_uploads=%llu shapes=%llu "
                 "input_shapes=%llu\n",
                 s.argb ? "argb" : "shape", s.window, area.Width(), area.Height(), area.left,
                 area.top, drawn, keys, wrong,
                 static_cast<unsigned long long>((NowUs() - start) / 1000),
                 static_cast<unsigned long long>(stats.presents),
                 static_cast<unsigned long long>(stats.uploads),
                 static_cast<unsigned long long>(stats.exposedUploads),
                 static_cast<unsigned long long>(stats.shapes),
                 static_cast<unsigned long long>(stats.inputShapes));
    if (wrong) {
      WritePpm(file_ + ".expected.ppm", expected, area);
      WritePpm(file_ + ".seen.ppm", seen, area);
    }
    if (!simulated_.empty()) CompareWithSimulated(f, s, area, seen);
  }

  // The screen against the simulated desktop's window (its top-left at the overlay's):
  // the desktop's colour where it shows the key, its own pixel elsewhere.
  void CompareWithSimulated(std::FILE* f, const Shown& s, const Rect& area,
                            const std::vector<uint32_t>& seen) {
    if (simW_ != s.rect.Width() || simH_ != s.rect.Height()) {
      std::fprintf(f, "independent: the simulated window is %dx%d, the overlay %dx%d\n", simW_,
                   simH_, s.rect.Width(), s.rect.Height());
      return;
    }
    size_t drawn = 0, wrong = 0;
    std::vector<uint32_t> expected(seen.size());
    for (int32_t y = area.top; y < area.bottom; ++y)
      for (int32_t x = area.left; x < area.right; ++x) {
        const uint32_t sim =
            simulated_[static_cast<size_t>(y - s.rect.top) * simW_ + (x - s.rect.left)];
        const bool key = s.keyed && sim == s.keyPixel;
        drawn += !key;
        const size_t i = static_cast<size_t>(y - area.top) * area.Width() + (x - area.left);
        expected[i] = key ? desktopColour_ : sim;
        wrong += seen[i] != expected[i];
      }
    std::fprintf(f, "independent: drawn=%zu mismatched=%zu\n", drawn, wrong);
    if (wrong) WritePpm(file_ + ".independent.ppm", expected, area);
  }

  // A binary PPM's pixels as 0x00RRGGBB; empty when it cannot be read.
  static std::vector<uint32_t> ReadPpm(const char* path, int32_t& w, int32_t& h) {
    std::vector<uint32_t> out;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    int maxValue = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxValue) == 3 && maxValue == 255 && w > 0 &&
        h > 0 && std::fgetc(f) != EOF) {
      out.resize(static_cast<size_t>(w) * h);
      for (uint32_t& c : out) {
        unsigned char rgb[3];
        if (std::fread(rgb, 1, 3, f) != 3) {
          out.clear();
          break;
        }
        c = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
      }
    }
    std::fclose(f);
    return out;
  }

  // The screen's pixels within `r` (0x00RRGGBB, r-sized), as the root window shows them.
  std::vector<uint32_t> ReadScreen(const Rect& r) {
    std::vector<uint32_t> out(static_cast<size_t>(r.Width()) * r.Height(), 0);
    XImage* image =
        XGetImage(dpy_, DefaultRootWindow(dpy_), r.left, r.top, static_cast<unsigned>(r.Width()),
                  static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int32_t y = 0; y < r.Height(); ++y)
      for (int32_t x = 0; x < r.Width(); ++x)
        out[static_cast<size_t>(y) * r.Width() + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFF;
    XDestroyImage(image);
    return out;
  }

  static void WritePpm(const std::string& path, const std::vector<uint32_t>& px, const Rect& r) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", r.Width(), r.Height());
    for (uint32_t c : px) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                    static_cast<unsigned char>(c >> 8),
                                    static_cast<unsigned char>(c)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }

  std::string file_;
  Display* dpy_ = nullptr;
  int32_t sw_ = 0, sh_ = 0;
  std::vector<uint32_t> desktop_;  // the screen before any window of ours was shown
  std::map<Hwnd, Copy> copies_;    // what the model composed, per window
  std::optional<uint32_t> stopMs_, startTick_;
  uint32_t desktopColour_ = 0;
  std::vector<uint32_t> simulated_;  // the simulated desktop's window, simW_ x simH_
  int32_t simW_ = 0, simH_ = 0;
};

}  // namespace

int main() {
  std::unique_ptr<Readback> probe;
  if (const char* file = std::getenv("WINTREL_X11_READBACK"); file && *file)
    probe = std::make_unique<Readback>(file);
  return wintrel::x11::RunOnX11("wintrel-readback", wintrel::app::WintrelProgram(), probe.get());
}
