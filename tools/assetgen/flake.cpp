#include "tools/assetgen/flake.h"

#include <algorithm>
#include <cmath>

namespace wintrel::assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCos30 = 0.86602540378443864676;

struct Vec {
  double x, y;
};

// Shapes in one arm's frame: u along the arm, v across it (v >= 0; the arm is mirrored).
struct Capsule {
  Vec a, b;
  double r0, r1;  // half-widths at a and b
  bool ridge;     // drawn as a rib rather than as ice
};
struct Hexagon {
  Vec centre;
  double radius;     // centre to vertex
  double hole;       // > 0: a ring, inner vertex radius
  bool vertexOnArm;  // a vertex points along the arm
  bool ridge;
};

struct Shapes {
  std::vector<Capsule> capsules;
  std::vector<Hexagon> hexagons;
};

// Distance-based membership with the shape grown by `grow` pixels (negative shrinks).
bool InCapsule(const Capsule& c, Vec p, double grow) {
  const double dx = c.b.x - c.a.x, dy = c.b.y - c.a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - c.a.x) * dx + (p.y - c.a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (c.a.x + t * dx), ey = p.y - (c.a.y + t * dy);
  const double r = c.r0 + (c.r1 - c.r0) * t + grow;
  return r > 0 && ex * ex + ey * ey <= r * r;
}

// Inside a hexagon of vertex radius r centred at the origin.
bool InHex(double x, double y, double r, bool vertexOnX) {
  x = std::fabs(x);
  y = std::fabs(y);
  if (!vertexOnX) std::swap(x, y);
  return std::max(x * kCos30 + y * 0.5, y) <= r * kCos30;
}

bool InHexagon(const Hexagon& h, Vec p, double grow) {
  const double x = p.x - h.centre.x, y = p.y - h.centre.y;
  if (!InHex(x, y, h.radius + grow, h.vertexOnArm)) return false;
  return h.hole <= 0 || !InHex(x, y, h.hole - grow, h.vertexOnArm);
}

Shapes BuildShapes(const Design& d, double radius) {
  Shapes s;
  const double px = 1.0 / radius;  // one pixel in radius units
  // The main arm and its rib.
  s.capsules.push_back({{0, 0}, {d.armLength, 0}, d.armWidth, d.armTipWidth, false});
  s.capsules.push_back(
      {{0, 0}, {d.armLength * d.ribReach, 0}, d.ribWidth * px, d.ribTipWidth * px, true});
  for (const Branch& b : d.branches) {
    const double a = b.angle * kPi / 180.0;
    const Vec dir{std::cos(a), std::sin(a)};
    const Vec root{b.at, 0};
    const Vec end{root.x + dir.x * b.length, root.y + dir.y * b.length};
    s.capsules.push_back({root, end, b.width, b.tipWidth, false});
    s.capsules.push_back({root,
                          {root.x + dir.x * b.length * 0.9, root.y + dir.y * b.length * 0.9},
                          0.7 * px,
                          0.45 * px,
                          true});
    if (b.tipPlate > 0) {
      // Oriented with the branch: its vertex on the branch's own line.
      const bool vertexOnArm = std::fmod(b.angle, 60.0) == 0.0;
      s.hexagons.push_back({end, b.tipPlate, 0, vertexOnArm, false});
      s.hexagons.push_back(
          {end, b.tipPlate * 0.5 + 0.7 * px, b.tipPlate * 0.5 - 0.7 * px, vertexOnArm, true});
    }
  }
  if (d.plate > 0) {
    s.hexagons.push_back({{0, 0}, d.plate, d.window, true, false});
    for (double r : d.plateRidges)
      s.hexagons.push_back({{0, 0}, r + 0.7 * px, r - 0.7 * px, true, true});
  }
  if (d.ring > 0) {
    s.hexagons.push_back({{0, 0}, d.ring + d.ringWidth, d.ring - d.ringWidth, true, false});
    s.hexagons.push_back({{0, 0}, d.ring + 0.7 * px, d.ring - 0.7 * px, true, true});
  }
  if (d.tipPlate > 0) {
    const Vec centre{d.armLength, 0};
    s.hexagons.push_back({centre, d.tipPlate, 0, true, false});
    s.hexagons.push_back(
        {centre, d.tipPlate * 0.55 + 0.7 * px, d.tipPlate * 0.55 - 0.7 * px, true, true});
  }
  return s;
}

