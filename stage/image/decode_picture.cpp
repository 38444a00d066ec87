// Turning picture bytes into a sprite image: the formats this library reads itself, each
// found by its sniffer and read by its decoder, and any other through the window system.
#include "stage/image/decode_picture.h"

#include <cstring>

#include "platform/seam/picture_services.h"
#include "stage/image/decoders.h"
#include "stage/image/render_text.h"

namespace wintrel::image {
namespace {

// The formats read here, each with its sniffer beside its decoder.
struct OwnFormat {
  bool (*sniff)(std::span<const uint8_t> bytes);
  SpriteImage (*decode)(std::span<const uint8_t> bytes);
};
constexpr OwnFormat kOwnFormats[] = {
    {&detail::IsGif, &detail::DecodeGif},
    {&detail::IsPng, &detail::DecodePng},
};

const OwnFormat* OwnFormatOf(std::span<const uint8_t> bytes) {
  for (const OwnFormat& format : kOwnFormats)
    if (format.sniff(bytes)) return &format;
  return nullptr;
}

// Any other format goes to the window system's picture decoder.
SpriteImage DecodeThroughSystem(ws::PictureServices& services, std::span<const uint8_t> bytes) {
  const ws::Hbitmap bitmap = services.PictureToBitmap(bytes);
  if (bitmap == 0) return {};
  std::optional<ws::PixelBlock> block = services.BitmapToPixels(bitmap);
  services.DeleteBitmap(bitmap);
  if (!block || block->width <= 0 || block->height <= 0 ||
      block->pixels.size() !=
          static_cast<size_t>(block->width) * static_cast<size_t>(block->height)) {
    return {};
  }
  SpriteImage image;
  image.width = block->width;
  image.height = block->height;
  image.frames.push_back(ImageFrame{kNoColorKey, 0, std::move(block->pixels)});
  return image;
}

}  // namespace

SpriteImage DecodePicture(ws::PictureServices& services, std::span<const uint8_t> bytes,
                          uint32_t transparentColor, bool autoTransparent) {
  if (bytes.empty()) return {};
  const OwnFormat* own = OwnFormatOf(bytes);
  SpriteImage image = own != nullptr ? own->decode(bytes) : DecodeThroughSystem(services, bytes);
  if (!detail::WellFormed(image)) return {};
  for (ImageFrame& frame : image.frames) {
    frame.colorKey = autoTransparent ? PixelToKey(frame.pixels[0]) : transparentColor;
  }
  return image;
}

bool DecodesOnItsOwn(std::span<const uint8_t> bytes) { return OwnFormatOf(bytes) != nullptr; }

void BuildTemplateImage(ws::PictureServices& services, SpriteImage& image,
                        const TemplateInputs& in) {
  image = SpriteImage{};
  if (!in.text.empty()) {
    image = RenderText(services, in.text, in.font, in.textColor);
  } else {
    image = DecodePicture(services, in.picture, in.transparentColor, in.autoTransparent);
  }
}

}  // namespace wintrel::image
