// wintrel-sim: the snowfall program, its runtime and its stage on the simulated desktop.
// Writes screenshots of the simulated screen and, on request, the stage's event log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/ids.h"
#include "app/program.h"
#include "platform/sim/sim_desktop.h"

namespace {

const char kUsage[] =
    "usage: wintrel-sim [options]\n"
    "Runs the snowfall on a simulated desktop and ends it with a system close.\n"
    "  --screen WxH          screen size (default 1920x1080)\n"
    "  --work-area X,Y,W,H   work area (default: the screen less a 40-pixel taskbar)\n"
    "  --seconds S           simulated run time before the close (default 10)\n"
    "  --seed N              the start tick; the program seeds its generator from the tick\n"
    "                        count, so this fixes every random draw (default 1000000)\n"
    "  --granularity-us U    timer granularity in microseconds (default 15625)\n"
    "  --shot MS:FILE.png    screenshot at MS simulated milliseconds (repeatable)\n"
    "  --sequence DIR,EVERY,COUNT  COUNT screenshots every EVERY ms into DIR/frame-NNN.png\n"
    "  --event-log FILE      write every stage event: ms window unit event args...\n"
    "  --window-shot MS:FILE.ppm  the program's window as the stage composed it (its key\n"
    "                        colour where nothing is drawn) at MS simulated milliseconds\n"
    "  --desktop 0xRRGGBB    a plain desktop colour instead of the default picture\n"
    "  --help                this text\n"
    "Prints the exit code and the number of sprites seen at the end.\n";

// Both numbers are read in base 10. The first must be followed directly by sep and the second must
// end the string, so "1920x1080" gives 1920 and 1080, while "1920x" or "1920x1080p" fail.
bool ParsePair(const char* s, int& a, int& b, char sep) {
  char* end = nullptr;
  a = static_cast<int>(std::strtol(s, &end, 10));
  if (end == nullptr || *end != sep) return false;
  b = static_cast<int>(std::strtol(end + 1, &end, 10));
  return end != nullptr && *end == 0;
}

// "MS:PATH" (a screenshot's time and file) added to `out`; false when there is no colon.
bool ParseTimedPath(const char* s, std::vector<std::pair<uint32_t, std::string>>& out) {
  // The time is read in base 10 up to the colon, so a non-numeric time such as "abc:f.png" is
  // taken as 0 ms. The path is everything after the first colon and may contain further colons.
  const char* colon = std::strchr(s, ':');
  if (colon == nullptr) return false;
  out.emplace_back(static_cast<uint32_t>(std::strtoul(s, nullptr, 10)), std::string(colon + 1));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wintrel;
  sim::SimConfig config;
  uint32_t seconds = 10;
  std::vector<std::pair<uint32_t, std::string>> shots;
  std::string eventLogPath;
  std::vector<std::pair<uint32_t, std::string>> windowShots;
  std::optional<uint32_t> desktopColor;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as this option's value, or ends the program with status 2 when
    // there is none.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--screen") {
      int w, h;
      // The comma expression prints the usage to stderr and then returns 2.
      if (!ParsePair(value(), w, h, 'x') || w <= 0 || h <= 0) return std::fputs(kUsage, stderr), 2;
      config.screenWidth = w;
      config.screenHeight = h;
    } else if (a == "--work-area") {
      int x, y, w, h;
      if (std::sscanf(value(), "%d,%d,%d,%d", &x, &y, &w, &h) != 4)
        return std::fputs(kUsage, stderr), 2;
      // The rectangle is stored as its edges: "0,0,1920,1040" becomes left 0, top 0, right 1920,
      // bottom 1040.
      config.workArea = ws::Rect{x, y, x + w, y + h};
    } else if (a == "--seconds") {
      // The value is not checked, so text that is not a number gives 0 seconds.
      seconds = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (a == "--seed") {
      // Base 0 accepts a hex tick such as 0xF4240 as well as a decimal one.
      config.startTick = static_cast<uint32_t>(std::strtoul(value(), nullptr, 0));
    } else if (a == "--granularity-us") {
      config.timerGranularityUs = std::strtoull(value(), nullptr, 10);
    } else if (a == "--shot") {
      if (!ParseTimedPath(value(), shots)) return std::fputs(kUsage, stderr), 2;
    } else if (a == "--sequence") {
      char dir[4096];
      unsigned every = 0, count = 0;
      // The directory is read up to the first comma and is bounded by the buffer. EVERY of 0 is
      // refused, while a COUNT of 0 simply adds no shots.
      if (std::sscanf(value(), "%4095[^,],%u,%u", dir, &every, &count) != 3 || every == 0)
        return std::fputs(kUsage, stderr), 2;
      for (unsigned k = 0; k < count; ++k) {
        char name[4200];
        // Shot k is taken at EVERY × (k+1) ms; "dir,100,3" gives dir/frame-000.png at 100 ms,
        // frame-001 at 200 ms and frame-002 at 300 ms.
        std::snprintf(name, sizeof name, "%s/frame-%03u.png", dir, k);
        shots.emplace_back(every * (k + 1), name);
      }
    } else if (a == "--window-shot") {
      if (!ParseTimedPath(value(), windowShots)) return std::fputs(kUsage, stderr), 2;
    } else if (a == "--event-log") {
      eventLogPath = value();
    } else if (a == "--desktop") {
      // The value is read in base 0 and placed unchanged into a 1×1 desktop picture.
      desktopColor = static_cast<uint32_t>(std::strtoul(value(), nullptr, 0));
    } else {
      std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }

  sim::SimDesktop desk(config);
  if (desktopColor) {
    ws::PixelBlock plain;
    plain.width = 1;
    plain.height = 1;
    plain.pixels = {*desktopColor};
    desk.SetDesktopPicture(plain);
  }
  runtime::ProgramImage program = app::WintrelProgram();
  std::ofstream eventLog;
  if (!eventLogPath.empty()) {
    eventLog.open(eventLogPath);
    if (!eventLog) {
      std::fprintf(stderr, "cannot write %s\n", eventLogPath.c_str());
      return 2;
    }
    // The observer captures desk and eventLog by reference; both live until main returns. Window
    // and unit are written in hex, the time, event and arguments in decimal.
    program.unitEventObserver = [&](uint32_t win, uint32_t unit, int32_t event,
                                    std::span<const int32_t> args) {
      eventLog << desk.ElapsedMs() << ' ' << std::hex << win << ' ' << unit << std::dec << ' '
               << event;
      for (int32_t v : args) eventLog << ' ' << v;
      eventLog << '\n';
    };
  }
  bool shotsOk = true;
  for (const auto& [when, path] : shots)
    desk.At(when, [&desk, &shotsOk, path = path] {
      if (desk.SaveScreenPng(path))
        std::printf("screenshot %s\n", path.c_str());
      else
        shotsOk = false;
    });
  for (const auto& [when, path] : windowShots)
    desk.At(when, [&desk, &shotsOk, path = path] {
      // Only the first visible window of class "WintrelWindow" is saved; if none is found, the
      // shot counts as failed.
      for (ws::Hwnd h : desk.TopLevelWindows()) {
        const auto info = desk.Info(h);
        if (!info || info->className != "WintrelWindow" || !info->visible) continue;
        const ws::Rect& r = info->windowRect;
        std::vector<uint32_t> px(static_cast<size_t>(r.Width()) * r.Height());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // The window is composed in its own coordinates, so the buffer and the rectangle both
        // start at 0,0 and are the window's size.
        if (!f || !desk.ComposeTopLevel(h, {0, 0, r.Width(), r.Height()}, px.data())) {
          if (f) std::fclose(f);
          shotsOk = false;
          return;
        }
        // Writes a binary PPM: the P6 header, then three bytes (red, green, blue) per pixel from
        // the 0x..RRGGBB values.
        std::fprintf(f, "P6\n%d %d\n255\n", r.Width(), r.Height());
        for (const uint32_t c : px) {
          const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                        static_cast<unsigned char>(c >> 8),
                                        static_cast<unsigned char>(c)};
          std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
        // The colour key is stored with blue in its low byte, so its bytes are swapped for
        // printing: 0x00F0E0D0 is printed as 0xD0E0F0.
        std::printf("window %s %d,%d %dx%d key 0x%06X\n", path.c_str(), r.left, r.top, r.Width(),
                    r.Height(),
                    ((info->colorKey & 0xFF) << 16) | (info->colorKey & 0xFF00) |
                        ((info->colorKey >> 16) & 0xFF));
        return;
      }
      shotsOk = false;
    });
  // At the end of the run time, WM_CLOSE is posted to every top-level "WintrelWindow", visible or
  // not.
  desk.At(seconds * 1000, [&desk] {
    for (ws::Hwnd h : desk.TopLevelWindows())
      if (auto info = desk.Info(h); info && info->className == "WintrelWindow")
        desk.PostMessage(h, ws::WM_CLOSE, 0, 0);
  });
  // The program gets 60 simulated seconds after the close to exit; if it does not, the run is
  // counted as stopped by the limit.
  desk.SetTimeLimit(seconds * 1000 + 60000);
  const uint32_t code = runtime::RunProcess(desk, program);
  std::printf("exit code %d after %u simulated ms\n", static_cast<int32_t>(code), desk.ElapsedMs());
  if (!shotsOk) {
    std::fprintf(stderr, "a screenshot could not be written\n");
    return 1;
  }
  // The result is 1 if any screenshot failed or the time limit stopped the run; otherwise it is
  // the program's own exit code.
  return desk.StoppedByLimit() ? 1 : static_cast<int>(code);
}
