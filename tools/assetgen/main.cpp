// wintrel-assetgen: draws the program's pictures and writes them, byte for byte the same
// on every run: the eight snowflakes, the tray icon, the template's design-time GIF, and
// a contact sheet of them all, with each flake also as the stage draws it (decoded,
// turned, shrunk and blended by the stage's own code). From the top of the tree:
//   wintrel-assetgen --assets assets --sheet docs/contact-sheet.png
// With --hicolor DIR it draws only the program's icon for the desktop's icon theme, at
// every size a menu or a panel asks for, as DIR/<n>x<n>/apps/wintrel.png (the build does
// this for the installed program).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stage/image/decode_picture.h"
#include "stage/image/sprite_image.h"
#include "stage/image/turn_zoom.h"
#include "stage/render/compositor.h"
#include "tools/assetgen/containers.h"
#include "tools/assetgen/flake.h"
#include "tools/assetgen/png_io.h"
#include "tools/image/bmp_services.h"

namespace wintrel::assetgen {
namespace {

struct FlakeFile {
  int32_t width, height;
  const char* colour;
};
constexpr FlakeFile kFlakes[8] = {
    {326, 286, "pale cyan"},     {288, 328, "pale pink"},  {288, 328, "pink"},
    {288, 330, "pale peach"},    {288, 328, "pale green"}, {326, 280, "pale mint"},
    {329, 306, "pale sky blue"}, {333, 288, "pale gold"},
};
constexpr int kSamples = 5;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "wintrel-assetgen: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

// Composes `src` (straight RGBA) over `dst` (RGB) at (x, y), shrunk by `shrink` (box
// filter over premultiplied colour) or grown by `-shrink` (nearest neighbour).
void Place(std::vector<uint8_t>& dst, int32_t dw, int32_t dh, const Rgba& src, int32_t x0,
           int32_t y0, int shrink) {
  const int grow = shrink < 0 ? -shrink : 1;
  const int down = shrink > 0 ? shrink : 1;
  const int32_t w = src.width * grow / down, h = src.height * grow / down;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0}, alpha = 0;
      for (int sy = 0; sy < down; ++sy) {
        for (int sx = 0; sx < down; ++sx) {
          const int32_t ux = (x * down + sx) / grow, uy = (y * down + sy) / grow;
          const uint8_t* p = src.pixels.data() + (static_cast<size_t>(uy) * src.width + ux) * 4;
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) acc[c] += p[c] * a;
          alpha += a;
        }
      }
      const double n = down * down;
      const int32_t dx = x0 + x, dy = y0 + y;
      if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) continue;
      uint8_t* q = dst.data() + (static_cast<size_t>(dy) * dw + dx) * 3;
      for (int c = 0; c < 3; ++c) {
        const double v = acc[c] / n + q[c] * (1.0 - alpha / n);
        q[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
    }
  }
}

// The sprites of the flakes as the stage draws them, one row per picture on a dark and
// on a light ground: at 1:1, the headings kAngles at the smallest and the largest zoom;
// then, magnified kMagnify times pixel for pixel, kCloseAngles at both zooms.
constexpr int32_t kAngles[] = {100, 140, 180, 220, 260};
constexpr int32_t kCloseAngles[] = {150, 180};
constexpr int32_t kZooms[] = {50, 80};
constexpr int32_t kMagnify = 4;
constexpr int32_t kSmallCell = 38, kRowHeight = 148, kRowGap = 6;

// Draws the stage's sprite into `ground` (B, G, R, T pixels) with its top-left corner at
// (x, y), magnified `scale` times, through the stage's own blend.
void DrawSprite(std::vector<uint32_t>& ground, int32_t gw, int32_t gh,
                const image::SpriteImage& sprite, int32_t x, int32_t y, int32_t scale) {
  std::vector<uint32_t> big(static_cast<size_t>(sprite.width) * scale * sprite.height * scale);
  const int32_t bw = sprite.width * scale, bh = sprite.height * scale;
  for (int32_t r = 0; r < bh; ++r) {
    for (int32_t c = 0; c < bw; ++c) {
      big[static_cast<size_t>(r) * bw + c] =
          sprite.frames[0].pixels[static_cast<size_t>(r / scale) * sprite.width + c / scale];
    }
  }
  stage::BlendImage(ground.data(), gw, gh, big.data(), bw, bh, x, y, 0, 0, bw, bh, 0,
                    sprite.frames[0].colorKey);
}

