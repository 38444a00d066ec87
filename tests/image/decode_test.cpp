// Recognising the format, the window system's bitmap path, captions and the template image.
#include <gtest/gtest.h>

#include <cstring>

#include "stage/image/decode_picture.h"
#include "stage/image/render_text.h"
#include "stage/image/sprite_image.h"
#include "tests/support/image_fixtures.h"

namespace wintrel::image {
namespace {

using testing::Bytes;
using testing::FakeServices;
using testing::Pixel;

// Each case is too short for its signature, has no known signature, or holds a signature with
// nothing after it. Every case must give an image with no frames and leave no system bitmap alive.
TEST(DecodePicture, BytesOfNoKnownFormatAreEmpty) {
  const std::vector<Bytes> cases = {
      {},
      {'G', 'I', 'F', '8', '9'},       // five bytes: not yet a GIF signature
      {'G', 'I', 'F', '8', '9', 'a'},  // the signature and nothing else
      {'G', 'I', 'F', '8', '8', 'a', 0, 0, 0, 0, 0, 0, 0, 0},  // no such version
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A},                 // seven bytes
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},           // the signature alone
      {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'},
      {'B', 'M', 1, 2, 3},
  };
  for (const Bytes& bytes : cases) {
    // A fresh FakeServices per case makes liveBitmaps count only this decode.
    FakeServices services;
    const SpriteImage image = DecodePicture(services, bytes, 0x00F0F0F0, false);
    EXPECT_FALSE(image.Usable()) << bytes.size();
    EXPECT_TRUE(image.frames.empty());
    EXPECT_EQ(services.liveBitmaps, 0);
  }
}

// Bitmaps go through the services' system bitmap and are read back. 32-bit pixels keep their top
// byte, while 24-bit ones get 0 there, which counts as opaque.
TEST(DecodePicture, OtherFormatsGoThroughTheSystemBitmap) {
  const std::vector<uint32_t> pixels = {Pixel(1, 2, 3, 0), Pixel(4, 5, 6, 7), Pixel(7, 8, 9, 0xFF),
                                        Pixel(10, 11, 12, 0)};
  for (int bits : {24, 32}) {
    for (bool topDown : {false, true}) {
      FakeServices services;
      const Bytes bmp = testing::WriteBmp(2, 2, bits, pixels, topDown);
      const SpriteImage image = DecodePicture(services, bmp, 0x00F0F0F0, false);
      ASSERT_TRUE(image.Usable());
      EXPECT_EQ(services.liveBitmaps, 0);  // the bitmap is deleted once read
      EXPECT_EQ(image.width, 2);
      EXPECT_EQ(image.height, 2);
      ASSERT_EQ(image.FrameCount(), 1);
      EXPECT_EQ(image.frames[0].delay, 0);
      EXPECT_EQ(image.frames[0].colorKey, 0x00F0F0F0u);
      std::vector<uint32_t> expected = pixels;
      if (bits == 24) {
        for (uint32_t& p : expected) p &= 0x00FFFFFF;  // no alpha: opaque
      }
      EXPECT_EQ(image.frames[0].pixels, expected) << bits << " bits";  // T as delivered
      // With autoKey, the key comes from the top-left pixel with its first component in the low
      // byte, so Pixel(1, 2, 3, 0) gives 0x00030201.
      EXPECT_EQ(DecodePicture(services, bmp, 0, true).frames[0].colorKey, 0x00030201u);
    }
  }
}

// Both a failing pixel read and a short block must give an unusable image, and the bitmap must
// still be deleted.
TEST(DecodePicture, SystemBitmapThatCannotBeReadIsEmptyAndStillDeleted) {
  const Bytes bmp = testing::WriteBmp(3, 1, 24, {1, 2, 3});
  for (bool shortBlock : {false, true}) {
    FakeServices services;
    services.failPixels = !shortBlock;
    services.shortPixels = shortBlock;
    EXPECT_FALSE(DecodePicture(services, bmp, 0, false).Usable());
    EXPECT_EQ(services.liveBitmaps, 0);
  }
}

// The fake measures each character as one cell wide and each line as kDefaultHeight high. Line n
// starts at n * (h + 2), the width is the longest line in cells, and the height is n * h + 2 * (n
// - 1); so "X\n\nY" makes three lines and 3h + 4.
TEST(RenderText, LinesAreSplitMeasuredAndStackedWithTwoPixelGaps) {
  struct Case {
    const char* text;
    std::vector<int32_t> tops;
    int32_t width, height;
  };
  const int32_t h = FakeServices::kDefaultHeight, w = FakeServices::kCellWidth;
  const Case cases[] = {
      {"AB\r\nC", {0, h + 2}, 2 * w, 2 * h + 2},
      {"AB\nCDE\n", {0, h + 2}, 3 * w, 2 * h + 2},      // nothing after the last line feed
      {"X\n\nY", {0, h + 2, 2 * h + 4}, w, 3 * h + 4},  // an empty line in between counts
      {"one line\r", {0}, 9 * w, h},                    // a lone carriage return is text
  };
  for (const Case& c : cases) {
    FakeServices services;
    const SpriteImage image = RenderText(services, c.text, {}, 0x000000FF);
    ASSERT_TRUE(image.Usable()) << c.text;
    EXPECT_EQ(services.lastTops, c.tops) << c.text;
    EXPECT_EQ(image.width, c.width) << c.text;
    EXPECT_EQ(image.height, c.height) << c.text;
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.frames[0].delay, 0);
  }
}

