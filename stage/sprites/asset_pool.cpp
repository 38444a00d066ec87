/*
 * Keeps one entry per distinct picture or byte block, each with a reference count. The Acquire and
 * Adopt methods first search for an equal entry (FindImage or FindBytes), then either raise its
 * count or append a new entry with count 1. Release finds the entry by the exact address handed
 * out and erases it when the count reaches zero. Handed-out addresses survive vector growth
 * because entries hold their items through smart pointers.
 */
#include "stage/sprites/asset_pool.h"

#include <algorithm>
#include <cstring>

#include "stage/image/image_digest.h"

namespace wintrel::stage {

const void* AssetPool::Entry::Item() const {
  return kind == Kind::kImage ? static_cast<const void*>(image.get())
                              : static_cast<const void*>(bytes.get());
}

AssetPool::Entry* AssetPool::FindImage(const image::SpriteImage& img,
                                       std::optional<uint64_t>& digest) {
  if (IsLiteral(path_)) return FindImageLiteral(img);
  // Pooled items never change and equal ones are stored once, so an entry at the same
  // address is the one entry equal to `img`.
  for (Entry& e : entries_)
    if (e.kind == Kind::kImage && e.image.get() == &img) return &e;
  for (Entry& e : entries_) {
    if (e.kind != Kind::kImage) continue;
    const image::SpriteImage& pooled = *e.image;
    if (pooled.width != img.width || pooled.height != img.height ||
        pooled.frames.size() != img.frames.size())
      continue;
    // Digests are worked out only when an entry of the same size and frame count turns up. The
    // image's digest goes back through `digest` for Insert, and the entry's is cached so later
    // searches reuse it.
    if (!digest) digest = image::ImageDigest(img);
    if (!e.digest) e.digest = image::ImageDigest(pooled);
    // A matching digest is not taken as proof: the full comparison still runs, so two different
    // images with the same digest are never merged.
    if (*e.digest == *digest && pooled == img) return &e;
  }
  return nullptr;
}

// The literal search: every entry in turn, pixel by pixel.
AssetPool::Entry* AssetPool::FindImageLiteral(const image::SpriteImage& img) {
  for (Entry& e : entries_) {
    if (e.kind != Kind::kImage) continue;
    // Same address, or equal size, frames, keys, delays and pixels.
    if (e.image.get() == &img || *e.image == img) return &e;
  }
  return nullptr;
}

const image::SpriteImage* AssetPool::Insert(std::shared_ptr<const image::SpriteImage> img,
                                            std::optional<uint64_t> digest) {
  Entry e;
  e.kind = Kind::kImage;
  e.image = std::move(img);
  e.digest = digest;
  e.count = 1;
  entries_.push_back(std::move(e));
  return entries_.back().image.get();
}

AssetPool::Entry* AssetPool::FindBytes(std::span<const uint8_t> b) {
  for (Entry& e : entries_) {
    if (e.kind != Kind::kBytes || e.length != static_cast<int32_t>(b.size())) continue;
    // Blocks of equal length are compared byte by byte; the length check before it keeps
    // std::equal within the pooled block.
    if (e.bytes->data() == b.data() || std::equal(b.begin(), b.end(), e.bytes->begin())) return &e;
  }
  return nullptr;
}

const image::SpriteImage* AssetPool::AcquireImage(const image::SpriteImage* img) {
  if (!Usable(img)) return nullptr;
  std::optional<uint64_t> digest;
  if (Entry* e = FindImage(*img, digest)) {
    ++e->count;
    return e->image.get();
  }
  // A deep copy of every frame.
  return Insert(std::make_shared<const image::SpriteImage>(*img), digest);
}

const image::SpriteImage* AssetPool::AdoptImage(std::unique_ptr<image::SpriteImage> img) {
  if (!Usable(img.get())) return nullptr;  // `img` is freed here
  std::optional<uint64_t> digest;
  if (Entry* e = FindImage(*img, digest)) {
    ++e->count;
    // Without the release, the unique_ptr would free the image that the entry's shared_ptr owns.
    // Otherwise `img` is freed on return and the pooled copy is shared.
    if (e->image.get() == img.get()) img.release();  // it is the pooled one: keep it
    return e->image.get();
  }
  return Insert(std::move(img), digest);
}

const image::SpriteImage* AssetPool::AcquireShared(std::shared_ptr<const image::SpriteImage> img) {
  if (!Usable(img.get())) return nullptr;
  std::optional<uint64_t> digest;
  if (Entry* e = FindImage(*img, digest)) {
    ++e->count;
    return e->image.get();
  }
  return Insert(std::move(img), digest);
}

const ByteBlock* AssetPool::AcquireBytes(std::span<const uint8_t> b) {
  // Sizes above INT32_MAX are refused because the entry keeps its length as a 32-bit count.
  if (b.empty() || b.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  if (Entry* e = FindBytes(b)) {
    ++e->count;
    return e->bytes.get();
  }
  Entry e;
  e.kind = Kind::kBytes;
  e.bytes = std::make_unique<ByteBlock>(b.begin(), b.end());
  e.length = static_cast<int32_t>(b.size());
  e.count = 1;
  entries_.push_back(std::move(e));
  return entries_.back().bytes.get();
}

const ByteBlock* AssetPool::AdoptBytes(std::unique_ptr<ByteBlock> b) {
  if (!b || b->empty() || b->size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  if (Entry* e = FindBytes(*b)) {
    ++e->count;
    if (e->bytes.get() == b.get()) b.release();
    return e->bytes.get();
  }
  Entry e;
  e.kind = Kind::kBytes;
  // The length is read before the move, since `b` is null afterwards.
  e.length = static_cast<int32_t>(b->size());
  e.bytes = std::move(b);
  e.count = 1;
  entries_.push_back(std::move(e));
  return entries_.back().bytes.get();
}

void AssetPool::Release(const void* item) {
  if (item == nullptr) return;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [item](const Entry& e) { return e.Item() == item; });
  if (it == entries_.end()) return;
  // Erasing shifts the later entries, but the items they own stay where they are, so other
  // handed-out pointers remain valid.
  if (--it->count <= 0) entries_.erase(it);
}

void AssetPool::Clear() { entries_.clear(); }

int32_t AssetPool::CountOf(const void* item) const {
  if (item == nullptr) return 0;
  for (const Entry& e : entries_)
    if (e.Item() == item) return e.count;
  return 0;
}

}  // namespace wintrel::stage
