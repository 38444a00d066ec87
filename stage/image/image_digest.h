// A digest of a sprite image, for finding equal images without comparing every pixel.
#pragma once
#include <cstdint>

#include "stage/image/sprite_image.h"

namespace wintrel::image {

// A 64-bit digest of the size, frames, keys, delays and pixels. Equal images have equal
// digests; unequal digests mean unequal images.
uint64_t ImageDigest(const SpriteImage& image);

}  // namespace wintrel::image