// Only the white text here gets a black background; the others, even 0x00FFFFFE, get white. The
// background doubles as the frame's key, and every pixel must end up as exactly the text colour or
// exactly the background.
TEST(RenderText, BackgroundIsTheKeyAndSmoothedEdgesBecomeSolid) {
  struct Case {
    uint32_t color;
    uint32_t background;
  };
  const Case cases[] = {{0x00FFFFFF, 0x00000000},
                        {0x000000FF, 0x00FFFFFF},
                        {0x00000000, 0x00FFFFFF},
                        {0x00FFFFFE, 0x00FFFFFF}};
  for (const Case& c : cases) {
    FakeServices services;
    const SpriteImage image = RenderText(services, "AB\r\nC", {}, c.color);
    ASSERT_TRUE(image.Usable());
    EXPECT_EQ(services.lastBackground, c.background);
    EXPECT_EQ(image.frames[0].colorKey, c.background);
    // KeyToPixel turns a key into the pixel it matches, so each pixel can be compared with both
    // colours.
    const uint32_t text = KeyToPixel(c.color), back = KeyToPixel(c.background);
    int textPixels = 0;
    for (uint32_t p : image.frames[0].pixels) {
      ASSERT_TRUE(p == text || p == back) << std::hex << p;
      textPixels += p == text;
    }
    // Three cells of 5 columns (the smoothed first column included) by the line height.
    EXPECT_EQ(textPixels, 3 * 5 * FakeServices::kDefaultHeight) << std::hex << c.color;
    // The gap between the lines is background.
    const int32_t gapRow = FakeServices::kDefaultHeight;
    for (int32_t x = 0; x < image.width; ++x)
      EXPECT_EQ(image.frames[0].pixels[gapRow * image.width + x], back);
  }
}

// LogFont(-20) asks for a 20-pixel line. The font is created once and deleted after drawing.
TEST(RenderText, UsesTheLogFontAndFreesIt) {
  const auto font = testing::LogFont(-20);
  FakeServices services;
  const SpriteImage image = RenderText(services, "AB", font, 0);
  EXPECT_EQ(image.height, 20);
  EXPECT_EQ(services.fontsCreated, 1);
  EXPECT_EQ(services.liveFonts, 0);
  // A block of another length is no font: the default one is used.
  const SpriteImage fallback = RenderText(services, "AB", std::span(font).first(59), 0);
  // A block one byte short makes RenderText use the default font without creating one.
  EXPECT_EQ(fallback.height, FakeServices::kDefaultHeight);
  EXPECT_EQ(services.fontsCreated, 1);
}

// Texts whose lines are all empty, and a font of height 0, give an unusable image; the zero-height
// font is still deleted.
TEST(RenderText, NothingToMeasureIsEmpty) {
  const auto zeroHigh = testing::LogFont(0);
  for (const char* text : {"", "\n", "\r\n", "\n\n"}) {
    FakeServices services;
    EXPECT_FALSE(RenderText(services, text, {}, 0).Usable()) << text;
  }
  FakeServices services;
  EXPECT_FALSE(RenderText(services, "abc", zeroHigh, 0).Usable());
  EXPECT_EQ(services.liveFonts, 0);
}

// BuildTemplateImage replaces the whole image on each call. It first uses the picture with the
// given key, then the caption instead once text is set (key 0, the black background of white
// text). Last, it leaves nothing when the picture cannot be decoded.
TEST(BuildTemplateImage, CaptionWinsOverPictureAndFailureLeavesItEmpty) {
  FakeServices services;
  const Bytes bmp = testing::WriteBmp(5, 4, 24, std::vector<uint32_t>(20, 0x123456));
  TemplateInputs in;
  in.picture = bmp;
  in.transparentColor = 0x00F0F0F0;
  SpriteImage image;
  BuildTemplateImage(services, image, in);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.frames.at(0).colorKey, 0x00F0F0F0u);

  in.text = "Hi";
  in.textColor = 0x00FFFFFF;
  BuildTemplateImage(services, image, in);
  EXPECT_EQ(image.width, 2 * FakeServices::kCellWidth);
  EXPECT_EQ(image.frames.at(0).colorKey, 0u);

  const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  in.text.clear();
  in.picture = junk;
  BuildTemplateImage(services, image, in);
  EXPECT_FALSE(image.Usable());
  EXPECT_TRUE(image.frames.empty());
  EXPECT_EQ(image.width, 0);
}

}  // namespace
}  // namespace wintrel::image
