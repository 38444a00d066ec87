/*
 * Builds encoded pictures for image tests and answers the picture and text services with simple
 * in-memory rules. WritePng passes given samples through libpng, while PngWithHeaderOnly writes a
 * header and a zero-filled, zlib-packed data chunk by hand; WriteGif lays out the GIF blocks
 * itself and packs each frame with LzwEncode and ImageData. MakeImage fills sprite frames with
 * patterned pixels and Fnv1a hashes a whole image, so a test can compare decoded output by one
 * number. FakeServices keeps bitmaps and font heights in vectors whose handles are the index plus
 * one, reads back only uncompressed 24- or 32-bit BMPs like those WriteBmp makes, and draws text
 * as plain cells kCellWidth columns wide.
 */
#include "tests/support/image_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace wintrel::image::testing {

// ---------------------------------------------------------------- PNG

namespace {
// Palette images store one index per pixel; any type not named, RGBA among them, counts as four
// samples.
int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 4;
  }
}
// libpng's write callback: the io pointer is the Bytes given to png_set_write_fn, and each piece
// of output is appended to it.
void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// All output already sits in the vector, so flushing has nothing to do.
void Flush(png_structp) {}
// Big-endian, as PNG stores its integers: 13 becomes 00 00 00 0D.
void Put32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// A chunk is its data length, the four-letter type, the data, then a CRC-32; start marks where the
// type begins so the length is left out of the CRC.
void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out,
        static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}
}  // namespace

