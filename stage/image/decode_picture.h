// Turning picture bytes into a sprite image, and a template's picture or caption into its
// image. `services` gives the window system's picture decoder and text drawing.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "stage/image/sprite_image.h"

namespace wintrel::ws {
class PictureServices;
}

namespace wintrel::image {

// The one entry for decoding: the formats this library reads itself (GIF, PNG) by their
// own decoders, any other through the window system's; every frame keyed by
// `transparentColor`, or by its first pixel's colour when `autoTransparent`. Failure is an
// empty image.
SpriteImage DecodePicture(ws::PictureServices& services, std::span<const uint8_t> bytes,
                          uint32_t transparentColor, bool autoTransparent);

// True for bytes that DecodePicture decodes by itself (GIF, PNG), without the window
// system's services: their image depends on the bytes and the key settings alone.
bool DecodesOnItsOwn(std::span<const uint8_t> bytes);

struct TemplateInputs {
  std::string text;
  std::span<const uint8_t> font;  // a 60-byte LOGFONT, or empty
  uint32_t textColor = 0;
  std::span<const uint8_t> picture;
  bool autoTransparent = false;
  uint32_t transparentColor = kNoColorKey;
};
// The caption's image when there is a text, else the picture's.
void BuildTemplateImage(ws::PictureServices& services, SpriteImage& image,
                        const TemplateInputs& in);

}  // namespace wintrel::image
