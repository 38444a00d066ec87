// Copying, flipping, turning, resizing, tinting and lightening of sprite images.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "stage/image/transforms.h"

#include "stage/image/decoders.h"
#include "stage/image/transform_steps.h"

namespace wintrel::image {

namespace detail {
// True only for a usable image whose every frame holds exactly width * height pixels. Each
// transform below checks this first, so indexing a frame by w and h never leaves its vector.
bool WellFormed(const SpriteImage& image) {
  if (!image.Usable()) return false;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (const ImageFrame& frame : image.frames) {
    if (frame.pixels.size() != count) return false;
  }
  return true;
}
}  // namespace detail

using detail::WellFormed;

namespace detail {

// Turns the source's four corners (0,0), (w,0), (0,h) and (w,h) by x' = x*c - y*s, y' = x*s + y*c.
// The bounding box's sides, rounded up, give the output size. minX and minY are the box's offset,
// which SourceIndex adds back before turning an output pixel back into the source.
std::optional<FreeTurn> FreeTurnOf(int32_t w, int32_t h, int32_t angle) {
  FreeTurn t;
  t.w = w;
  t.h = h;
  t.s = DegreeSine(angle);
  t.c = DegreeCosine(angle);
  const double s = t.s, c = t.c;
  const double xs[4] = {0.0, w * c, -h * s, w * c - h * s};
  const double ys[4] = {0.0, w * s, h * c, w * s + h * c};
  t.minX = *std::min_element(xs, xs + 4);
  const double maxX = *std::max_element(xs, xs + 4);
  t.minY = *std::min_element(ys, ys + 4);
  const double maxY = *std::max_element(ys, ys + 4);
  const double outW = std::ceil(maxX - t.minX);
  const double outH = std::ceil(maxY - t.minY);
  // The negated comparisons also refuse NaN. The pixel limit is checked on the doubles before the
  // int32 casts, so each side is at most kMaxTransformPixels when it is cast.
  if (!(outW > 0) || !(outH > 0) || outW * outH > static_cast<double>(kMaxTransformPixels))
    return std::nullopt;
  t.width = static_cast<int32_t>(outW);
  t.height = static_cast<int32_t>(outH);
  return t;
}

std::optional<ScaleStep> ScaleStepOf(int32_t w, int32_t h, int32_t zoomX, int32_t zoomY) {
  ScaleStep step;
  step.w = w;
  step.h = h;
  // MulDiv rounds to nearest: a width of 3 at zoom 500 is 1.5 and becomes 2.
  step.nw = MulDiv(w, zoomX, 1000);
  step.nh = MulDiv(h, zoomY, 1000);
  if (step.nw <= 0 || step.nh <= 0 || static_cast<int64_t>(step.nw) * step.nh > kMaxTransformPixels)
    return std::nullopt;
  // The column step is integer and truncated: for w 3 and nw 2 it is 384, so output columns 0 and
  // 1 sample source columns 0 and 1.
  step.stepX = (int64_t{256} * w) / step.nw;
  const float ratioY = static_cast<float>(h) / static_cast<float>(step.nh);
  // The row step goes through float, unlike the column step. Both ScaleImage and RotateScaleImage
  // take it from here, so their rows agree exactly.
  step.stepY = static_cast<int64_t>(256.0f * ratioY);
  return step;
}

int32_t ScalePasses(int32_t zoomX, int32_t zoomY,
                    std::array<std::pair<int32_t, int32_t>, 2>& passes) {
  // No pass for an identity zoom or for any zoom at or below 0, so ScaleImage then leaves the
  // image as it is.
  if ((zoomX == 1000 && zoomY == 1000) || zoomX <= 0 || zoomY <= 0) return 0;
  // When one side grows and the other shrinks, the width is scaled first, then the height. For
  // example, (2000, 500) becomes (2000, 1000) and then (1000, 500). Otherwise both sides are
  // scaled in one pass.
  if ((zoomX < 1000 && zoomY > 1000) || (zoomX > 1000 && zoomY < 1000)) {
    passes = {std::pair{zoomX, 1000}, std::pair{1000, zoomY}};
    return 2;
  }
  passes[0] = {zoomX, zoomY};
  return 1;
}

}  // namespace detail

// Works on 64-bit magnitudes, so the product cannot overflow. It adds half the divisor before
// dividing, then restores the sign. Example: MulDiv(-7, 1, 2) gives num 7, den 2, q (7 + 1) / 2 =
// 4, and the result is -4.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const uint64_t num = static_cast<uint64_t>(product < 0 ? -product : product);
  const uint64_t den = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
  const uint64_t q = (num + den / 2) / den;  // halves away from zero
  // The negative side may reach one more, so INT32_MIN itself is returned as a result.
  if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1u : 0u)) {
    return -1;  // the result does not fit, as the system's MulDiv reports it
  }
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