Bytes WritePng(const PngLayout& layout) {
  const int channels = Channels(layout.colorType);
  // Bytes per packed row, rounded up: 3 palette pixels at 2 bits need 6 bits, so 1 byte; 2 RGB
  // pixels at 16 bits need 12 bytes.
  const size_t rowBytes = (static_cast<size_t>(layout.width) * channels * layout.bitDepth + 7) / 8;
  std::vector<Bytes> rows(layout.height, Bytes(rowBytes, 0));
  for (uint32_t y = 0; y < layout.height; ++y) {
    for (uint32_t x = 0; x < layout.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Samples are flat, row by row and channel by channel; at() throws if the layout holds
        // fewer than width × height × channels.
        const size_t i = (static_cast<size_t>(y) * layout.width + x) * channels + c;
        const uint32_t v = layout.samples.at(i);
        const size_t bit = (static_cast<size_t>(x) * channels + c) * layout.bitDepth;
        // 16-bit samples go high byte first.
        if (layout.bitDepth == 16) {
          rows[y][bit / 8] = static_cast<uint8_t>(v >> 8);
          rows[y][bit / 8 + 1] = static_cast<uint8_t>(v);
        } else {
          // Smaller depths fill each byte from its top bit down: at depth 2, a sample starting at
          // bit 2 is shifted left by 8 - 2 - 2 = 4, into bits 5 and 4.
          rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - layout.bitDepth - bit % 8));
        }
      }
    }
  }
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the structs are freed before the error becomes an
  // exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the test picture");
  }
  png_set_write_fn(png, &out, AppendToVector, Flush);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& c : layout.palette) palette.push_back(png_color{c[0], c[1], c[2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!layout.trns.empty()) {
    png_set_tRNS(png, info, layout.trns.data(), static_cast<int>(layout.trns.size()), nullptr);
  }
  // One color serves every color type: b[0] is also the palette index and the gray value, and
  // libpng writes whichever field the image's type calls for.
  png_color_16 background{};
  if (layout.background) {
    const auto& b = *layout.background;
    background.index = static_cast<png_byte>(b[0]);
    background.red = b[0];
    background.green = b[1];
    background.blue = b[2];
    background.gray = b[0];
    png_set_bKGD(png, info, &background);
  }
  png_write_info(png, info);
  // With interlacing on, png_write_image writes every pass from the full rows given below.
  if (layout.interlaced) png_set_interlace_handling(png);
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes PngWithHeaderOnly(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32(ihdr, width);
  Put32(ihdr, height);
  // Five more bytes complete the 13-byte IHDR body after width and height.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  // Rows need a filter byte plus four bytes per pixel, but the zeros stop at 4096 bytes: 2 × 3
  // pixels take 3 × 9 = 27, while a large declared size still gets only 4096, so the header can
  // claim more than the data holds.
  Bytes raw(std::min<uint64_t>(uint64_t{height} * (1 + uint64_t{width} * 4), 4096), 0);
  Bytes packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  // compress lowers packedSize to the bytes it wrote, which the resize keeps.
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

// ---------------------------------------------------------------- GIF

Bytes LzwEncode(std::span<const uint8_t> indices, int minCodeSize, bool deferredClear) {
  // Codes are packed low bit first into buffer, with bits counting the pending ones; size is the
  // current code width, starting one above minCodeSize.
  Bytes out;
  uint32_t buffer = 0;
  int bits = 0;
  int size = minCodeSize + 1;
  // With minCodeSize 2 the clear code is 4, the end code 5, and new entries start at 6.
  const int clear = 1 << minCodeSize, end = clear + 1;
  int next = clear + 2;
  bool sinceClear = false;  // a code has been written since the last clear
  auto put = [&](int code) {
    buffer |= static_cast<uint32_t>(code) << bits;
    bits += size;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  };
  // Maps a prefix code followed by one more index to the code that stands for the pair.
  std::map<std::pair<int, int>, int> table;
  auto reset = [&] {
    table.clear();
    next = clear + 2;
    size = minCodeSize + 1;
    sinceClear = false;
  };
  put(clear);
  int current = -1;
  // Greedy matching: current grows while (current, index) is in the table; on a miss current is
  // written and the pair gets the next free code.
  for (uint8_t index : indices) {
    if (current < 0) {
      current = index;
      continue;
    }
    auto found = table.find({current, index});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    put(current);
    sinceClear = true;
    if (next < 4096) {
      table[{current, index}] = next++;
      // The width grows once next passes 1 << size, up to 12 bits: with minCodeSize 2, adding
      // entry 8 makes next 9 > 8, so later codes take 4 bits.
      if (next > (1 << size) && size < 12) ++size;
    } else if (!deferredClear) {
      put(clear);
      reset();
    }
    current = index;
  }
  // Empty input writes only a clear and an end code.
  if (current >= 0) {
    put(current);
    // The decoder adds an entry for this code too, which may widen the end code.
    if (sinceClear && next < 4096) {
      ++next;
      if (next > (1 << size) && size < 12) ++size;
    }
  }
  put(end);
  // Flushes the last partly filled byte, its unused high bits zero.
  if (bits > 0) out.push_back(static_cast<uint8_t>(buffer));
  return out;
}

// The code size byte, then the stream in sub-blocks of at most 255 bytes each led by its count,
// then a zero-length block: 600 bytes become blocks of 255, 255 and 90.
Bytes ImageData(int minCodeSize, std::span<const uint8_t> codeStream) {
  Bytes out = {static_cast<uint8_t>(minCodeSize)};
  for (size_t pos = 0; pos < codeStream.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, codeStream.size() - pos);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codeStream.begin() + pos, codeStream.begin() + pos + n);
  }
  out.push_back(0);
  return out;
}

namespace {
// GIF stores 16-bit values low byte first.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Smallest bit count, at least 1, whose power of two holds the entries: 5 entries give 3 bits (8
// slots), 1 or 2 give 1 bit.
int TableBits(size_t entries) {
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}
// Writes 1 << bits RGB entries, padding with black past the given table.
void PutTable(Bytes& out, const std::vector<std::array<uint8_t, 3>>& table, int bits) {
  for (size_t i = 0; i < (size_t{1} << bits); ++i) {
    const std::array<uint8_t, 3> c = i < table.size() ? table[i] : std::array<uint8_t, 3>{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
}
}  // namespace

Bytes WriteGif(const GifLayout& layout) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, layout.width);
  Put16(out, layout.height);
  const int globalBits = layout.globalTable.empty() ? 0 : TableBits(layout.globalTable.size());
  // The screen descriptor's packed byte: 0x80 marks a global table, 0x70 sets the color resolution
  // bits, and the low three bits hold the table size as bits - 1; without a table it is 0.
  out.push_back(
      static_cast<uint8_t>(layout.globalTable.empty() ? 0 : 0x80 | 0x70 | (globalBits - 1)));
  out.push_back(0);  // background index
  out.push_back(0);  // aspect
  if (!layout.globalTable.empty()) PutTable(out, layout.globalTable, globalBits);
  // An application extension whose sub-block sets a loop count of 0, then its terminator.
  if (layout.loopExtension) {
    const char* app = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 11});
    out.insert(out.end(), app, app + 11);
    out.insert(out.end(), {3, 1, 0, 0, 0});
  }
  for (const GifFrame& f : layout.frames) {
    // With comment set, a comment extension precedes every frame, not only the first.
    if (layout.comment) {
      out.insert(out.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});
    }
    if (f.control) {
      out.insert(out.end(), {0x21, 0xF9, 4});
      // Graphic control: disposal from bit 2 up, the transparency flag in bit 0, then the 16-bit
      // delay, the transparent index and a block terminator.
      out.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent ? 1 : 0)));
      Put16(out, f.delay);
      out.push_back(f.transparentIndex);
      out.push_back(0);
    }
    out.push_back(0x2C);
    Put16(out, f.left);
    Put16(out, f.top);
    Put16(out, f.width);
    Put16(out, f.height);
    const int localBits = f.localTable.empty() ? 0 : TableBits(f.localTable.size());
    // Local table flag and size as for the global table, plus 0x40 for an interlaced frame.
    out.push_back(static_cast<uint8_t>((f.localTable.empty() ? 0 : 0x80 | (localBits - 1)) |
                                       (f.interlaced ? 0x40 : 0)));
    if (!f.localTable.empty()) PutTable(out, f.localTable, localBits);
    std::vector<uint8_t> ordered;
    // An interlaced frame's rows are stored in four passes: from row 0 step 8, from 4 step 8, from
    // 2 step 4, then from 1 step 2, so a 5-row frame is stored as rows 0, 4, 2, 1, 3; indices must
    // hold width × height entries.
    if (f.interlaced) {
      static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < f.height; y += kStep[pass]) {
          ordered.insert(ordered.end(), f.indices.begin() + y * f.width,
                         f.indices.begin() + (y + 1) * f.width);
        }
      }
    } else {
      ordered = f.indices;
    }
    // The minimum code size follows the table in use but is never below 2: a 2-entry table (1 bit)
    // and a frame with no table at all both give 2.
    const int bits = std::max(2, f.localTable.empty() ? std::max(globalBits, 1) : localBits);
    const Bytes data = ImageData(bits, LzwEncode(ordered, bits, layout.deferredClear));
    out.insert(out.end(), data.begin(), data.end());
  }
  // The trailer byte ends the file.
  out.push_back(0x3B);
  return out;
}