enum class Sample { kOutside, kIce, kRim, kBevel, kRidge };

class Sampler {
 public:
  Sampler(const Design& d, double radius)
      : shapes_(BuildShapes(d, radius)), rimWidth_(1.7 / radius), bevelWidth_(d.bevel / radius) {
    for (const Capsule& c : shapes_.capsules) capsuleBounds_.push_back(Around(c));
    for (const Hexagon& h : shapes_.hexagons) hexagonBounds_.push_back(Around(h));
  }

  // p in radius units, arm 0 pointing along +x.
  Sample At(Vec p) const {
    const double angle = std::atan2(p.y, p.x);
    const int nearest = static_cast<int>(std::lround(angle / (kPi / 3)));
    bool body = false, inner = false, deep = bevelWidth_ <= 0, ridge = false;
    for (int k = nearest - 1; k <= nearest + 1; ++k) {
      const double a = -k * kPi / 3;
      const double c = std::cos(a), s = std::sin(a);
      const Vec q{p.x * c - p.y * s, std::fabs(p.x * s + p.y * c)};
      Test(q, body, inner, deep, ridge);
      if (body && inner && deep && ridge) break;
    }
    if (!body) return Sample::kOutside;
    if (!inner) return Sample::kRim;
    if (ridge) return Sample::kRidge;
    return deep ? Sample::kIce : Sample::kBevel;
  }

 private:
  // A circle around each shape: points outside it are outside the shape, so the exact
  // test can be skipped without changing any sample.
  struct Bound {
    Vec centre;
    double radius2;
    bool Outside(Vec q) const {
      const double dx = q.x - centre.x, dy = q.y - centre.y;
      return dx * dx + dy * dy > radius2;
    }
  };
  static Bound Around(const Capsule& c) {
    const Vec m{(c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2};
    const double r = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y) / 2 + std::max(c.r0, c.r1) + 1e-9;
    return {m, r * r};
  }
  static Bound Around(const Hexagon& h) {
    return {h.centre, (h.radius + 1e-9) * (h.radius + 1e-9)};
  }

  void Test(Vec q, bool& body, bool& inner, bool& deep, bool& ridge) const {
    for (size_t i = 0; i < shapes_.capsules.size(); ++i) {
      const Capsule& c = shapes_.capsules[i];
      if (capsuleBounds_[i].Outside(q)) continue;
      if (c.ridge) {
        if (!ridge && InCapsule(c, q, 0)) ridge = true;
      } else {
        if (!body && InCapsule(c, q, 0)) body = true;
        if (!inner && InCapsule(c, q, -rimWidth_)) inner = true;
        if (!deep && InCapsule(c, q, -bevelWidth_)) deep = true;
      }
    }
    for (size_t i = 0; i < shapes_.hexagons.size(); ++i) {
      const Hexagon& h = shapes_.hexagons[i];
      if (hexagonBounds_[i].Outside(q)) continue;
      if (h.ridge) {
        if (!ridge && InHexagon(h, q, 0)) ridge = true;
      } else {
        if (!body && InHexagon(h, q, 0)) body = true;
        if (!inner && InHexagon(h, q, -rimWidth_)) inner = true;
        if (!deep && InHexagon(h, q, -bevelWidth_)) deep = true;
      }
    }
  }

  Shapes shapes_;
  double rimWidth_, bevelWidth_;
  std::vector<Bound> capsuleBounds_, hexagonBounds_;
};

}  // namespace