// out is emptied on failure, so a false return never leaves an earlier picture behind.
bool CloneImage(const SpriteImage& image, SpriteImage& out) {
  if (!WellFormed(image)) {
    out = SpriteImage{};
    return false;
  }
  out = image;
  return true;
}

// Mode 1 mirrors each row, mode 2 exchanges rows top for bottom, and mode 3 does both. Any other
// mode, or a malformed image, changes nothing.
void FlipImage(SpriteImage& image, int32_t mode) {
  if (!WellFormed(image) || mode < 1 || mode > 3) return;
  const int32_t w = image.width, h = image.height;
  for (ImageFrame& frame : image.frames) {
    uint32_t* px = frame.pixels.data();
    if (mode == 1 || mode == 3) {
      for (int32_t y = 0; y < h; ++y)
        std::reverse(px + static_cast<size_t>(y) * w, px + static_cast<size_t>(y + 1) * w);
    }
    if (mode == 2 || mode == 3) {
      // Only h / 2 rows are exchanged, so the middle row of an odd height stays where it is.
      for (int32_t j = 0; j < h / 2; ++j) {
        std::swap_ranges(px + static_cast<size_t>(j) * w, px + static_cast<size_t>(j + 1) * w,
                         px + static_cast<size_t>(h - 1 - j) * w);
      }
    }
  }
}

bool RotateImage(const SpriteImage& image, int32_t angle, SpriteImage& out) {
  // out is emptied first, so every false return leaves it empty. Keys and delays are carried over
  // to the turned frames.
  out = SpriteImage{};
  if (!WellFormed(image)) return false;
  const int32_t a = detail::NormalAngle(angle);
  if (a == 0) return CloneImage(image, out);

  const int32_t w = image.width, h = image.height;
  SpriteImage result;
  if (a == 180) {
    result.width = w;
    result.height = h;
    for (const ImageFrame& frame : image.frames) {
      // Reversing the whole row-major vector sends row y, column x to row h-1-y, column w-1-x.
      ImageFrame f{frame.colorKey, frame.delay, {frame.pixels.rbegin(), frame.pixels.rend()}};
      result.frames.push_back(std::move(f));
    }
    out = std::move(result);
    return true;
  }
  if (a == 90 || a == 270) {
    result.width = h;
    result.height = w;
    for (const ImageFrame& frame : image.frames) {
      ImageFrame f{frame.colorKey, frame.delay, std::vector<uint32_t>(frame.pixels.size())};
      // At 90 the output pixel (r, c) takes source column r, row h-1-c. In a 3 x 2 source, output
      // (0, 0) is therefore the bottom-left pixel. At 270 it takes column w-1-r, row c.
      for (int32_t r = 0; r < w; ++r) {    // output rows
        for (int32_t c = 0; c < h; ++c) {  // output columns
          const int32_t sx = (a == 90) ? r : w - 1 - r;
          const int32_t sy = (a == 90) ? h - 1 - c : c;
          f.pixels[static_cast<size_t>(r) * h + c] = frame.pixels[static_cast<size_t>(sy) * w + sx];
        }
      }
      result.frames.push_back(std::move(f));
    }
    out = std::move(result);
    return true;
  }

  const std::optional<detail::FreeTurn> turn = detail::FreeTurnOf(w, h, a);
  if (!turn) return false;
  const int32_t ow = turn->width, oh = turn->height;
  result.width = ow;
  result.height = oh;
  // The source index of every output pixel is the same for all frames: work it out once.
  std::vector<int64_t> source(static_cast<size_t>(ow) * oh);
  for (int32_t j = 0; j < oh; ++j)
    for (int32_t k = 0; k < ow; ++k)
      source[static_cast<size_t>(j) * ow + k] = turn->SourceIndex(k, j);
  for (const ImageFrame& frame : image.frames) {
    ImageFrame f{frame.colorKey, frame.delay, std::vector<uint32_t>(source.size())};
    for (size_t i = 0; i < source.size(); ++i) {
      // The corners outside the source become kEmptyPixel, white and fully transparent.
      f.pixels[i] = source[i] < 0 ? kEmptyPixel : frame.pixels[static_cast<size_t>(source[i])];
    }
    result.frames.push_back(std::move(f));
  }
  out = std::move(result);
  return true;
}