// ---------------------------------------------------------------- pixels

SpriteImage MakeImage(int32_t width, int32_t height, int frames, uint32_t key) {
  // Each frame gets colorKey key, delay 10 × f, and pixels from the pixel index times a fixed odd
  // multiplier, with f xored into the top four bits so frames differ.
  SpriteImage image;
  image.width = width;
  image.height = height;
  for (int f = 0; f < frames; ++f) {
    ImageFrame frame{key, 10 * f, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      frame.pixels[i] = static_cast<uint32_t>(i * 2654435761u) ^ (static_cast<uint32_t>(f) << 28);
    }
    image.frames.push_back(std::move(frame));
  }
  return image;
}

uint64_t Fnv1a(const SpriteImage& image) {
  // Width, height, then each frame's key, delay and pixels are fed in, each value as four bytes
  // low first, every byte xored in and then multiplied, so frame order and sizes are part of what
  // is hashed.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint32_t v) {
    for (int s = 0; s < 32; s += 8) {
      h ^= (v >> s) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  mix(static_cast<uint32_t>(image.width));
  mix(static_cast<uint32_t>(image.height));
  for (const ImageFrame& f : image.frames) {
    mix(f.colorKey);
    mix(static_cast<uint32_t>(f.delay));
    for (uint32_t p : f.pixels) mix(p);
  }
  return h;
}

// ---------------------------------------------------------------- services

namespace {
// Little-endian read with no bounds check; PictureToBitmap checks for 54 bytes before reading
// fields inside them.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
void PutLe32(Bytes& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
}  // namespace

Bytes WriteBmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& pixels,
               bool topDown) {
  // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits take 9 bytes, padded to 12.
  const size_t stride = ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t{3};
  Bytes out = {'B', 'M'};
  // File size: the 14-byte file header and 40-byte info header, then the rows.
  PutLe32(out, static_cast<uint32_t>(54 + stride * height));
  PutLe32(out, 0);
  PutLe32(out, 54);
  PutLe32(out, 40);
  PutLe32(out, static_cast<uint32_t>(width));
  // A negative height marks rows stored top-down.
  PutLe32(out, static_cast<uint32_t>(topDown ? -height : height));
  // One plane, then the bit count, as two 16-bit fields.
  out.insert(out.end(), {1, 0, static_cast<uint8_t>(bits), 0});
  // Compression 0 and the remaining info header fields left zero.
  for (int i = 0; i < 6; ++i) PutLe32(out, 0);
  for (int32_t r = 0; r < height; ++r) {
    // Bottom-up files store the last row first.
    const int32_t y = topDown ? r : height - 1 - r;
    const size_t start = out.size();
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      // Each pixel goes out low byte first, three bytes, plus its top byte at 32 bits.
      out.insert(out.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                             static_cast<uint8_t>(p >> 16)});
      if (bits == 32) out.push_back(static_cast<uint8_t>(p >> 24));
    }
    // Pads the row to the stride with zeros.
    out.resize(start + stride, 0);
  }
  return out;
}

