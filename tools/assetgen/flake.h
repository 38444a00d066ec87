// Six-fold snowflakes drawn from a small description: a main arm with side branches, an
// optional central plate (with a window), rings, leaves and tip plates, repeated on six
// arms and mirrored across each arm. Rendering supersamples every pixel.
//
// The stage draws a flake at 5 to 8 per cent of its size by picking one source pixel in
// every 12 to 20, so every part of a snowflake picture is made at least as broad as that
// step (see kMinHalfWidth): then a turned and shrunk flake is still one piece. The fine
// work (ribs, rings, bright rims) lies inside those broad parts.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace wintrel::assetgen {

// Lengths are fractions of the flake's radius unless they say pixels.
// The least half-width of any part of a snowflake picture: a picture some 330 pixels
// across has a radius of about 160 pixels, and at 50 per mille the stage keeps one pixel
// in 20, so a part must be about 28 pixels broad (0.09 of the radius, both sides) for
// the sampling grid to hit it in every row and column it crosses, whatever the turn.
constexpr double kMinHalfWidth = 0.088;

struct Branch {
  double at = 0.5;  // where it leaves the arm
  double length = 0.2;
  double width = kMinHalfWidth;     // half-width at its root
  double tipWidth = kMinHalfWidth;  // half-width at its end
  double angle = 60.0;              // degrees from the arm, towards the tip
  double tipPlate = 0.0;            // a hexagon at its end
};

struct Design {
  std::array<uint8_t, 3> interior{};  // ice
  std::array<uint8_t, 3> rim{};       // the bright edge
  std::array<uint8_t, 3> ridge{};     // the ribs along arms and branches, and plate rings
  double iceAlpha = 0.84;             // the rim and ribs are (nearly) opaque
  double bevel = 0.0;                 // a band this many pixels broad inside the rim,
  double bevelAlpha = 0.94;           // between rim and ice in colour and opacity
  double armLength = 0.97;
  double armWidth = kMinHalfWidth;           // half-width at the centre
  double armTipWidth = kMinHalfWidth;        // half-width at the tip
  double ribWidth = 0.9, ribTipWidth = 0.5;  // the arm's rib, half-widths in pixels
  double ribReach = 0.93;                    // and how far along the arm it runs
  std::vector<Branch> branches;
  double plate = 0.0;               // central hexagon, vertices on the arms
  double window = 0.0;              // a clear hexagon in the plate's middle
  std::vector<double> plateRidges;  // hexagonal ribs inside the plate
  double ring = 0.0;                // a separate hexagonal ring (radius), and its half-width
  double ringWidth = 0.0;
  double tipPlate = 0.0;  // hexagon at each arm's tip
};

struct Rgba {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // R, G, B, A, rows top-down
};

// Draws the design centred in width x height, its arms along the longer side, with
// `samples` x `samples` samples per pixel; `turn` turns it clockwise (degrees).
Rgba RenderFlake(const Design& design, int32_t width, int32_t height, int samples,
                 double turn = 0.0);

// The eight pictures the program embeds, and the icon's and design picture's flakes.
std::vector<Design> FlakeDesigns();
Design IconDesign();
Design DesignGifFlake();

}  // namespace wintrel::assetgen
