// The turn and the zoom of a sprite's picture in one go, for the stage's production paths.
#pragma once
#include <cstdint>

#include "stage/image/sprite_image.h"

namespace wintrel::image {

// The same image as RotateImage (angle) followed by ScaleImage (zoomX, zoomY), worked out
// only at the scaled size: every output pixel is fetched straight from the source through
// the scale's rows and columns and then the turn's own source position, with the same
// arithmetic (transform_steps.h). False (out empty) where RotateImage gives none or
// ScaleImage empties the image.
bool RotateScaleImage(const SpriteImage& image, int32_t angle, int32_t zoomX, int32_t zoomY,
                      SpriteImage& out);

}  // namespace wintrel::image
