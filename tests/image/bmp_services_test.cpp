// The command-line tool's BMP services against the fixtures' BMP writer.
#include <gtest/gtest.h>

#include "stage/image/decode_picture.h"
#include "stage/image/sprite_image.h"
#include "tests/support/image_fixtures.h"
#include "tools/image/bmp_services.h"

namespace wintrel::image {
namespace {

// Both row orders at 24 and 32 bits must decode through the tool's services to the written pixels,
// with the top byte cleared at 24 bits. Losing a single byte must make PictureToBitmap return 0.
TEST(ToolBmpServices, DecodesUncompressedBitmapsAndRefusesBrokenOnes) {
  // Varied top bytes show that 32-bit bitmaps carry them through unchanged.
  const std::vector<uint32_t> pixels = {0x01020304, 0xFF0A0B0C, 0x00111213,
                                        0x7F212223, 0x00313233, 0x00414243};
  for (int bits : {24, 32}) {
    for (bool topDown : {false, true}) {
      image_tool::BmpServices services;
      const testing::Bytes bmp = testing::WriteBmp(3, 2, bits, pixels, topDown);
      const SpriteImage image = DecodePicture(services, bmp, kNoColorKey, false);
      ASSERT_TRUE(image.Usable()) << bits << topDown;
      std::vector<uint32_t> expected = pixels;
      if (bits == 24) {
        for (uint32_t& p : expected) p &= 0x00FFFFFF;
      }
      EXPECT_EQ(image.frames[0].pixels, expected) << bits << topDown;
      testing::Bytes cut = bmp;
      cut.resize(cut.size() - 1);
      EXPECT_EQ(services.PictureToBitmap(cut), 0u);
    }
  }
}

}  // namespace
}  // namespace wintrel::image
