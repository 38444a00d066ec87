// Decoded pictures kept for the production paths, so that a picture written again is not
// decoded again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "stage/image/sprite_image.h"

namespace wintrel::ws {
class PictureServices;
}

namespace wintrel::image {

// Pictures decoded by DecodePicture, kept by their bytes and key settings, so that a
// picture written again is not decoded again. Only for bytes that DecodesOnItsOwn.
// Keeps at most `maxEntries` pictures of `maxPixels` pixels in all, dropping the least
// recently used.
class PictureCache {
 public:
  explicit PictureCache(std::size_t maxEntries = 16, std::size_t maxPixels = std::size_t{1} << 24)
      : maxEntries_(maxEntries), maxPixels_(maxPixels) {}

  // The image DecodePicture gives for these inputs (an empty one on failure); null for
  // bytes that do not decode on their own.
  std::shared_ptr<const SpriteImage> Decode(ws::PictureServices& services,
                                            std::span<const uint8_t> bytes,
                                            uint32_t transparentColor, bool autoTransparent);
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    uint32_t transparentColor = 0;
    bool autoTransparent = false;
    std::shared_ptr<const SpriteImage> image;
    std::size_t pixels = 0;
    uint64_t lastUse = 0;
  };
  std::size_t maxEntries_;
  std::size_t maxPixels_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

}  // namespace wintrel::image