// One band of prepared flakes per picture, `width` wide, on the ground colour (0xRRGGBB).
std::vector<uint32_t> PreparedBand(const std::vector<std::vector<uint8_t>>& pngs, int32_t width,
                                   uint32_t ground, int32_t left) {
  const int32_t h = static_cast<int32_t>(pngs.size()) * (kRowHeight + kRowGap);
  std::vector<uint32_t> band(static_cast<size_t>(width) * h, ground);  // B, G, R, T: 0x00RRGGBB
  image_tool::BmpServices services;
  for (size_t k = 0; k < pngs.size(); ++k) {
    const image::SpriteImage base = image::DecodePicture(services, pngs[k], 0x00F0F0F0, false);
    const int32_t top = static_cast<int32_t>(k) * (kRowHeight + kRowGap);
    int32_t x = left;
    for (int32_t zoom : kZooms) {
      for (int32_t angle : kAngles) {
        image::SpriteImage sprite;
        if (image::RotateScaleImage(base, angle, zoom, zoom, sprite)) {
          DrawSprite(band, width, h, sprite, x + (kSmallCell - sprite.width) / 2,
                     top + (kRowHeight - sprite.height) / 2, 1);
        }
        x += kSmallCell;
      }
    }
    x += 14;
    for (int32_t angle : kCloseAngles) {
      for (int32_t zoom : kZooms) {
        image::SpriteImage sprite;
        if (!image::RotateScaleImage(base, angle, zoom, zoom, sprite)) continue;
        DrawSprite(band, width, h, sprite, x, top + (kRowHeight - sprite.height * kMagnify) / 2,
                   kMagnify);
        x += sprite.width * kMagnify + 8;
      }
    }
  }
  return band;
}

