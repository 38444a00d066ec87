// Role of the window-system seam: the picture and text services the picture decoder
// needs (the system's bitmap loader, fonts and text drawing), so that the decoder can be
// used with only these.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/seam/types.h"

namespace wintrel::ws {

// 32-bit pixels, rows top-down without padding, B, G, R, X/T byte order.
struct PixelBlock {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

struct TextExtent {
  int32_t width = 0;
  int32_t height = 0;
};

class PictureServices {
 public:
  virtual ~PictureServices() = default;
  // Decodes BMP (and on Win32 JPEG, ICO, CUR and more) into a device bitmap, or 0.
  virtual Hbitmap PictureToBitmap(std::span<const uint8_t> bytes) = 0;
  virtual std::optional<TextExtent> BitmapSize(Hbitmap bitmap) = 0;
  virtual std::optional<PixelBlock> BitmapToPixels(Hbitmap bitmap) = 0;  // 32-bit top-down
  virtual void DeleteBitmap(Hbitmap bitmap) = 0;
  // A font from a 60-byte LOGFONTA block; 0 on failure. 0 also means the default GUI font below.
  virtual Hfont CreateFontFromLogFont(std::span<const uint8_t> logFont) = 0;
  virtual void DeleteFont(Hfont font) = 0;
  virtual TextExtent MeasureText(Hfont font, const GbkText& line) = 0;
  // Fills width x height with `background`, draws each line at (0, tops[i]) in `color`
  // with a transparent background, returns the pixels (fourth byte as delivered).
  virtual PixelBlock DrawTextLines(Hfont font, std::span<const GbkText> lines,
                                   std::span<const int32_t> tops, uint32_t color,
                                   uint32_t background, int32_t width, int32_t height) = 0;
};

}  // namespace wintrel::ws
