/*
 * Folds a sprite image's width and height, frame count, and each frame's key, delay, pixel count
 * and pixels into one 64-bit value, passing every input through Mix in a fixed order.
 */
#include "stage/image/image_digest.h"

#include <cstring>

namespace wintrel::image {
namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

}  // namespace

uint64_t ImageDigest(const SpriteImage& image) {
  uint64_t h =
      Mix(0x243F6A8885A308D3ull, (uint64_t(uint32_t(image.width)) << 32) | uint32_t(image.height));
  h = Mix(h, image.frames.size());
  for (const ImageFrame& frame : image.frames) {
    h = Mix(h, (uint64_t(frame.colorKey) << 32) | uint32_t(frame.delay));
    h = Mix(h, frame.pixels.size());
    const uint32_t* p = frame.pixels.data();
    const size_t n = frame.pixels.size();
    // Four lanes of two pixels each, so that the multiplications overlap.
    uint64_t lane[4] = {h, h ^ 1, h ^ 2, h ^ 3};
    size_t i = 0;
    // Whole blocks of eight pixels go two per lane, read as one 64-bit word. Up to seven leftover
    // pixels go singly into lane 0; with 19 pixels, two blocks are mixed, then pixels 16 to 18.
    for (; i + 8 <= n; i += 8) {
      for (int l = 0; l < 4; ++l) {
        uint64_t v;
        std::memcpy(&v, p + i + 2 * l, sizeof v);
        lane[l] = Mix(lane[l], v);
      }
    }
    for (; i < n; ++i) lane[0] = Mix(lane[0], p[i]);
    h = Mix(Mix(Mix(Mix(h, lane[0]), lane[1]), lane[2]), lane[3]);
  }
  return h;
}

}  // namespace wintrel::image