namespace {

// One nearest-neighbour pass; false when the image has been emptied.
bool ScalePass(SpriteImage& image, int32_t zoomX, int32_t zoomY) {
  // On failure the whole image is emptied, so ScaleImage stops with an empty image rather than a
  // half-scaled one.
  const std::optional<detail::ScaleStep> step =
      detail::ScaleStepOf(image.width, image.height, zoomX, zoomY);
  if (!step) {
    image = SpriteImage{};
    return false;
  }
  const int32_t w = image.width, nw = step->nw, nh = step->nh;
  // The column map is worked out once and used for every row of every frame.
  std::vector<int32_t> columns(static_cast<size_t>(nw));
  for (int32_t j = 0; j < nw; ++j) columns[j] = step->Column(j);
  for (ImageFrame& frame : image.frames) {
    std::vector<uint32_t> pixels(static_cast<size_t>(nw) * nh);
    for (int32_t i = 0; i < nh; ++i) {
      const uint32_t* src = frame.pixels.data() + static_cast<size_t>(step->Row(i)) * w;
      uint32_t* dst = pixels.data() + static_cast<size_t>(i) * nw;
      for (int32_t j = 0; j < nw; ++j) dst[j] = src[columns[j]];
    }
    frame.pixels = std::move(pixels);
    // Scaling drops each frame's key; RotateScaleImage does the same whenever it scales.
    frame.colorKey = kNoColorKey;
  }
  image.width = nw;
  image.height = nh;
  return true;
}

// The pixel value a frame's key stands for, or nullopt-like flag when it has none.
struct KeyMatch {
  // False for a frame with kNoColorKey; Excludes then matches no pixel.
  bool active;
  uint32_t pixel;
  bool Excludes(uint32_t p) const { return active && p == pixel; }
};
KeyMatch KeyOf(const ImageFrame& frame) {
  return {HasColorKey(frame.colorKey), KeyToPixel(frame.colorKey)};
}

}  // namespace

void ScaleImage(SpriteImage& image, int32_t zoomX, int32_t zoomY) {
  if (!WellFormed(image)) return;
  std::array<std::pair<int32_t, int32_t>, 2> passes;
  const int32_t count = detail::ScalePasses(zoomX, zoomY, passes);
  for (int32_t p = 0; p < count; ++p)
    if (!ScalePass(image, passes[p].first, passes[p].second)) return;
}

namespace {

// Replaces each colour component (k: 0 blue, 1 green, 2 red) of every pixel that is not
// its frame's key with component(k, value), keeping the transparency byte.
template <typename Component>
void MapComponents(SpriteImage& image, Component component) {
  for (ImageFrame& frame : image.frames) {
    const KeyMatch key = KeyOf(frame);
    for (uint32_t& p : frame.pixels) {
      if (key.Excludes(p)) continue;
      // Keeps the T byte; only the three colour bytes are rebuilt.
      uint32_t out = p & 0xFF000000u;
      for (int k = 0; k < 3; ++k) {
        const int32_t v = static_cast<int32_t>((p >> (8 * k)) & 0xFF);
        // Both callers keep component results within 0..255: TrendImage lands between v and the
        // target, and LightImage clamps.
        out |= (static_cast<uint32_t>(component(k, v)) & 0xFF) << (8 * k);
      }
      p = out;
    }
  }
}

}  // namespace

void TrendImage(SpriteImage& image, uint32_t color, int32_t depth) {
  if (!WellFormed(image) || depth <= 0) return;
  // Each component moves depth percent of the way to the target. For example, v 0 towards 255 at
  // depth 50 adds MulDiv(255, 50, 100) = 128.
  depth = std::min(depth, 100);
  // color is 0x00BBGGRR, so blue sits in bits 16..23. That matches pixel byte k = 0, which holds
  // blue.
  const int32_t target[3] = {static_cast<int32_t>((color >> 16) & 0xFF),  // B
                             static_cast<int32_t>((color >> 8) & 0xFF),   // G
                             static_cast<int32_t>(color & 0xFF)};         // R
  MapComponents(image, [&](int k, int32_t v) { return v + MulDiv(target[k] - v, depth, 100); });
}

void LightImage(SpriteImage& image, int32_t light) {
  if (!WellFormed(image) || light == 0) return;
  // Below -100 every component already ends at 0 and from 25500 up at 255 (or stays 0);
  // holding light in that range gives the same pixels without overflowing MulDiv.
  light = std::clamp(light, -100, 25500);
  // Each component is scaled to (100 + light) percent, then clamped. At light 50, v 100 becomes
  // 150, and v 200 becomes 300, clamped to 255.
  MapComponents(image,
                [&](int, int32_t v) { return std::clamp(v + MulDiv(v, light, 100), 0, 255); });
}

}  // namespace wintrel::image
