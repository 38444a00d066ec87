/*
 * Reads and bounds-checks the little-endian blocks the Win32 back end hands to the system: font
 * descriptions, icon and bitmap images, wave sounds, region data and routine names. Every parser
 * first tests the block's length against the offsets and sizes its own headers state, and gives
 * nullopt or false when anything reaches past the bytes. The local readers U16, U32, I32 and
 * U32BigEndian check no bounds themselves, so each caller tests the size before reading. The
 * functions share no state; ParseLogFont builds on BoundedCString and WholeGbkPrefix, and a
 * directory entry's image is what IconImageSize measures.
 */
#include "platform/win32/byte_formats.h"

#include <algorithm>
#include <cstring>

namespace wintrel::win32 {
namespace {

// No bounds check: callers must already know that `at + 1` is inside `b`.
uint16_t U16(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t U32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// The same four bytes taken as two's complement, e.g. FF FF FF FF gives -1.
int32_t I32(std::span<const uint8_t> b, std::size_t at) { return static_cast<int32_t>(U32(b, at)); }
uint32_t U32BigEndian(std::span<const uint8_t> b, std::size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}
// Exactly four bytes are compared; the literal's fifth char is its terminator.
bool TagIs(std::span<const uint8_t> b, std::size_t at, const char (&tag)[5]) {
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

// Example: bytes 41 B0 A1 42 with maxBytes 2: 41 steps 1 (used 1); B0 is a lead byte needing 2,
// and 1 + 2 > 2, so the result is 1.
std::size_t WholeGbkPrefix(std::string_view text, std::size_t maxBytes) {
  std::size_t used = 0;
  while (used < text.size()) {
    const auto lead = static_cast<uint8_t>(text[used]);
    // A lead byte that is the text's last byte is taken alone, so a text within maxBytes is always
    // kept whole.
    const std::size_t step = (lead >= 0x81 && lead <= 0xFE && used + 1 < text.size()) ? 2 : 1;
    if (used + step > maxBytes) break;
    used += step;
  }
  return used;
}

std::string_view BoundedCString(std::span<const char> field) {
  // With no zero byte, `end` is field.end() and the whole field's length is given.
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

std::optional<LogFontFields> ParseLogFont(std::span<const uint8_t> block) {
  // Layout: five int32 at 0..19, eight single bytes at 20..27, the face name at 28..59.
  if (block.size() != kLogFontSize) return std::nullopt;
  LogFontFields f;
  f.height = I32(block, 0);
  f.width = I32(block, 4);
  f.escapement = I32(block, 8);
  f.orientation = I32(block, 12);
  f.weight = I32(block, 16);
  f.italic = block[20];
  f.underline = block[21];
  f.strikeOut = block[22];
  f.charSet = block[23];
  f.outPrecision = block[24];
  f.clipPrecision = block[25];
  f.quality = block[26];
  f.pitchAndFamily = block[27];
  // The face field is 32 bytes from offset 28, ending exactly at kLogFontSize.
  const auto face = BoundedCString(
      std::span<const char>(reinterpret_cast<const char*>(block.data()) + 28, kFaceNameBytes));
  // The system's field keeps its last byte for the terminator.
  f.faceName = std::string(face.substr(0, WholeGbkPrefix(face, kFaceNameBytes - 1)));
  return f;
}

std::optional<ImageSize> IconImageSize(std::span<const uint8_t> image) {
  // 24 bytes cover the signature (8), IHDR length (4), tag (4), width and height (8).
  if (image.size() >= 24 && std::memcmp(image.data(), kPngSignature, 8) == 0) {
    // IHDR must be the first chunk, with a stated length of at least 13.
    if (U32BigEndian(image, 8) < 13 || !TagIs(image, 12, "IHDR")) return std::nullopt;
    const uint32_t w = U32BigEndian(image, 16), h = U32BigEndian(image, 20);
    // A value above 0x7FFFFFFF would turn negative as int32.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return std::nullopt;
    return ImageSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
  }
  // The 40 bytes required cover every field read below, the last being colorsUsed at 32..35.
  if (image.size() < 40) return std::nullopt;
  const uint32_t headerSize = U32(image, 0);
  const int32_t width = I32(image, 4);
  const int32_t stated = I32(image, 8);
  const uint16_t planes = U16(image, 12);
  const uint16_t bits = U16(image, 14);
  const uint32_t compression = U32(image, 16);
  const uint32_t colorsUsed = U32(image, 32);
  if (headerSize < 40 || headerSize > image.size()) return std::nullopt;
  // Icons up to 256 pixels are usual; anything beyond 4096 is not an icon.
  if (width <= 0 || width > 4096 || stated < 2 || stated > 2 * 4096) return std::nullopt;
  if (planes != 1) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::nullopt;
  }
  uint64_t masks = 0;
  // Bit fields after a 40-byte header are followed by three 4-byte masks, 12 bytes.
  if (compression == 3 && (bits == 16 || bits == 32)) {
    masks = headerSize == 40 ? 12 : 0;  // later headers hold the masks themselves
  } else if (compression != 0) {
    return std::nullopt;
  }
  uint64_t paletteEntries = colorsUsed;
  // Up to 8 bits, a count of 0 or above 2^bits means the full table; e.g. 4 bits with colorsUsed 0
  // gives 16 entries, 64 bytes.
  if (bits <= 8) {
    if (paletteEntries == 0 || paletteEntries > (1u << bits)) paletteEntries = 1u << bits;
  } else if (paletteEntries > 256) {
    return std::nullopt;
  }
  // The stated height covers colour and mask rows, so halving gives the image height; an odd
  // height rounds down, e.g. 32x64 gives 32 rows.
  const uint64_t rows = static_cast<uint64_t>(stated / 2);
  // Rows are padded to whole 32-bit words; e.g. width 32 at 24 bits: (768 + 31) / 32 * 4 = 96
  // bytes, mask stride (32 + 31) / 32 * 4 = 4.
  const uint64_t colorStride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const uint64_t maskStride = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
  // Example: 32x32 at 32 bits, 40-byte header, no palette: 40 + 128 * 32 + 4 * 32 = 4264 bytes
  // needed.
  const uint64_t needed =
      headerSize + masks + paletteEntries * 4 + colorStride * rows + maskStride * rows;
  if (needed > image.size()) return std::nullopt;
  return ImageSize{width, static_cast<int32_t>(rows)};
}

std::optional<IconDirectory> ParseIconDirectory(std::span<const uint8_t> file) {
  // Header: reserved word 0, type at 2, image count at 4.
  if (file.size() < 6 || U16(file, 0) != 0) return std::nullopt;
  const uint16_t type = U16(file, 2);
  const uint16_t count = U16(file, 4);
  if ((type != 1 && type != 2) || count == 0) return std::nullopt;
  // Entries are 16 bytes each after the 6-byte header; count is at most 65535, so this cannot
  // overflow.
  const std::size_t directoryEnd = 6 + std::size_t{16} * count;
  if (directoryEnd > file.size()) return std::nullopt;
  IconDirectory dir;
  dir.cursor = type == 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    // Widened to 64 bits, so offset + bytes cannot wrap in the check below.
    const uint64_t bytes = U32(file, at + 8);
    const uint64_t offset = U32(file, at + 12);
    // An image overlapping the directory or running past the end is skipped; the other entries
    // still count.
    if (bytes == 0 || offset < directoryEnd || offset + bytes > file.size()) continue;
    IconDirectoryEntry e;
    e.width = file[at] == 0 ? 256 : file[at];
    e.height = file[at + 1] == 0 ? 256 : file[at + 1];
    e.planesOrHotspotX = U16(file, at + 4);
    e.bitCountOrHotspotY = U16(file, at + 6);
    // A view into `file`: entries stay valid only while the caller's bytes do.
    e.image = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(bytes));
    dir.entries.push_back(e);
  }
  if (dir.entries.empty()) return std::nullopt;
  return dir;
}

bool BitmapFileFits(std::span<const uint8_t> file) {
  // The 14-byte file header plus at least the 12-byte core header.
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return false;
  const uint64_t pixelOffset = U32(file, 10);
  const uint32_t headerSize = U32(file, 14);
  // Either the 12-byte core header or one of 40 bytes or more; 13..39 is refused.
  if (headerSize != 12 && headerSize < 40) return false;
  if (uint64_t{14} + headerSize > file.size()) return false;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = 0, imageSize = 0, colorsUsed = 0;
  uint64_t entrySize = 4;
  // The core header's sizes are unsigned 16-bit, and its palette entries are 3 bytes, not 4.
  if (headerSize == 12) {  // the old core header
    width = U16(file, 18);
    height = U16(file, 20);
    planes = U16(file, 22);
    bits = U16(file, 24);
    entrySize = 3;
  } else {
    width = I32(file, 18);
    height = I32(file, 22);
    planes = U16(file, 26);
    bits = U16(file, 28);
    compression = U32(file, 30);
    imageSize = U32(file, 34);
    colorsUsed = U32(file, 46);
  }
  // Heights are 64-bit here, so negating even the smallest int32 cannot overflow.
  if (height < 0) height = -height;  // top-down rows
  // The 65536 caps keep width * bits * height well within 64 bits below.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || planes != 1) return false;
  uint64_t masks = 0;
  bool packed = false;  // pixel data of a stated size rather than plain rows
  switch (compression) {
    case 0:  // plain rows
      break;
    case 3:  // bit fields
    case 6:  // bit fields with alpha
      if (bits != 16 && bits != 32) return false;
      // With a 40-byte header the masks follow it: three (12 bytes), or four with alpha (16).
      if (headerSize == 40) masks = compression == 3 ? 12 : 16;
      break;
    case 1:  // run-length, 8 bits
    case 2:  // run-length, 4 bits
    case 4:  // JPEG
    case 5:  // PNG
      // Packed data's length comes from its stated image size, so the bit-count check below does
      // not apply to it.
      packed = true;
      break;
    default: return false;
  }
  if (!packed && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return false;
  }
  uint64_t paletteEntries = colorsUsed;
  // E.g. 8 bits with colorsUsed 300 gives 256 entries.
  if (bits >= 1 && bits <= 8 && (paletteEntries == 0 || paletteEntries > (1u << bits))) {
    paletteEntries = 1u << bits;
  }
  // Above 8 bits a colour count over 256 is refused.
  if (paletteEntries > 256 && !(bits >= 1 && bits <= 8)) return false;
  const uint64_t tablesEnd = 14 + uint64_t{headerSize} + masks + paletteEntries * entrySize;
  // The pixel data may not start inside the headers.
  if (tablesEnd > file.size() || pixelOffset < 14 + uint64_t{headerSize}) return false;
  const uint64_t pixelBytes =
      packed ? imageSize : ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4 * height;
  // A packed image stating size 0 has no length to check, so it is refused.
  if (packed && pixelBytes == 0) return false;
  return pixelOffset + pixelBytes <= file.size();
}

bool WaveBlockFits(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || !TagIs(bytes, 0, "RIFF") || !TagIs(bytes, 8, "WAVE")) return false;
  // The RIFF size counts the bytes after its first 8; bytes past `end` are not examined.
  const uint64_t end = uint64_t{8} + U32(bytes, 4);
  if (end > bytes.size()) return false;
  bool haveFormat = false;
  uint64_t at = 12;
  // Each chunk is an 8-byte header (tag, size) followed by its data.
  while (at + 8 <= end) {
    const uint64_t size = U32(bytes, static_cast<std::size_t>(at + 4));
    const uint64_t dataStart = at + 8;
    if (dataStart + size > end) return false;
    if (TagIs(bytes, static_cast<std::size_t>(at), "fmt ")) {
      // A format chunk shorter than 16 bytes is refused.
      if (size < 16) return false;
      haveFormat = true;
    } else if (TagIs(bytes, static_cast<std::size_t>(at), "data")) {
      // Reaching the data chunk ends the walk: true only if a format chunk came before it; later
      // chunks are not checked.
      return haveFormat;
    }
    // E.g. a chunk of size 5 at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
    at = dataStart + size + (size & 1);  // chunks are padded to an even length
  }
  return false;
}

std::optional<std::vector<ws::Rect>> RegionRects(std::span<const uint8_t> data) {
  if (data.size() < 32) return std::nullopt;
  const uint32_t headerSize = U32(data, 0);
  const uint32_t type = U32(data, 4);
  const uint64_t count = U32(data, 8);
  if (headerSize < 32 || headerSize > data.size() || type != 1) return std::nullopt;
  // count is 64-bit, so count * 16 cannot wrap; e.g. header 32 with 2 rectangles needs 64 bytes.
  if (headerSize + count * 16 > data.size()) return std::nullopt;
  std::vector<ws::Rect> rects;
  rects.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    // Rectangles start where the stated header size ends, not at a fixed 32.
    const std::size_t at = headerSize + 16 * i;
    rects.push_back(
        ws::Rect{I32(data, at), I32(data, at + 4), I32(data, at + 8), I32(data, at + 12)});
  }
  return rects;
}

std::vector<ws::Rect> ClipRects(std::span<const ws::Rect> rects, const ws::Rect& clip) {
  std::vector<ws::Rect> out;
  for (const auto& r : rects) {
    // The intersection; e.g. {0,0,10,10} cut to {5,5,20,20} gives {5,5,10,10}, kept unless
    // Empty().
    const ws::Rect c{std::max(r.left, clip.left), std::max(r.top, clip.top),
                     std::min(r.right, clip.right), std::min(r.bottom, clip.bottom)};
    if (!c.Empty()) out.push_back(c);
  }
  return out;
}

std::optional<RoutineName> ParseRoutineName(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  // Any text not starting with '#' is taken as a name, with ordinal 0.
  if (text[0] != '#') return RoutineName{std::string(text), 0};
  const auto digits = text.substr(1);
  // At most five digits, so the value stays below 100000 and cannot overflow; "#65536" passes here
  // and fails the range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Leading zeros are accepted: "#00012" gives ordinal 12, while "#0" is refused.
  if (value == 0 || value > 0xFFFF) return std::nullopt;
  return RoutineName{std::string(), static_cast<uint16_t>(value)};
}

}  // namespace wintrel::win32
