// The production picture and pixel operations give exactly what the literal ones give.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "assets/assets.h"
#include "platform/sim/sim_desktop.h"
#include "stage/image/decode_picture.h"
#include "stage/image/image_digest.h"
#include "stage/image/picture_cache.h"
#include "stage/image/sprite_image.h"
#include "stage/image/transforms.h"
#include "stage/image/turn_zoom.h"
#include "stage/render/compositor.h"
#include "stage/sprites/render_path.h"

namespace wintrel::image {
namespace {

// The runtime's generator formula, for seeded tables.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    // The arithmetic is unsigned, so it wraps modulo 2^32; from a state of 0 the first draw is
    // 2531011. The same seed always gives the same sequence, which lets both paths see the same
    // tables.
    state = state * 214013u + 2531011u;
    return state;
  }
  int32_t Between(int32_t lo, int32_t hi) {
    // Drops the low 8 bits and reduces the rest modulo the range's size. For example, Between(1,
    // 8) with (Next() >> 8) equal to 21 gives 1 + 21 % 8 = 6. Both bounds are included.
    return lo + static_cast<int32_t>((Next() >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
};

SpriteImage Flake(int k) {
  sim::SimDesktop services;
  // Each call decodes asset k afresh, with a simulated desktop of its own as the services.
  return DecodePicture(services, assets::Flake(k), 0x00F0F0F0, false);
}

// Pixels of every kind: clear, opaque, partly transparent, the key colour.
SpriteImage Noise(int32_t w, int32_t h, int32_t frames, uint32_t seed, uint32_t key) {
  Lcg g{seed};
  SpriteImage img;
  img.width = w;
  img.height = h;
  for (int32_t f = 0; f < frames; ++f) {
    // Each frame carries the given key and a delay of 10 times its index. The pixel count is
    // multiplied in size_t, not int.
    ImageFrame frame{key, 10 * f, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (uint32_t& p : frame.pixels) {
      // The top three bits choose one of eight cases. Cases 3 to 7 all fall to the fully random
      // word, so about five pixels in eight are arbitrary.
      switch (g.Next() >> 29) {
        case 0: p = kEmptyPixel; break;
        case 1: p = KeyToPixel(key == kNoColorKey ? 0 : key); break;
        // A random colour with the top byte, which holds transparency, cleared.
        case 2: p = g.Next() & 0x00FFFFFFu; break;
        default: p = g.Next(); break;
      }
    }
    img.frames.push_back(std::move(frame));
  }
  return img;
}

// The reference result comes from two literal passes: a turn into out, then a zoom of out in
// place.
SpriteImage Literal(const SpriteImage& in, int32_t angle, int32_t zx, int32_t zy) {
  SpriteImage out;
  RotateImage(in, angle, out);
  ScaleImage(out, zx, zy);
  return out;
}

// The ASSERTs here end only this comparison, not the calling test. Pixels are compared as whole
// vectors, so a failure names the frame but not the pixel.
void ExpectSame(const SpriteImage& in, int32_t angle, int32_t zx, int32_t zy,
                const std::string& what) {
  const SpriteImage expected = Literal(in, angle, zx, zy);
  SpriteImage got;
  const bool made = RotateScaleImage(in, angle, zx, zy, got);
  // The one-go path must report success exactly when the literal result is a usable picture.
  EXPECT_EQ(made, expected.Usable()) << what;
  ASSERT_EQ(got.width, expected.width) << what;
  ASSERT_EQ(got.height, expected.height) << what;
  ASSERT_EQ(got.frames.size(), expected.frames.size()) << what;
  for (size_t f = 0; f < got.frames.size(); ++f) {
    EXPECT_EQ(got.frames[f].colorKey, expected.frames[f].colorKey) << what;
    EXPECT_EQ(got.frames[f].delay, expected.frames[f].delay) << what;
    ASSERT_TRUE(got.frames[f].pixels == expected.frames[f].pixels) << what << " frame " << f;
  }
}

std::string Name(const char* picture, int32_t angle, int32_t zx, int32_t zy) {
  return std::string(picture) + " angle " + std::to_string(angle) + " zoom " + std::to_string(zx) +
         "x" + std::to_string(zy);
}

TEST(TurnAndZoomInOneGo, GivesTheSnowflakesAsTurningThenZooming) {
  // Every picture at the spawner's angles and zooms, the right angles, the whole turns
  // and the wrap of the sine table, and a few zooms that keep, enlarge or mix.
  const int32_t angles[] = {0,   1,   45,  89,  90,  91,  100, 135, 150, 179, 180,  181, 200,
                            234, 259, 260, 263, 270, 277, 300, 359, 360, -90, -360, 720, 1000};
  // Zooms are per mille: 1000 keeps the size, 2000 x 500 mixes enlarging and shrinking, and 0 and
  // -5 test the refusals.
  const std::array<int32_t, 2> zooms[] = {{50, 50},   {65, 65},     {80, 80},    {1000, 1000},
                                          {999, 999}, {1001, 1001}, {2000, 500}, {500, 2000},
                                          {1, 1},     {0, 65},      {65, -5},    {3000, 3000}};
  for (int k = 1; k <= assets::kFlakeCount; ++k) {
    const SpriteImage flake = Flake(k);
    ASSERT_TRUE(flake.Usable());
    const std::string picture = "flake " + std::to_string(k);
    for (int32_t angle : angles)
      for (const auto& z : zooms) {
        // Zoom 3000 is checked only at right angles, where turning needs no resampling of the
        // corners.
        if (z[0] == 3000 && angle % 90 != 0) continue;  // keep the table quick
        ExpectSame(flake, angle, z[0], z[1], Name(picture.c_str(), angle, z[0], z[1]));
      }
  }
}

TEST(TurnAndZoomInOneGo, GivesTheSpawnersSeededDrawsAlike) {
  std::vector<SpriteImage> flakes;
  for (int k = 1; k <= assets::kFlakeCount; ++k) flakes.push_back(Flake(k));
  // The seed is fixed, so the 400 draws repeat on every run. k runs from 1 to 8 and indexes flakes
  // by k - 1.
  Lcg g{20241211};
  for (int i = 0; i < 400; ++i) {
    const int k = g.Between(1, 8);
    const int32_t zoom = g.Between(50, 80);
    const int32_t angle = g.Between(100, 260);
    ExpectSame(flakes[static_cast<size_t>(k - 1)], angle, zoom, zoom,
               Name("flake", angle, zoom, zoom));
  }
}

TEST(TurnAndZoomInOneGo, GivesOddSizesFramesAndKeysAlike) {
  struct Shape {
    int32_t w, h, frames;
    uint32_t key;
  } shapes[] = {{1, 1, 1, kNoColorKey}, {1, 7, 1, 0x00F0F0F0},   {7, 1, 2, kNoColorKey},
                {3, 5, 3, 0x00123456},  {17, 11, 2, 0x00F0F0F0}, {64, 3, 1, kNoColorKey},
                {2, 99, 1, kNoColorKey}};
  Lcg g{77};
  for (const Shape& s : shapes) {
    // Each shape is seeded from the shared generator, so the shapes differ while the whole test
    // stays repeatable.
    const SpriteImage img = Noise(s.w, s.h, s.frames, g.Next(), s.key);
    const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h);
    for (int32_t angle : {0, 33, 90, 180, 217, 270, 359})
      for (int32_t zoom : {50, 333, 1000, 1500, 4000})
        ExpectSame(img, angle, zoom, zoom, Name(what.c_str(), angle, zoom, zoom));
    for (int i = 0; i < 20; ++i) {
      // The ranges include negative turns, and zero and negative zooms, on either axis
      // independently.
      const int32_t angle = g.Between(-400, 400), zx = g.Between(-10, 3000),
                    zy = g.Between(-10, 3000);
      ExpectSame(img, angle, zx, zy, Name(what.c_str(), angle, zx, zy));
    }
  }
}

TEST(TurnAndZoomInOneGo, RefusesWhatTheLiteralOperationsRefuse) {
  SpriteImage empty;
  SpriteImage out;
  EXPECT_FALSE(RotateScaleImage(empty, 30, 50, 50, out));
  SpriteImage broken = Noise(4, 4, 2, 5, kNoColorKey);
  // The second frame now has 15 pixels for a 4 x 4 picture.
  broken.frames[1].pixels.pop_back();  // a frame that does not cover the picture
  EXPECT_FALSE(RotateScaleImage(broken, 30, 50, 50, out));
  EXPECT_FALSE(out.Usable());
  // The literal path must also refuse it, with the same width, height and frames in its output.
  ExpectSame(broken, 30, 50, 50, "a frame short of pixels");
  // Zooms that round a side to nothing empty the picture on both paths.
  ExpectSame(Noise(300, 2, 1, 9, kNoColorKey), 0, 1, 1, "1 per mille of a 2-pixel side");
  // The width of 300 doubles, but the height of 2 at 100 per mille rounds to nothing.
  ExpectSame(Noise(300, 2, 1, 9, kNoColorKey), 0, 2000, 100, "the second of two passes");
}

TEST(ImageDigest, FollowsEveryFieldOfThePicture) {
  const SpriteImage base = Noise(9, 6, 2, 3, 0x00F0F0F0);
  const uint64_t d = ImageDigest(base);
  EXPECT_EQ(ImageDigest(SpriteImage(base)), d);
  SpriteImage other = base;
  // Index 53 is the last of the 9 x 6 = 54 pixels.
  other.frames[1].pixels[53] ^= 0x01000000u;
  EXPECT_NE(ImageDigest(other), d) << "one transparency bit of the last pixel";
  other = base;
  other.frames[0].colorKey = kNoColorKey;
  EXPECT_NE(ImageDigest(other), d) << "a key";
  other = base;
  other.frames[1].delay = 11;
  EXPECT_NE(ImageDigest(other), d) << "a delay";
  other = base;
  // A 6 x 9 shape has the same 54 pixels per frame, so only the width and height fields can tell
  // it apart.
  std::swap(other.width, other.height);
  EXPECT_NE(ImageDigest(other), d) << "the same pixels in another shape";
  other = base;
  other.frames.pop_back();
  EXPECT_NE(ImageDigest(other), d) << "a frame fewer";
}

TEST(PictureCache, GivesWhatDecodingGivesAndKeepsItByBytesAndKeys) {
  sim::SimDesktop services;
  // The cache holds at most 3 pictures, with a pixel limit of 1 << 22 = 4194304.
  PictureCache cache(3, std::size_t{1} << 22);
  const auto first = cache.Decode(services, assets::Flake(1), 0x00F0F0F0, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, DecodePicture(services, assets::Flake(1), 0x00F0F0F0, false));
  // Getting the same pointer back shows that the picture was kept rather than decoded again.
  EXPECT_EQ(cache.Decode(services, assets::Flake(1), 0x00F0F0F0, false), first) << "kept";
  const std::vector<uint8_t> copy(assets::Flake(1).begin(), assets::Flake(1).end());
  EXPECT_EQ(cache.Decode(services, copy, 0x00F0F0F0, false), first) << "by content, not address";

  const auto keyed = cache.Decode(services, assets::Flake(1), 0x00000000, false);
  EXPECT_NE(keyed, first);
  EXPECT_EQ(*keyed, DecodePicture(services, assets::Flake(1), 0x00000000, false));
  const auto automatic = cache.Decode(services, assets::Flake(1), 0x00F0F0F0, true);
  EXPECT_EQ(*automatic, DecodePicture(services, assets::Flake(1), 0x00F0F0F0, true));
  // The three entries are the plain picture, the one keyed with 0x00000000, and the one decoded
  // with the last flag set.
  EXPECT_EQ(cache.Size(), 3u);

  // A fourth picture pushes out the least recently used (the keyed one).
  EXPECT_EQ(cache.Decode(services, assets::Flake(1), 0x00F0F0F0, false), first);
  cache.Decode(services, assets::Flake(2), 0x00F0F0F0, false);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Decode(services, assets::Flake(1), 0x00F0F0F0, false), first);
  // A new pointer shows that the keyed entry was evicted and decoded afresh.
  EXPECT_NE(cache.Decode(services, assets::Flake(1), 0x00000000, false), keyed) << "decoded again";

  // A broken picture is kept as the empty image it decodes to; bytes of other formats
  // are the window system's to decode and are not kept at all.
  std::vector<uint8_t> cut(copy.begin(), copy.begin() + 100);
  // Only the first 100 bytes of the asset are passed in.
  const auto broken = cache.Decode(services, cut, 0x00F0F0F0, false);
  ASSERT_NE(broken, nullptr);
  EXPECT_FALSE(broken->Usable());
  const std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  // A ten-byte BMP header and an empty buffer both return no picture at all.
  EXPECT_EQ(cache.Decode(services, bmp, 0x00F0F0F0, false), nullptr);
  EXPECT_EQ(cache.Decode(services, {}, 0x00F0F0F0, false), nullptr);
}

TEST(PictureCache, KeepsNoPictureAboveItsPixelLimit) {
  sim::SimDesktop services;
  // The limit is 1000 pixels, under the size of every snowflake.
  PictureCache cache(8, 1000);  // fewer pixels than any snowflake has
  const auto a = cache.Decode(services, assets::Flake(3), 0x00F0F0F0, false);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Usable());
  // The decoded picture is still handed back, but it is not stored.
  EXPECT_EQ(cache.Size(), 0u);
  // Since nothing was stored, each call decodes anew and returns a different pointer.
  EXPECT_NE(cache.Decode(services, assets::Flake(3), 0x00F0F0F0, false), a);
}

}  // namespace
}  // namespace wintrel::image

