// Copying, flipping, turning, resizing, tinting and lightening of sprite images, and the
// arithmetic they share with the rest of the stage.
#pragma once
#include <cstdint>

#include "stage/image/sprite_image.h"

namespace wintrel::image {

// MulDiv(a, b, c): a * b / c without overflow, rounded to nearest, halves away from
// zero; -1 when c is 0 (as the system's MulDiv).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The sine and cosine of a whole number of degrees as RotateImage uses them: of
// degrees * 0.017453292519444445 radians, correctly rounded, the same on every platform
// (degree_table.cpp).
double DegreeSine(int32_t degrees);
double DegreeCosine(int32_t degrees);

bool CloneImage(const SpriteImage& image, SpriteImage& out);  // false (out empty) if not usable
void FlipImage(SpriteImage& image, int32_t mode);
bool RotateImage(const SpriteImage& image, int32_t angle, SpriteImage& out);  // false: none
void ScaleImage(SpriteImage& image, int32_t zoomX, int32_t zoomY);
void TrendImage(SpriteImage& image, uint32_t color, int32_t depth);
void LightImage(SpriteImage& image, int32_t light);

}  // namespace wintrel::image
