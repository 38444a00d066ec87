/*
 * Decodes uncompressed 24- and 32-bit BMP files into pixel blocks, keeps each block in a map under
 * a handle that counts up from 1, and answers size, pixel and delete requests by looking the
 * handle up in that map. Each pixel packs the file's bytes as p[0] | p[1]<<8 | p[2]<<16, plus the
 * fourth byte in the top eight bits for 32-bit files or 0 for 24-bit files. PictureToBitmap
 * returns handle 0 for any file it refuses, and lookups of unknown handles yield nullopt.
 */
#include "tools/image/bmp_services.h"

#include "stage/image/sprite_image.h"

namespace wintrel::image_tool {
namespace {
// The caller must guarantee that at+3 is inside the span. Every call below reads only within the
// first 54 bytes, which the size check ensures.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
}  // namespace

ws::Hbitmap BmpServices::PictureToBitmap(std::span<const uint8_t> b) {
  // File header (14 bytes) and at least a BITMAPINFOHEADER (40).
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return 0;
  const uint32_t headerSize = Le32(b, 14);
  // Because the size check guarantees at least 54 bytes, b.size() - 14 cannot wrap around.
  if (headerSize < 40 || headerSize > b.size() - 14) return 0;
  const int32_t width = static_cast<int32_t>(Le32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(Le32(b, 22));
  const uint32_t bits = uint32_t{b[28]} | (uint32_t{b[29]} << 8);
  const uint32_t compression = Le32(b, 30);
  const uint32_t offset = Le32(b, 10);
  // A height of INT32_MIN is refused because negating it below would overflow.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || (bits != 24 && bits != 32) ||
      compression != 0)
    return 0;
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (width > image::kMaxPictureSide || height > image::kMaxPictureSide ||
      static_cast<int64_t>(width) * height > image::kMaxPicturePixels) {
    return 0;
  }
  // Rows are padded to a multiple of four bytes; a 3-pixel row at 24 bits is 9 bytes and is stored
  // as 12.
  const size_t stride = ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t{3};
  // Dividing instead of multiplying stride by height avoids overflow while still proving that
  // every row lies inside the file.
  if (offset > b.size() || (b.size() - offset) / stride < static_cast<size_t>(height)) return 0;
  ws::PixelBlock block{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int32_t r = 0; r < height; ++r) {
    const int32_t y =
        rawHeight < 0 ? r : height - 1 - r;  // bottom-up unless the height is negative
    const uint8_t* row = b.data() + offset + stride * static_cast<size_t>(r);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
      const uint32_t fourth = bits == 32 ? uint32_t{p[3]} << 24 : 0;
      block.pixels[static_cast<size_t>(y) * width + x] =
          uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | fourth;
    }
  }
  // next_ only grows, so a deleted handle is never handed out again.
  const ws::Hbitmap handle = next_++;
  bitmaps_[handle] = std::move(block);
  return handle;
}

std::optional<ws::TextExtent> BmpServices::BitmapSize(ws::Hbitmap bitmap) {
  auto it = bitmaps_.find(bitmap);
  if (it == bitmaps_.end()) return std::nullopt;
  return ws::TextExtent{it->second.width, it->second.height};
}

std::optional<ws::PixelBlock> BmpServices::BitmapToPixels(ws::Hbitmap bitmap) {
  auto it = bitmaps_.find(bitmap);
  if (it == bitmaps_.end()) return std::nullopt;
  // The caller gets its own copy; the stored block stays until DeleteBitmap is called.
  return it->second;
}

void BmpServices::DeleteBitmap(ws::Hbitmap bitmap) { bitmaps_.erase(bitmap); }

}  // namespace wintrel::image_tool
