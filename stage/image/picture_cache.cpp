/*
 * Keeps images decoded from formats DecodePicture reads by itself, keyed by the exact bytes and
 * both key settings, so equal requests share one image; other bytes return null. A counter bumped
 * on each call marks each entry's last use. Lookup scans every entry. Before a new entry is
 * stored, the least recently used entries are dropped until both the entry count and the pixel
 * total fit.
 */
#include "stage/image/picture_cache.h"

#include <algorithm>
#include <cstring>

#include "stage/image/decode_picture.h"

namespace wintrel::image {

std::shared_ptr<const SpriteImage> PictureCache::Decode(ws::PictureServices& services,
                                                        std::span<const uint8_t> bytes,
                                                        uint32_t transparentColor,
                                                        bool autoTransparent) {
  if (!DecodesOnItsOwn(bytes)) return nullptr;
  ++clock_;
  for (Entry& e : entries_) {
    if (e.transparentColor == transparentColor && e.autoTransparent == autoTransparent &&
        e.bytes.size() == bytes.size() &&
        std::memcmp(e.bytes.data(), bytes.data(), bytes.size()) == 0) {
      e.lastUse = clock_;
      return e.image;
    }
  }
  auto image = std::make_shared<const SpriteImage>(
      DecodePicture(services, bytes, transparentColor, autoTransparent));
  std::size_t pixels = 0;
  for (const ImageFrame& f : image->frames) pixels += f.pixels.size();
  // An image over the whole pixel budget, or any image when maxEntries_ is zero, is returned
  // unstored. A failed decode, an empty image with zero pixels, is stored like any other.
  if (pixels > maxPixels_ || maxEntries_ == 0) return image;  // too big to keep
  // Room for it: drop the least recently used until it fits.
  auto total = [this] {
    std::size_t t = 0;
    for (const Entry& e : entries_) t += e.pixels;
    return t;
  };
  // Stopping only below maxEntries_ leaves room for the push, and total() is recomputed after each
  // erase.
  while (!entries_.empty() && (entries_.size() >= maxEntries_ || total() + pixels > maxPixels_)) {
    entries_.erase(
        std::min_element(entries_.begin(), entries_.end(),
                         [](const Entry& x, const Entry& y) { return x.lastUse < y.lastUse; }));
  }
  entries_.push_back(Entry{std::vector<uint8_t>(bytes.begin(), bytes.end()), transparentColor,
                           autoTransparent, image, pixels, clock_});
  return image;
}

}  // namespace wintrel::image
