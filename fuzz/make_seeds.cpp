// wintrel-fuzz-seeds: writes the fuzz targets' seed corpora, small inputs of every kind
// each reader takes, into <dir>/<target>/. The program's own stored data and pictures
// are among them; the rest is made here with the image tests' PNG and GIF writers.
//
//   wintrel-fuzz-seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/window_definition.h"
#include "assets/assets.h"
#include "platform/runtime/definition.h"
#include "stage/render/stage_settings.h"
#include "stage/sprites/template_settings.h"
#include "tests/support/image_fixtures.h"

namespace {

using namespace wintrel;
using Bytes = std::vector<uint8_t>;
namespace t = image::testing;

// Seeds by target name. std::map keeps the targets in name order, so main writes the folders
// alphabetically; each vector keeps the order of the Add calls, and that order sets the seed-NN
// numbers.
std::map<std::string, std::vector<Bytes>> g_seeds;

// Appends one seed to a target; the target's list is created on its first use.
void Add(const std::string& target, Bytes bytes) { g_seeds[target].push_back(std::move(bytes)); }
Bytes Of(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }
// Puts one selector byte before the payload, for targets whose first byte picks what the rest is;
// Prefixed(1, {}) is just the single byte 1.
Bytes Prefixed(uint8_t selector, const Bytes& b) {
  Bytes out{selector};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Writes the low 16 bits least significant byte first and drops the rest, so a negative width or
// height cast to uint32_t keeps its two's-complement low half.
void Le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Least significant byte first: 0x11223344 gives 44 33 22 11.
void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// --- pictures

std::vector<uint32_t> Samples(uint32_t count, int channels, uint32_t maxValue) {
  // count pixels times channels values, spread by i*37+11 and wrapped into 0..maxValue; with
  // maxValue 1 (1-bit) they run 1, 0, 1, 0 (11, 48, 85 mod 2).
  std::vector<uint32_t> s;
  for (uint32_t i = 0; i < count * static_cast<uint32_t>(channels); ++i)
    s.push_back((i * 37u + 11u) % (maxValue + 1));
  return s;
}

void PngSeeds() {
  // One PNG variant. channels has to match the colour type (6 takes 4, 2 takes 3, 0 takes 1, 4
  // takes 2), because Samples makes that many values per pixel.
  struct Kind {
    int colorType, bitDepth, channels;
    bool interlaced;
  };
  // Colour types 0, 2, 4 and 6 at depths from 1 to 16, some interlaced.
  const Kind kinds[] = {
      {6, 8, 4, false}, {6, 8, 4, true},  {2, 8, 3, false}, {0, 1, 1, false},  {0, 2, 1, false},
      {0, 4, 1, true},  {0, 8, 1, false}, {4, 8, 2, false}, {2, 16, 3, false}, {6, 16, 4, true},
  };
  for (const Kind& k : kinds) {
    t::PngLayout layout;
    layout.width = 5;
    layout.height = 3;
    layout.colorType = k.colorType;
    layout.bitDepth = k.bitDepth;
    layout.interlaced = k.interlaced;
    // 15 pixels for the 5×3 picture; the largest sample comes from the bit depth: 1 for 1-bit,
    // 65535 for 16-bit.
    layout.samples = Samples(15, k.channels, (1u << k.bitDepth) - 1);
    Add("picture_png", t::WritePng(layout));
  }
  t::PngLayout palette;
  palette.width = 4;
  palette.height = 4;
  palette.colorType = 3;
  palette.bitDepth = 4;
  // Four palette entries under 4-bit indices; the samples are kept to 0..3 so that every index
  // names an entry, and trns gives alpha values for the first two entries only.
  palette.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  palette.trns = {0, 128};
  palette.samples = Samples(16, 1, 3);
  Add("picture_png", t::WritePng(palette));
  t::PngLayout backed;
  backed.width = 3;
  backed.height = 2;
  backed.colorType = 6;
  // bitDepth is not set, so PngLayout's default applies; the samples stay within 0..255.
  backed.samples = Samples(6, 4, 255);
  backed.background = std::array<uint16_t, 3>{10, 20, 30};
  Add("picture_png", t::WritePng(backed));
  Add("picture_png", t::PngWithHeaderOnly(64, 64));
}

void GifSeeds() {
  const std::vector<std::array<uint8_t, 3>> table = {
      {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  // A w×h frame whose indices step through the four table entries in runs of three (i/3 % 4:
  // pixels 0-2 take 0, 3-5 take 1, 12-14 take 0 again), with delay 10 and the given disposal.
  auto frame = [](uint16_t x, uint16_t y, uint16_t w, uint16_t h, int disposal) {
    t::GifFrame f;
    f.left = x;
    f.top = y;
    f.width = w;
    f.height = h;
    f.disposal = disposal;
    f.delay = 10;
    for (int i = 0; i < w * h; ++i) f.indices.push_back(static_cast<uint8_t>((i / 3) % 4));
    return f;
  };
  t::GifLayout two;
  two.width = 8;
  two.height = 6;
  two.globalTable = table;
  // Disposals 1, 2 and 3 in turn; the later frames stay inside the 8×6 canvas: (2,1) plus 4×3 ends
  // at (6,4), and (1,1) plus 5×4 ends at (6,5).
  two.frames = {frame(0, 0, 8, 6, 1), frame(2, 1, 4, 3, 2), frame(1, 1, 5, 4, 3)};
  two.frames[1].transparent = true;
  two.frames[1].transparentIndex = 1;
  two.loopExtension = true;
  two.comment = true;
  Add("picture_gif", t::WriteGif(two));
  t::GifLayout local;
  local.width = 9;
  local.height = 9;
  local.frames = {frame(0, 0, 9, 9, 0)};
  // This layout has no global table, so the frame's local table holds its only colours.
  local.frames[0].localTable = table;
  local.frames[0].interlaced = true;
  local.frames[0].control = false;
  Add("picture_gif", t::WriteGif(local));
  // A picture whose code table fills up: 256 colours over enough pixels.
  t::GifLayout full;
  full.width = 48;
  full.height = 48;
  // Entry i is (i, 255-i, i*7), the last wrapped to 8 bits.
  for (int i = 0; i < 256; ++i)
    full.globalTable.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  full.deferredClear = true;
  t::GifFrame big = frame(0, 0, 48, 48, 0);
  // Over the 2304 pixels each index is (i*i + i/5) & 0xFF, which spreads them across 0..255; pixel
  // 10 takes 100 + 2 = 102.
  for (std::size_t i = 0; i < big.indices.size(); ++i)
    big.indices[i] = static_cast<uint8_t>((i * i + i / 5) & 0xFF);
  full.frames = {big};
  Add("picture_gif", t::WriteGif(full));
}

// A BMP with a BITMAPINFOHEADER (or a larger header), optional masks, a palette and rows.
Bytes Bmp(uint32_t headerSize, int32_t w, int32_t h, int bits, uint32_t compression,
          std::vector<uint32_t> masks, uint32_t paletteEntries, bool core = false) {
  Bytes dib;
  // The 12-byte core header holds 16-bit width, height, planes and bit count, with no compression
  // or masks; its palette entries are 3 bytes each.
  if (core) {
    Le32(dib, 12);
    Le16(dib, static_cast<uint32_t>(w));
    Le16(dib, static_cast<uint32_t>(h));
    Le16(dib, 1);
    Le16(dib, static_cast<uint32_t>(bits));
  } else {
    // Then come planes 1, the bit count and the compression, and five 32-bit fields that are all
    // zero except the fourth, the count of colours used, which is set to paletteEntries.
    Le32(dib, headerSize);
    Le32(dib, static_cast<uint32_t>(w));
    Le32(dib, static_cast<uint32_t>(h));
    Le16(dib, 1);
    Le16(dib, static_cast<uint32_t>(bits));
    Le32(dib, compression);
    for (int i = 0; i < 5; ++i) Le32(dib, i == 3 ? paletteEntries : 0);
    for (uint32_t m : masks) Le32(dib, m);
    // For a 40-byte header the masks stay after it as separate fields. For a larger header the
    // bytes are zero-padded up to headerSize, and the masks are placed from byte 40 inside it.
    dib.resize(headerSize + (headerSize == 40 ? masks.size() * 4 : 0), 0);
    if (headerSize > 40)  // the masks live inside the larger header
      for (std::size_t i = 0; i < masks.size(); ++i)
        for (int b = 0; b < 4; ++b) dib[40 + i * 4 + b] = static_cast<uint8_t>(masks[i] >> (8 * b));
  }
  // Entry i is (i*40, 255-i*20, i*90), each wrapped to 8 bits; a fourth zero byte is added except
  // in core files.
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    dib.push_back(static_cast<uint8_t>(i * 40));
    dib.push_back(static_cast<uint8_t>(255 - i * 20));
    dib.push_back(static_cast<uint8_t>(i * 90));
    if (!core) dib.push_back(0);
  }
  // A negative height (the 5×-2 seed) still gives |h| rows of data.
  const int32_t rows = h < 0 ? -h : h;
  // Each row is rounded up to 4 bytes: 7 pixels at 1 bit take 4 bytes, and 3 pixels at 24 bits
  // take 9 bytes, padded to 12.
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  for (std::size_t i = 0; i < stride * static_cast<std::size_t>(rows); ++i)
    dib.push_back(static_cast<uint8_t>(i * 13 + 7));
  Bytes file = {'B', 'M'};
  Le32(file, static_cast<uint32_t>(14 + dib.size()));
  Le32(file, 0);
  // The pixel-data offset counts the header, any separate masks and the palette; Bmp(40, 3, 3, 8,
  // 0, {}, 5) gives 40 + 5*4 = 60, so the offset is 74.
  const std::size_t tables = (core ? 12 : headerSize + (headerSize == 40 ? masks.size() * 4 : 0)) +
                             paletteEntries * (core ? 3 : 4);
  Le32(file, static_cast<uint32_t>(14 + tables));
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

void OtherSeeds() {
  std::vector<uint32_t> px;
  // Twelve values for the 4×3 pictures, each with its top bit set and rising by 0x00102030.
  for (uint32_t i = 0; i < 12; ++i) px.push_back(0x80000000u | (i * 0x00102030u));
  Add("picture_other", t::WriteBmp(4, 3, 24, px));
  Add("picture_other", t::WriteBmp(4, 3, 32, px, true));
  // Between them, these seeds cover 1, 4, 8, 16 and 32 bits, bottom-up and top-down rows,
  // compressions 0, 3 and 6, 40-, 108- and 124-byte headers, and a core header with its 3-byte
  // palette.
  Add("picture_other", Bmp(40, 7, 3, 1, 0, {}, 2));
  Add("picture_other", Bmp(40, 5, -2, 4, 0, {}, 16));
  Add("picture_other", Bmp(40, 3, 3, 8, 0, {}, 5));
  Add("picture_other", Bmp(40, 4, 2, 16, 0, {}, 0));
  Add("picture_other", Bmp(40, 4, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, 0));
  Add("picture_other", Bmp(40, 3, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, 0));
  Add("picture_other", Bmp(108, 3, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0));
  Add("picture_other", Bmp(124, 2, 2, 32, 6, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, 0));
  Add("picture_other", Bmp(12, 3, 2, 8, 0, {}, 4, true));
}

// --- stored data

void StoredSeeds() {
  Add("window_definitions", Of(app::WintrelDefinitionBytes()));
  // The same window with the bulky template block left out, and a second window.
  runtime::WindowDefinitions defs = app::WintrelDefinitions();
  for (auto& u : defs.windows[0].units)
    if (!u.isMenu && u.unit.unitType == 0x00020009) u.unit.unitData.clear();
  Add("window_definitions", runtime::WriteWindowDefinitions(defs));
  runtime::StoredWindow second = defs.windows[0];
  second.id = 0x52010002;
  second.string1 = "title";
  second.units.resize(4);  // the window and its menus
  // Units 2 and 3 are changed: a shortcut of 5, a level of 2 and the text "-".
  second.units[2].menu.shortcut = 5;
  second.units[3].menu.level = 2;
  second.units[3].menu.text = "-";
  defs.windows.push_back(second);
  Add("window_definitions", runtime::WriteWindowDefinitions(defs));
  // The same definitions as the program's runtime loads them.
  for (const Bytes& b : g_seeds["window_definitions"]) Add("program_definitions", b);

  // One window-settings block for each version from 0 to 6, some with a field changed for their
  // version, all under selector 0; selector 1 then carries an empty block and two timer blocks.
  for (int32_t version = 0; version <= 6; ++version) {
    runtime::WindowSettings s = app::OverlaySettings();
    s.version = version;
    if (version == 6) s.className = "Wintrel";
    if (version == 3) s.title = "\xD1\xA9";  // GBK text
    if (version == 1) s.icon = Bytes(64, 1);
    Add("window_settings", Prefixed(0, runtime::WriteWindowSettings(s)));
  }
  Add("window_settings", Prefixed(1, {}));
  Add("window_settings", Prefixed(1, runtime::WriteTimerSettings({1, 200})));
  Add("window_settings", Prefixed(1, runtime::WriteTimerSettings({0, -5})));

  // Non-default zoom, angle and rotate-follow, a two-line text with CRLF, a 60-byte zero font and
  // a four-byte sound starting with RIFF.
  stage::TemplateSettings tpl;
  tpl.zoom = 65;
  tpl.angle = 180;
  tpl.rotateFollow = 1;
  tpl.text = "AB\r\nC";
  tpl.font = Bytes(60, 0);
  tpl.destroySound = {'R', 'I', 'F', 'F'};
  Add("template_data", stage::WriteTemplateData(tpl));
  Bytes v1 = stage::WriteTemplateData(tpl);
  v1[0] = 1;  // version 1: no type and no turn type, so the blocks start 8 bytes earlier
  // The erased range is bytes 68 to 75 (4 + 16*4 up to 4 + 18*4), the seventeenth and eighteenth
  // 32-bit words after the 4 leading bytes, in the layout WriteTemplateData writes.
  v1.erase(v1.begin() + 4 + 16 * 4, v1.begin() + 4 + 18 * 4);
  Add("template_data", v1);
  // The third template drops the text and font and carries a 2×2 24-bit BMP picture instead.
  tpl.text.clear();
  tpl.font.clear();
  std::vector<uint32_t> px(4, 0x00FF0000u);
  tpl.picture = t::WriteBmp(2, 2, 24, px);
  Add("template_data", stage::WriteTemplateData(tpl));
  Add("template_data", app::FlakeTemplateBlock());

  Add("stage_data", app::StageBlock());
  stage::StageSettings st;
  st.backColor = 0x00F0F0F0;
  st.picDrawMode = stage::kPicCentre;
  st.font = Bytes(60, 7);
  st.pic = t::WriteBmp(2, 2, 24, px);
  Add("stage_data", stage::WriteStageData(st));
  runtime::ByteWriter v0;  // version 0: border, colour, placement and the picture only
  for (uint32_t v : {0u, 1u, 0xFF000000u, 1u}) v0.U32(v);
  v0.Counted(st.pic);
  Add("stage_data", v0.Data());

  // The stage unit: the same blocks, and a picture in every placement and border style.
  for (const Bytes& b : g_seeds["stage_data"]) Add("stage_unit", b);
  std::vector<uint32_t> wide(40 * 3);
  // 40×3 pixel values of i*0x00030507, wrapping in 32 bits.
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint32_t>(i * 0x00030507u);
  // Placements 0 to 3, with borders 1 to 4. Only mode 1 takes the system background colour, and
  // only mode 2 passes true as WriteBmp's fifth argument, the same flag as the 32-bit seed in
  // OtherSeeds.
  for (int32_t mode = 0; mode <= 3; ++mode) {
    stage::StageSettings placed;
    placed.border = mode + 1;
    placed.backColor = mode == 1 ? stage::kSystemBackColor : 0x00F0F0F0;
    placed.picDrawMode = mode;
    placed.pic = t::WriteBmp(40, 3, 24, wide, mode == 2);
    Add("stage_unit", stage::WriteStageData(placed));
  }
}

// --- icons

// One image of an icon file: the bitmap header (height covering colour and mask rows),
// its palette, the colour rows and the mask rows.
Bytes IconImage(int32_t w, int32_t h, int bits, uint32_t paletteEntries) {
  Bytes b;
  Le32(b, 40);
  Le32(b, static_cast<uint32_t>(w));
  // The height is doubled because an icon image's height counts the colour rows and the mask rows
  // together.
  Le32(b, static_cast<uint32_t>(h * 2));
  Le16(b, 1);
  Le16(b, static_cast<uint32_t>(bits));
  // Compression, image size, the two resolutions, colours used and colours important: all six are
  // zero.
  for (int i = 0; i < 6; ++i) Le32(b, 0);
  for (uint32_t i = 0; i < paletteEntries * 4; ++i) b.push_back(static_cast<uint8_t>(i * 11));
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  for (std::size_t i = 0; i < stride * static_cast<std::size_t>(h); ++i)
    b.push_back(static_cast<uint8_t>(i * 7 + 3));
  // Mask rows take 1 bit per pixel padded to 4 bytes, so 16 pixels take 4 bytes; the bytes run F0,
  // 0F, 0F over and over.
  const std::size_t mask = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  for (std::size_t i = 0; i < mask * static_cast<std::size_t>(h); ++i)
    b.push_back(i % 3 == 0 ? 0xF0 : 0x0F);
  return b;
}

Bytes IcoFile(const std::vector<std::pair<std::array<uint8_t, 4>, Bytes>>& images) {
  Bytes f;
  Le16(f, 0);
  Le16(f, 1);
  Le16(f, static_cast<uint32_t>(images.size()));
  // The images follow the 6-byte header and the 16-byte entries; three images start at 54.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& [entry, image] : images) {
    // Each entry is its 4 given bytes (width, height, colour count, reserved), then planes 1, bit
    // count 32, the image's size and its offset.
    f.insert(f.end(), entry.begin(), entry.end());
    Le16(f, 1);
    Le16(f, 32);
    Le32(f, static_cast<uint32_t>(image.size()));
    Le32(f, offset);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const auto& entry : images) f.insert(f.end(), entry.second.begin(), entry.second.end());
  return f;
}

void IconSeeds() {
  Add("ico", Of(assets::Icon()));
  t::PngLayout png;
  png.width = 16;
  png.height = 16;
  png.samples = Samples(256, 4, 255);
  Add("ico", IcoFile({{{16, 16, 16, 0}, IconImage(16, 16, 4, 16)},
                      {{32, 32, 0, 0}, IconImage(32, 32, 8, 256)},
                      {{24, 24, 0, 0}, IconImage(24, 24, 24, 0)}}));
  // One file that holds both a 1-bit bitmap image and a PNG image.
  Add("ico",
      IcoFile({{{16, 16, 2, 0}, IconImage(16, 16, 1, 2)}, {{16, 16, 0, 0}, t::WritePng(png)}}));

  // In these seeds the selector means: 0 icon data, 1 BMP files, 2 a wave file, 3 region data and
  // 4 font bytes or short strings.
  Add("win32_formats", Prefixed(0, IconImage(16, 16, 32, 0)));
  Add("win32_formats", Prefixed(0, Of(assets::Icon())));
  Add("win32_formats", Prefixed(1, Bmp(40, 3, 3, 8, 0, {}, 5)));
  Add("win32_formats", Prefixed(1, Bmp(40, 4, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, 0)));
  Bytes wave = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after itself: "WAVE" (4), the fmt header (8), its 16-byte
  // body, the data header (8) and 4 samples, 40 in all.
  Le32(wave, 4 + 8 + 16 + 8 + 4);
  wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Le32(wave, 16);
  // PCM format 1 and one channel, then 8000 samples a second, 8000 bytes a second, a block of 1
  // byte and 8 bits a sample.
  for (uint32_t v : {1u, 1u}) Le16(wave, v);
  Le32(wave, 8000);
  Le32(wave, 8000);
  Le16(wave, 1);
  Le16(wave, 8);
  wave.insert(wave.end(), {'d', 'a', 't', 'a'});
  Le32(wave, 4);
  wave.insert(wave.end(), {128, 130, 126, 128});
  Add("win32_formats", Prefixed(2, wave));
  Bytes region;
  // An RGNDATA header: size 32, type 1 (rectangles), 2 rectangles taking 32 bytes, and bounds
  // (0,0)-(10,10); the overlapping rectangles (0,0,5,5) and (3,3,10,10) follow.
  for (uint32_t v : {32u, 1u, 2u, 32u, 0u, 0u, 10u, 10u}) Le32(region, v);
  for (uint32_t v : {0u, 0u, 5u, 5u, 3u, 3u, 10u, 10u}) Le32(region, v);
  Add("win32_formats", Prefixed(3, region));
  // A 60-byte LOGFONTA: lfHeight is the first LONG, and the face name starts at byte 28, after
  // five LONGs and eight bytes; the zero bytes after it end the name.
  Bytes font(60, 0);
  font[0] = 0xF4;  // height -12
  font[1] = font[2] = font[3] = 0xFF;
  const char face[] = "\xCB\xCE\xCC\xE5";  // a GBK face name
  std::copy(face, face + 4, font.begin() + 28);
  Add("win32_formats", Prefixed(4, font));
  Add("win32_formats", Prefixed(4, {'#', '1', '2'}));
  Add("win32_formats",
      Prefixed(4, {'G', 'e', 't', 'W', 'i', 'n', 'd', 'o', 'w', 'L', 'o', 'n', 'g', 'A'}));
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder; anything else exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: wintrel-fuzz-seeds DIR\n");
    return 2;
  }
  PngSeeds();
  GifSeeds();
  OtherSeeds();
  StoredSeeds();
  IconSeeds();
  const std::filesystem::path root = argv[1];
  for (const auto& [target, seeds] : g_seeds) {
    std::filesystem::create_directories(root / target);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      char name[32];
      // Numbers start at 1 with at least two digits: seed-01, seed-02 and so on.
      std::snprintf(name, sizeof name, "seed-%02zu", i + 1);
      std::ofstream out(root / target / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[i].data()),
                static_cast<std::streamsize>(seeds[i].size()));
      // The stream's state catches both a file that did not open and a write that failed; the
      // first failure ends the run with 1, and seeds already written stay.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (root / target / name).c_str());
        return 1;
      }
    }
    std::printf("%s: %zu seeds\n", target.c_str(), seeds.size());
  }
  return 0;
}
