// Any bytes at all give an image or an empty image: truncations and byte changes of good
// PNG and GIF files must neither crash nor produce a malformed image. Best run under the
// sanitizer preset.
#include <png.h>

#include <gtest/gtest.h>

#include "stage/image/decode_picture.h"
#include "stage/image/sprite_image.h"
#include "tests/support/image_fixtures.h"

namespace wintrel::image {
namespace {

using testing::Bytes;

// Feeds DecodePicture every prefix of valid PNG and GIF files, randomly altered copies of them,
// and GIFs with random code streams. Each result must be either empty or internally consistent.
// ExpectSound applies the check where the size is known: an empty result must also have width 0,
// and any other result must match the undamaged picture's size, with width * height pixels in each
// frame. The random inputs come from a generator with a fixed seed, so every run sees the same
// bytes.
void ExpectSound(const SpriteImage& image, int32_t width, int32_t height, const char* what,
                 size_t at) {
  if (image.frames.empty()) {
    EXPECT_EQ(image.width, 0) << what << " " << at;
    return;
  }
  ASSERT_EQ(image.width, width) << what << " " << at;
  ASSERT_EQ(image.height, height) << what << " " << at;
  for (const ImageFrame& f : image.frames) {
    ASSERT_EQ(f.pixels.size(), static_cast<size_t>(width) * height) << what << " " << at;
  }
}

Bytes SamplePng(bool interlaced) {
  testing::PngLayout s;
  s.width = 9;
  s.height = 7;
  s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  s.interlaced = interlaced;
  // 37 is odd, so i * 37 modulo 256 runs through all 256 values over 256 samples and no row is
  // uniform.
  for (uint32_t i = 0; i < 9 * 7 * 4; ++i) s.samples.push_back((i * 37) % 256);
  return testing::WritePng(s);
}

Bytes SampleGif() {
  testing::GifLayout layout;
  layout.width = 12;
  layout.height = 10;
  layout.loopExtension = true;
  layout.comment = true;
  for (int i = 0; i < 8; ++i)
    layout.globalTable.push_back({static_cast<uint8_t>(i * 30), 0, static_cast<uint8_t>(255 - i)});
  for (int k = 0; k < 3; ++k) {
    testing::GifFrame f;
    // Frame k sits at (k, k) and is 9 x 8, so even the last frame ends at column 10 and row 9,
    // inside the 12 x 10 screen.
    f.left = static_cast<uint16_t>(k);
    f.top = static_cast<uint16_t>(k);
    f.width = 9;
    f.height = 8;
    f.interlaced = k == 1;
    f.disposal = k + 1;
    f.transparent = k == 2;
    // 72 = 9 x 8 indices, each below the 8 table entries; the step k + 3 changes the pattern for
    // each frame.
    for (int i = 0; i < 72; ++i) f.indices.push_back(static_cast<uint8_t>((i * (k + 3)) % 8));
    layout.frames.push_back(f);
  }
  return testing::WriteGif(layout);
}

TEST(Robustness, EveryTruncationDecodesSoundly) {
  testing::FakeServices services;
  const std::pair<const char*, Bytes> samples[] = {
      {"png", SamplePng(false)}, {"interlaced png", SamplePng(true)}, {"gif", SampleGif()}};
  for (const auto& [name, bytes] : samples) {
    // Only "gif" starts with 'g'; its screen is 12 x 10, and both PNGs are 9 x 7.
    const int32_t w = name[0] == 'g' ? 12 : 9, h = name[0] == 'g' ? 10 : 7;
    ASSERT_TRUE(DecodePicture(services, bytes, 0, false).Usable()) << name;
    // Every length from empty to one byte short of the whole file is tried.
    for (size_t n = 0; n < bytes.size(); ++n) {
      const SpriteImage image = DecodePicture(services, std::span(bytes).first(n), 0, false);
      ExpectSound(image, w, h, name, n);
    }
  }
  // One FakeServices spans all the decodes, so a bitmap left behind by any truncated decode shows
  // up here.
  EXPECT_EQ(services.liveBitmaps, 0);
}

TEST(Robustness, ChangedBytesDecodeSoundly) {
  testing::FakeServices services;
  const std::pair<const char*, Bytes> samples[] = {{"png", SamplePng(true)}, {"gif", SampleGif()}};
  uint32_t seed = 2024;
  auto next = [&seed] {
    // An odd increment and a multiplier one more than a multiple of 4 give the full period modulo
    // 2^32; shifting drops the weak low bits.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const auto& [name, original] : samples) {
    for (int round = 0; round < 3000; ++round) {
      Bytes bytes = original;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int c = 0; c < changes; ++c) {
        // Keep the signature, so the format's own decoder sees the damage.
        const size_t at = 8 + next() % (bytes.size() - 8);
        bytes[at] = static_cast<uint8_t>(next());
      }
      // A damaged file may decode at a different size, so only consistency and the pixel limit are
      // checked.
      const SpriteImage image = DecodePicture(services, bytes, 0, false);
      if (!image.frames.empty()) {
        ASSERT_GT(image.width, 0);
        ASSERT_GT(image.height, 0);
        ASSERT_LE(static_cast<int64_t>(image.width) * image.height, kMaxPicturePixels);
        for (const ImageFrame& f : image.frames) {
          ASSERT_EQ(f.pixels.size(), static_cast<size_t>(image.width) * image.height)
              << name << round;
        }
      }
    }
  }
}

TEST(Robustness, RandomCodeStreamsEndOrFillTheImage) {
  // A GIF header, a 16 x 16 image and random bytes as its code stream.
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  testing::FakeServices services;
  for (int round = 0; round < 2000; ++round) {
    // GIF89a, 16 x 16 screen; packed byte 0x80 turns on a 2-entry global table, followed by
    // background, aspect ratio and the colours black and white.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    out.insert(out.end(),
               {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, static_cast<uint8_t>(round % 2 ? 0x40 : 0)});
    Bytes stream(1 + next() % 600);
    for (uint8_t& b : stream) b = static_cast<uint8_t>(next());
    const Bytes data = testing::ImageData(2 + static_cast<int>(next() % 10), stream);
    out.insert(out.end(), data.begin(), data.end());
    // 0x3B ends the GIF, so only the code stream is random.
    out.push_back(0x3B);
    ExpectSound(DecodePicture(services, out, 0, false), 16, 16, "stream",
                static_cast<size_t>(round));
  }
}

}  // namespace
}  // namespace wintrel::image