namespace wintrel::stage {
namespace {

// BlendImageFast over BlendImage: random pictures over random destinations, at every
// kind of percentage, with and without a key, clipped on every side.
TEST(BlendImageFast, LaysPixelsAsBlendImageDoes) {
  image::Lcg g{4242};
  // The percentages run from below 0 to well above 100, so both paths must treat out-of-range
  // values alike.
  const int32_t percents[] = {-300, -50, -1, 0, 1, 2, 50, 99, 100, 101, 1000};
  const uint32_t keys[] = {image::kNoColorKey, 0x00F0F0F0, 0x00000000};
  for (int32_t percent : percents)
    for (uint32_t key : keys)
      for (int round = 0; round < 6; ++round) {
        const int32_t sw = g.Between(1, 40), sh = g.Between(1, 30);
        const int32_t dw = g.Between(1, 50), dh = g.Between(1, 40);
        const image::SpriteImage src = image::Noise(sw, sh, 1, g.Next(), key);
        std::vector<uint32_t> dst(static_cast<size_t>(dw) * dh);
        for (uint32_t& p : dst) p = g.Next();
        std::vector<uint32_t> fast = dst;
        // Destination and source offsets may be negative or lie past the far edge.
        const int32_t dx = g.Between(-10, dw), dy = g.Between(-10, dh);
        const int32_t sx = g.Between(-2, sw), sy = g.Between(-2, sh);
        // The size may be 0, or larger than the source, so clipping happens on every side.
        const int32_t w = g.Between(0, sw + 5), h = g.Between(0, sh + 5);
        BlendImage(dst.data(), dw, dh, src.frames[0].pixels.data(), sw, sh, dx, dy, sx, sy, w, h,
                   percent, key);
        BlendImageFast(fast.data(), dw, dh, src.frames[0].pixels.data(), sw, sh, dx, dy, sx, sy, w,
                       h, percent, key);
        // The whole destination buffer is compared, so a write outside the clipped rectangle would
        // also fail.
        ASSERT_TRUE(fast == dst) << "percent " << percent << " key " << key << " round " << round;
      }
}

}  // namespace
}  // namespace wintrel::stage
