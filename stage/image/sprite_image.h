// Pictures of one or more frames, as the stage draws them. The operations on them have
// headers of their own: decode_picture.h, render_text.h, transforms.h, turn_zoom.h.
// Pixels are 32-bit values in B, G, R, T byte order (read as a little-endian word:
// 0xTTRRGGBB), rows top-down without padding; T is transparency (0 opaque, 255 clear).
// Colours are 0x00BBGGRR; 0xFF000000 as a colour key means no key.
#pragma once
#include <cstdint>
#include <vector>

namespace wintrel::image {

inline constexpr uint32_t kNoColorKey = 0xFF000000u;
inline constexpr uint32_t kEmptyPixel = 0xFFFFFFFFu;  // white, fully transparent

// Limits that keep hostile or broken input from costing out of proportion: a PNG or GIF
// whose header claims more than kMaxPictureSide pixels on a side or more than
// kMaxPicturePixels in all decodes to an empty image, and a GIF stops adding frames once
// its frames together would hold more than kMaxPicturePixels. A transform whose result
// frame would exceed kMaxTransformPixels gives no image.
inline constexpr int32_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;
inline constexpr int64_t kMaxTransformPixels = int64_t{1} << 28;

struct ImageFrame {
  uint32_t colorKey = kNoColorKey;  // 0x00BBGGRR
  int32_t delay = 0;                // milliseconds
  std::vector<uint32_t> pixels;     // width * height
  friend bool operator==(const ImageFrame&, const ImageFrame&) = default;
};

struct SpriteImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<ImageFrame> frames;  // frame count = frames.size()

  int32_t FrameCount() const { return static_cast<int32_t>(frames.size()); }
  bool Usable() const { return width > 0 && height > 0 && !frames.empty(); }
  friend bool operator==(const SpriteImage&, const SpriteImage&) = default;
};

constexpr bool HasColorKey(uint32_t key) { return key != kNoColorKey; }

// The low three bytes with the first and third exchanged, the fourth dropped: a colour
// 0x00BBGGRR and a pixel's B, G, R bytes hold the same components in opposite orders.
constexpr uint32_t SwapRedBlue(uint32_t v) {
  return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}
// Turns a 0x00BBGGRR key into the pixel value of that colour with T = 0.
constexpr uint32_t KeyToPixel(uint32_t key) { return SwapRedBlue(key); }
// Turns a pixel's colour (T ignored) into 0x00BBGGRR.
constexpr uint32_t PixelToKey(uint32_t pixel) { return SwapRedBlue(pixel); }

}  // namespace wintrel::image