// Only the first four bytes are set, the height in host byte order; CreateFontFromLogFont reads
// them back the same way.
std::array<uint8_t, 60> LogFont(int32_t height) {
  std::array<uint8_t, 60> font{};
  std::memcpy(font.data(), &height, 4);
  return font;
}

ws::Hbitmap FakeServices::PictureToBitmap(std::span<const uint8_t> b) {
  // Accepts only a BM file with a 40-byte info header; anything else yields handle 0.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le32(b, 14) != 40) return 0;
  const int32_t width = static_cast<int32_t>(Le32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(Le32(b, 22));
  const int bits = b[28];
  const uint32_t offset = Le32(b, 10);
  // Width must be positive and height nonzero and not INT32_MIN, so negating it below cannot
  // overflow; only 24 and 32 bits with compression 0 are read.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || (bits != 24 && bits != 32) ||
      Le32(b, 30) != 0) {
    return 0;
  }
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  const size_t stride = ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t{3};
  // Compared by division so a large height cannot overflow: the bytes after offset must hold
  // height full rows.
  if (offset > b.size() || (b.size() - offset) / stride < static_cast<size_t>(height)) return 0;
  ws::PixelBlock block{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int32_t r = 0; r < height; ++r) {
    // A negative stored height means the first row in the file is row 0; otherwise it is the
    // bottom row.
    const int32_t y = rawHeight < 0 ? r : height - 1 - r;
    const uint8_t* row = b.data() + offset + stride * r;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * (bits / 8);
      block.pixels[static_cast<size_t>(y) * width + x] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) |
                                                         (uint32_t{p[2]} << 16) |
                                                         (bits == 32 ? uint32_t{p[3]} << 24 : 0);
    }
  }
  // The handle is the slot's index plus one, so 0 never names a bitmap; slots are not reused.
  bitmaps_.push_back(std::move(block));
  ++liveBitmaps;
  return bitmaps_.size();
}

std::optional<ws::TextExtent> FakeServices::BitmapSize(ws::Hbitmap bitmap) {
  // A deleted bitmap keeps its slot with width 0, which a loaded one cannot have, so deleted and
  // unknown handles both give no size.
  if (bitmap == 0 || bitmap > bitmaps_.size() || bitmaps_[bitmap - 1].width == 0)
    return std::nullopt;
  return ws::TextExtent{bitmaps_[bitmap - 1].width, bitmaps_[bitmap - 1].height};
}