Rgba RenderFlake(const Design& design, int32_t width, int32_t height, int samples, double turn) {
  // Arms along the longer side: the flake spans 2 r that way and sqrt(3) r the other.
  const bool horizontal = width >= height;
  const double along = horizontal ? width : height, across = horizontal ? height : width;
  const double radius = std::min(along / 2.0, across / (2.0 * kCos30)) - 2.0;
  const double base = (horizontal ? 0.0 : -90.0) + turn;  // arm 0: right, or up
  const double rot = -base * kPi / 180.0;
  const double cr = std::cos(rot), sr = std::sin(rot);
  const Sampler sampler(design, radius);

  const double ice[3] = {design.interior[0] / 255.0, design.interior[1] / 255.0,
                         design.interior[2] / 255.0};
  const double rim[3] = {design.rim[0] / 255.0, design.rim[1] / 255.0, design.rim[2] / 255.0};
  const double rib[3] = {design.ridge[0] / 255.0, design.ridge[1] / 255.0, design.ridge[2] / 255.0};
  // The band inside the rim: between the rim's colour and the ice's.
  const double bevel[3] = {(ice[0] + rim[0]) / 2, (ice[1] + rim[1]) / 2, (ice[2] + rim[2]) / 2};
  const double kIceAlpha = design.iceAlpha, kRimAlpha = 1.0, kRidgeAlpha = 0.95;

  Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  const double cx = width / 2.0, cy = height / 2.0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double acc[3] = {0, 0, 0}, alpha = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double px = (x + (sx + 0.5) / samples - cx) / radius;
          const double py = (y + (sy + 0.5) / samples - cy) / radius;
          // Screen y runs down; turn into the flake's frame.
          const Vec p{px * cr - py * sr, px * sr + py * cr};
          const Sample s = sampler.At(p);
          const double* colour = nullptr;
          double a = 0;
          switch (s) {
            case Sample::kOutside: continue;
            case Sample::kIce:
              colour = ice;
              a = kIceAlpha;
              break;
            case Sample::kRim:
              colour = rim;
              a = kRimAlpha;
              break;
            case Sample::kBevel:
              colour = bevel;
              a = design.bevelAlpha;
              break;
            case Sample::kRidge:
              colour = rib;
              a = kRidgeAlpha;
              break;
          }
          for (int c = 0; c < 3; ++c) acc[c] += colour[c] * a;
          alpha += a;
        }
      }
      uint8_t* px = out.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      if (alpha <= 0) continue;
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<uint8_t>(std::lround(std::clamp(acc[c] / alpha, 0.0, 1.0) * 255));
      px[3] = static_cast<uint8_t>(std::lround(alpha / (samples * samples) * 255));
    }
  }
  return out;
}

namespace {
// A pale colour's three shades: ice, bright rim, deeper rib.
// The rim is the ice a little lighter and fully opaque: bright edges on a dark ground,
// and edges and fine twigs that still show on a light one.
Design Tinted(std::array<uint8_t, 3> ice, std::array<uint8_t, 3> ridge) {
  Design d;
  d.interior = ice;
  for (int c = 0; c < 3; ++c) d.rim[c] = static_cast<uint8_t>(ice[c] + (255 - ice[c]) * 15 / 100);
  d.ridge = ridge;
  return d;
}

// A snowflake picture's shades: a brighter rim, a band inside it and clearer ice within,
// so that the broad arms look like glass rather than paper.
Design Crystal(std::array<uint8_t, 3> ice, std::array<uint8_t, 3> ridge) {
  Design d = Tinted(ice, ridge);
  for (int c = 0; c < 3; ++c) {
    d.rim[c] = static_cast<uint8_t>(ice[c] + (255 - ice[c]) * 35 / 100);
    // Ribs only a shade deeper than the ice: where the shrunk sprite happens to keep a
    // rib's column along a whole arm, it must not show as a stripe.
    d.ridge[c] = static_cast<uint8_t>(ice[c] + (ridge[c] - ice[c]) * 40 / 100);
  }
  d.iceAlpha = 0.88;
  d.bevel = 4.5;
  d.bevelAlpha = 0.97;
  d.armWidth = 0.11;
  d.ribWidth = 1.2;
  d.ribTipWidth = 0.8;
  d.ribReach = 1.0;
  return d;
}
}  // namespace

