// A caption drawn into a sprite image by the window system's text drawing.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "stage/image/sprite_image.h"

namespace wintrel::ws {
class PictureServices;
}

namespace wintrel::image {

// One line per line feed (a carriage return before it dropped), two pixels apart, in
// `textColor` over a background that becomes the image's key. Empty when there is nothing
// to draw.
SpriteImage RenderText(ws::PictureServices& services, const std::string& text,
                       std::span<const uint8_t> font, uint32_t textColor);

}  // namespace wintrel::image