std::optional<ws::PixelBlock> FakeServices::BitmapToPixels(ws::Hbitmap bitmap) {
  // failPixels makes every read fail; shortPixels drops the last pixel so the block holds one
  // fewer than width × height.
  if (failPixels || !BitmapSize(bitmap)) return std::nullopt;
  ws::PixelBlock block = bitmaps_[bitmap - 1];
  if (shortPixels) block.pixels.pop_back();
  return block;
}

void FakeServices::DeleteBitmap(ws::Hbitmap bitmap) {
  // Unknown or already deleted handles are ignored, so liveBitmaps drops once per bitmap.
  if (!BitmapSize(bitmap)) return;
  bitmaps_[bitmap - 1] = ws::PixelBlock{};
  --liveBitmaps;
}

ws::Hfont FakeServices::CreateFontFromLogFont(std::span<const uint8_t> logFont) {
  // Only a 60-byte record is accepted; the kept height is the absolute value of its first four
  // bytes.
  if (logFont.size() != 60) return 0;
  int32_t height = 0;
  std::memcpy(&height, logFont.data(), 4);
  fontHeights_.push_back(height < 0 ? -height : height);
  ++liveFonts;
  // fontsCreated counts every font made, while liveFonts falls again on deletion.
  ++fontsCreated;
  return fontHeights_.size();
}

void FakeServices::DeleteFont(ws::Hfont font) {
  if (font != 0 && font <= fontHeights_.size() && fontHeights_[font - 1] >= 0) {
    // -1 marks the slot deleted, so a second delete finds it below zero and does nothing.
    fontHeights_[font - 1] = -1;
    --liveFonts;
  }
}

int32_t FakeServices::FontHeight(ws::Hfont font) const {
  // No font, an unknown handle or a deleted one all measure with kDefaultHeight.
  if (font == 0 || font > fontHeights_.size() || fontHeights_[font - 1] < 0) return kDefaultHeight;
  return fontHeights_[font - 1];
}

ws::TextExtent FakeServices::MeasureText(ws::Hfont font, const ws::GbkText& line) {
  // Each element of the line is one cell kCellWidth wide: a 3-element line measures 3 × kCellWidth
  // by the font's height.
  return {static_cast<int32_t>(line.size()) * kCellWidth, FontHeight(font)};
}

ws::PixelBlock FakeServices::DrawTextLines(ws::Hfont font, std::span<const ws::GbkText> lines,
                                           std::span<const int32_t> tops, uint32_t color,
                                           uint32_t background, int32_t width, int32_t height) {
  // The tops and background of the last call are kept for tests to inspect.
  lastTops.assign(tops.begin(), tops.end());
  lastBackground = background;
  const uint32_t bg = KeyToPixel(background), fg = KeyToPixel(color);
  // Per-channel average of the two colors: each is halved after clearing its low bits so no
  // channel carries into the next; white over black gives 0x7F7F7F.
  const uint32_t mixed = ((bg & 0xFEFEFE) >> 1) + ((fg & 0xFEFEFE) >> 1);
  ws::PixelBlock block{width, height,
                       std::vector<uint32_t>(static_cast<size_t>(width) * height, bg)};
  const int32_t h = FontHeight(font);
  // Lines without a matching top are skipped.
  for (size_t l = 0; l < lines.size() && l < tops.size(); ++l) {
    for (size_t i = 0; i < lines[l].size(); ++i) {
      // Each character fills rows tops[l] to tops[l] + h - 1, clipped to the block: its first
      // column gets the mixed color, the next kCellWidth - 2 the text color, and its last column
      // keeps the background, leaving a gap between characters.
      for (int32_t y = tops[l]; y < tops[l] + h && y < height; ++y) {
        for (int32_t dx = 0; dx < kCellWidth - 1; ++dx) {
          const int32_t x = static_cast<int32_t>(i) * kCellWidth + dx;
          // Columns past the width and rows above the top are left out.
          if (x < width && y >= 0)
            block.pixels[static_cast<size_t>(y) * width + x] = dx == 0 ? mixed : fg;
        }
      }
    }
  }
  return block;
}

}  // namespace wintrel::image::testing