std::vector<Design> FlakeDesigns() {
  std::vector<Design> designs;
  constexpr double w = kMinHalfWidth;

  // 1, pale cyan: a dendrite, two pairs of branches, the inner pair long.
  {
    Design d = Crystal({168, 228, 238}, {95, 190, 212});
    d.armLength = 0.88;
    d.plate = 0.2;
    d.plateRidges = {0.12};
    d.branches = {Branch{0.36, 0.25, 0.1, w, 60, 0}, Branch{0.64, 0.16, 0.095, w, 60, 0}};
    designs.push_back(d);
  }
  // 2, pale pink: a stellar plate, broad arms ending in plates.
  {
    Design d = Crystal({244, 200, 218}, {222, 150, 180});
    d.armLength = 0.8;
    d.armWidth = 0.1;
    d.armTipWidth = 0.095;
    d.plate = 0.34;
    d.plateRidges = {0.24, 0.13};
    d.tipPlate = 0.19;
    designs.push_back(d);
  }
  // 3, pink: forked arms, each ending in a Y, with stubs near the centre.
  {
    Design d = Crystal({238, 170, 196}, {210, 110, 150});
    d.armLength = 0.88;
    d.plate = 0.16;
    d.branches = {Branch{0.56, 0.32, 0.1, w, 38, 0}, Branch{0.3, 0.12, 0.1, w, 60, 0}};
    designs.push_back(d);
  }
  // 4, pale peach: a plate, and on every arm a bead of ice halfway out.
  {
    Design d = Crystal({248, 214, 186}, {225, 165, 125});
    d.armLength = 0.88;
    d.plate = 0.27;
    d.plateRidges = {0.17};
    d.branches = {Branch{0.6, 0.0, w, w, 0, 0.2}};
    designs.push_back(d);
  }
  // 5, pale green: a fir-tree arm, three pairs of branches shrinking outwards.
  {
    Design d = Crystal({196, 234, 190}, {125, 195, 120});
    d.armLength = 0.88;
    d.plate = 0.14;
    d.branches = {Branch{0.26, 0.34, 0.1, w, 60, 0}, Branch{0.52, 0.24, 0.095, w, 60, 0},
                  Branch{0.74, 0.12, w, w, 60, 0}};
    designs.push_back(d);
  }
  // 6, pale mint: needles through a hexagonal ring, with small plates at the tips.
  {
    Design d = Crystal({186, 236, 216}, {110, 200, 165});
    d.armLength = 0.84;
    d.plate = 0.16;
    d.ring = 0.5;
    d.ringWidth = w;
    d.tipPlate = 0.14;
    designs.push_back(d);
  }
  // 7, pale sky blue: broad branches ending in plates.
  {
    Design d = Crystal({180, 210, 244}, {110, 155, 220});
    d.armLength = 0.82;
    d.plate = 0.17;
    d.plateRidges = {0.1};
    d.tipPlate = 0.15;
    d.branches = {Branch{0.42, 0.28, 0.1, w, 60, 0.12}};
    designs.push_back(d);
  }
  // 8, pale gold: a broad plate with a window, and arms with one pair of short branches.
  {
    Design d = Crystal({242, 224, 165}, {214, 182, 90});
    d.armLength = 0.88;
    d.plate = 0.44;
    d.window = 0.16;
    d.plateRidges = {0.32};
    d.branches = {Branch{0.66, 0.16, 0.095, w, 60, 0}};
    designs.push_back(d);
  }
  return designs;
}

Design IconDesign() {
  // Bold and opaque, so that it reads at 16 and 32 pixels.
  Design d = Tinted({140, 200, 245}, {140, 200, 245});
  d.iceAlpha = 1.0;
  d.armWidth = 0.1;
  d.armTipWidth = 0.075;
  d.armLength = 0.96;
  d.plate = 0.22;
  d.branches = {Branch{0.52, 0.32, 0.08, 0.048, 60, 0}};
  return d;
}

Design DesignGifFlake() {
  Design d = Tinted({120, 175, 230}, {70, 130, 210});
  d.armWidth = 0.05;
  d.armTipWidth = 0.03;
  d.plate = 0.15;
  d.branches = {Branch{0.4, 0.28, 0.035, 0.021, 60, 0}, Branch{0.7, 0.17, 0.03, 0.018, 60, 0}};
  return d;
}

}  // namespace wintrel::assetgen