std::optional<Rgba> Sheet(const std::vector<Rgba>& flakes,
                          const std::vector<std::vector<uint8_t>>& pngs, const Rgba& icon) {
  constexpr int32_t kCell = 180, kMargin = 12;
  const int32_t cells = static_cast<int32_t>(flakes.size()) + 1;
  const int32_t w = kMargin + cells * (kCell + kMargin), bandH = kCell + 2 * kMargin;
  const int32_t preparedH = static_cast<int32_t>(pngs.size()) * (kRowHeight + kRowGap);
  const int32_t h = 2 * bandH + preparedH + kMargin;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  const uint8_t bands[2][3] = {{0x1C, 0x23, 0x30},
                               {0xF0, 0xF0, 0xF0}};  // dark; the overlay's own colour
  for (int band = 0; band < 2; ++band) {
    for (int32_t y = band * bandH; y < (band + 1) * bandH; ++y) {
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(&rgb[(static_cast<size_t>(y) * w + x) * 3], bands[band], 3);
    }
    const int32_t top = band * bandH + kMargin;
    for (size_t k = 0; k < flakes.size(); ++k) {
      const Rgba& f = flakes[k];
      const int32_t left = kMargin + static_cast<int32_t>(k) * (kCell + kMargin);
      Place(rgb, w, h, f, left + (kCell - f.width / 2) / 2, top + (kCell - f.height / 2) / 2, 2);
    }
    const int32_t left = kMargin + static_cast<int32_t>(flakes.size()) * (kCell + kMargin);
    Place(rgb, w, h, icon, left + (kCell - 128) / 2, top + 8, -4);
    Place(rgb, w, h, icon, left + (kCell - 32) / 2, top + kCell - 40, 1);
  }
  // The prepared flakes: the dark ground on the left half, the light one on the right.
  const int32_t half = w / 2;
  const uint32_t grounds[2] = {0x1C2330, 0xF0F0F0};
  for (int side = 0; side < 2; ++side) {
    const std::vector<uint32_t> band = PreparedBand(pngs, half, grounds[side], kMargin);
    for (int32_t y = 0; y < preparedH + kMargin; ++y) {
      for (int32_t x = 0; x < half; ++x) {
        const uint32_t p = y < preparedH ? band[static_cast<size_t>(y) * half + x] : band[x];
        uint8_t* q = &rgb[(static_cast<size_t>(2 * bandH + y) * w + side * half + x) * 3];
        q[0] = static_cast<uint8_t>(p >> 16);
        q[1] = static_cast<uint8_t>(p >> 8);
        q[2] = static_cast<uint8_t>(p);
      }
    }
  }
  Rgba out;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    std::memcpy(&out.pixels[i * 4], &rgb[i * 3], 3);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

int Run(const std::string& assets, const std::string& sheet) {
  const std::vector<Design> designs = FlakeDesigns();
  std::vector<Rgba> written;
  std::vector<std::vector<uint8_t>> pngs;
  for (int k = 0; k < 8; ++k) {
    const FlakeFile& f = kFlakes[k];
    const Rgba image = RenderFlake(designs[k], f.width, f.height, kSamples);
    PngOptions options;
    options.ancillary = true;
    options.texts = {{"Title", "Wintrel snowflake " + std::to_string(k + 1)},
                     {"Description", std::string("A six-armed snowflake in ") + f.colour +
                                         " on a clear background."},
                     {"Software", "wintrel-assetgen"}};
    const auto bytes = EncodePng(image, options);
    if (!bytes) {
      std::fprintf(stderr, "wintrel-assetgen: libpng could not write flake %d\n", k + 1);
      return 1;
    }
    std::string problem;
    const auto back = DecodePngStrict(*bytes, &problem);
    if (!back || back->pixels != image.pixels) {
      std::fprintf(stderr, "wintrel-assetgen: flake %d does not read back cleanly: %s\n", k + 1,
                   problem.c_str());
      return 1;
    }
    if (!WriteFile(assets + "/flake" + std::to_string(k + 1) + ".png", *bytes)) return 1;
    written.push_back(*back);
    pngs.push_back(*bytes);
  }

  Rgba icon = RenderFlake(IconDesign(), 32, 32, 8);
  if (!WriteFile(assets + "/wintrel.ico", EncodeIco(icon))) return 1;

  std::vector<Rgba> turning;
  for (int k = 0; k < 6; ++k)
    turning.push_back(RenderFlake(DesignGifFlake(), 100, 100, 4, k * 10.0));
  if (!WriteFile(assets + "/design.gif", EncodeGif(Quantise(turning, {0xF0, 0xF0, 0xF0}))))
    return 1;

  if (!sheet.empty()) {
    const auto image = Sheet(written, pngs, icon);
    const auto bytes = image ? EncodePng(*image, PngOptions{}) : std::nullopt;
    if (!bytes || !WriteFile(sheet, *bytes)) return 1;
  }
  return 0;
}

// The icon's design drawn at each size of the icon theme; at 32 pixels it is the picture
// of wintrel.ico, pixel for pixel.
constexpr int32_t kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

int ThemeIcons(const std::string& dir) {
  for (int32_t size : kThemeSizes) {
    const Rgba icon = RenderFlake(IconDesign(), size, size, 8);
    PngOptions options;
    options.texts = {{"Title", "Wintrel"}, {"Software", "wintrel-assetgen"}};
    const auto bytes = EncodePng(icon, options);
    const std::string folder = dir + "/" + std::to_string(size) + "x" + std::to_string(size);
    std::error_code ec;
    std::filesystem::create_directories(folder + "/apps", ec);
    if (!bytes || ec || !WriteFile(folder + "/apps/wintrel.png", *bytes)) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace wintrel::assetgen

int main(int argc, char** argv) {
  std::string assets = ".", sheet, hicolor;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (arg == "--sheet" && i + 1 < argc) {
      sheet = argv[++i];
    } else if (arg == "--hicolor" && i + 1 < argc) {
      hicolor = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: wintrel-assetgen [--assets DIR] [--sheet FILE.png]\n"
                   "       wintrel-assetgen --hicolor DIR\n"
                   "  Writes flake1.png ... flake8.png, wintrel.ico and design.gif into DIR\n"
                   "  (default: the current folder) and, with --sheet, a contact sheet;\n"
                   "  with --hicolor, only the icon for the icon theme, as\n"
                   "  DIR/<n>x<n>/apps/wintrel.png at the theme's sizes.\n");
      return arg == "--help" ? 0 : 2;
    }
  }
  if (!hicolor.empty()) return wintrel::assetgen::ThemeIcons(hicolor);
  return wintrel::assetgen::Run(assets, sheet);
}
