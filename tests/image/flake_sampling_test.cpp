// The snowflakes as the stage draws them: turned to a heading of 100 to 260 degrees and
// shrunk to 50 to 80 per mille by nearest-neighbour sampling, every picture must still
// come out as one flake, not as scattered dust, and keep its six-fold look; the tray icon
// must hold together at the sizes the notification area shows it.
//
// The sprites come from RotateScaleImage, which gives the same pixels as turning and then
// scaling (tests/equivalence checks that), at a fraction of the cost, so every combination the
// spawner can draw is covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "stage/image/decode_picture.h"
#include "stage/image/sprite_image.h"
#include "stage/image/turn_zoom.h"
#include "tests/support/image_fixtures.h"

namespace wintrel::image {
namespace {

using testing::FakeServices;

constexpr int32_t kFirstAngle = 100, kLastAngle = 260;
constexpr int32_t kFirstZoom = 50, kLastZoom = 80;

// A mask of drawn pixels, rows top-down.
struct Mask {
  int32_t width = 0, height = 0;
  std::vector<bool> on;
  bool At(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<size_t>(y) * width + x];
  }
};

// What the compositor draws: every pixel that is not fully transparent.
Mask Drawn(const SpriteImage& image) {
  Mask m{image.width, image.height, {}};
  for (uint32_t p : image.frames[0].pixels) m.on.push_back((p >> 24) < 255);
  return m;
}

// The number of 8-connected pieces of the mask.
int Pieces(const Mask& m) {
  std::vector<bool> seen(m.on.size());
  std::vector<std::pair<int32_t, int32_t>> stack;
  int pieces = 0;
  for (int32_t y = 0; y < m.height; ++y) {
    for (int32_t x = 0; x < m.width; ++x) {
      if (!m.At(x, y) || seen[static_cast<size_t>(y) * m.width + x]) continue;
      ++pieces;
      seen[static_cast<size_t>(y) * m.width + x] = true;
      stack.push_back({x, y});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = cx + dx, ny = cy + dy;
            if (!m.At(nx, ny) || seen[static_cast<size_t>(ny) * m.width + nx]) continue;
            seen[static_cast<size_t>(ny) * m.width + nx] = true;
            stack.push_back({nx, ny});
          }
        }
      }
    }
  }
  return pieces;
}

int Count(const Mask& m) { return static_cast<int>(std::count(m.on.begin(), m.on.end(), true)); }

std::string Picture(const Mask& m) {
  std::ostringstream out;
  for (int32_t y = 0; y < m.height; ++y) {
    for (int32_t x = 0; x < m.width; ++x) out << (m.At(x, y) ? '#' : '.');
    out << '\n';
  }
  return out.str();
}

SpriteImage Decoded(int k) {
  FakeServices services;
  return DecodePicture(services, assets::Flake(k), 0x00F0F0F0, false);
}

Mask Prepared(const SpriteImage& base, int32_t angle, int32_t zoom) {
  SpriteImage sprite;
  if (!RotateScaleImage(base, angle, zoom, zoom, sprite)) return {};
  return Drawn(sprite);
}

TEST(FlakeSampling, EveryPreparedFlakeIsOnePiece) {
  for (int k = 1; k <= assets::kFlakeCount; ++k) {
    const SpriteImage base = Decoded(k);
    ASSERT_TRUE(base.Usable()) << "flake " << k;
    int broken = 0;
    std::string first;
    for (int32_t angle = kFirstAngle; angle <= kLastAngle; ++angle) {
      for (int32_t zoom = kFirstZoom; zoom <= kLastZoom; ++zoom) {
        const Mask m = Prepared(base, angle, zoom);
        const int pieces = Pieces(m);
        if (pieces == 1) continue;
        if (broken++ == 0) {
          first = "flake " + std::to_string(k) + " at angle " + std::to_string(angle) + ", zoom " +
                  std::to_string(zoom) + ": " + std::to_string(pieces) + " pieces\n" + Picture(m);
        }
      }
    }
    EXPECT_EQ(broken, 0) << broken << " of "
                         << (kLastAngle - kFirstAngle + 1) * (kLastZoom - kFirstZoom + 1)
                         << " sprites fall apart; the first is " << first;
  }
}

// Six arms alike: a turn by 60 degrees gives the same flake again, so the two sprites
// differ only by where the sampling grid falls on the picture, which moves edge pixels in
// or out more or less at random. Sprites here have 50 to 250 drawn pixels, nearly all of
// them at an edge, so the counts may differ by a couple of times the square root of the
// count (the pictures drawn for the stage stay within 2.3 of it); a flake whose thin parts
// vanish at some headings and not at others (a dotted bar at 180 degrees) goes to 3 to 5.
TEST(FlakeSampling, PreparedFlakesLookAlikeEverySixtyDegrees) {
  constexpr double kTolerance = 2.5;  // times the square root of the larger count
  for (int k = 1; k <= assets::kFlakeCount; ++k) {
    const SpriteImage base = Decoded(k);
    ASSERT_TRUE(base.Usable()) << "flake " << k;
    for (int32_t zoom = kFirstZoom; zoom <= kLastZoom; ++zoom) {
      for (int32_t angle = kFirstAngle; angle + 60 <= kLastAngle; ++angle) {
        const Mask a = Prepared(base, angle, zoom), b = Prepared(base, angle + 60, zoom);
        const int na = Count(a), nb = Count(b);
        ASSERT_LE(std::abs(na - nb), kTolerance * std::sqrt(std::max(na, nb)))
            << "flake " << k << ", zoom " << zoom << ": " << na << " pixels at " << angle
            << " degrees\n"
            << Picture(a) << nb << " at " << angle + 60 << " degrees\n"
            << Picture(b);
      }
    }
  }
}

// The notification area shows the 32-pixel icon as it is, or at 16 pixels by keeping
// every second pixel; which of each pair it keeps is the system's affair, so all four
// choices must hold together.
TEST(FlakeSampling, TrayIconIsOnePieceAtThirtyTwoAndSixteenPixels) {
  const std::span<const uint8_t> ico = assets::Icon();
  ASSERT_EQ(ico.size(), 4286u);
  constexpr size_t kColours = 22 + 40;  // directory, bitmap header
  Mask full{32, 32, std::vector<bool>(32 * 32)};
  for (int32_t row = 0; row < 32; ++row) {  // bottom row first
    for (int32_t x = 0; x < 32; ++x) {
      full.on[static_cast<size_t>(31 - row) * 32 + x] =
          ico[kColours + (static_cast<size_t>(row) * 32 + x) * 4 + 3] > 0;
    }
  }
  EXPECT_EQ(Pieces(full), 1) << Picture(full);
  for (int32_t phase = 0; phase < 4; ++phase) {
    Mask small{16, 16, std::vector<bool>(16 * 16)};
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x)
        small.on[static_cast<size_t>(y) * 16 + x] = full.At(2 * x + phase % 2, 2 * y + phase / 2);
    }
    EXPECT_EQ(Pieces(small), 1) << "every second pixel from (" << phase % 2 << ", " << phase / 2
                                << ")\n"
                                << Picture(small);
  }
}

}  // namespace
}  // namespace wintrel::image
