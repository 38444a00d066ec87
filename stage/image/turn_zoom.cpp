#include "stage/image/turn_zoom.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "stage/image/decoders.h"
#include "stage/image/transform_steps.h"
#include "stage/image/transforms.h"

namespace wintrel::image {
namespace {

// Where each output row or column of the scale passes samples the turned picture.
struct ScaleMap {
  std::vector<int32_t> columns;  // output column -> column of the turned picture
  std::vector<int32_t> rows;     // output row -> row of the turned picture
};

// One pass of ScaleImage's arithmetic on the maps; false where ScaleImage empties.
bool ComposePass(ScaleMap& map, int32_t zoomX, int32_t zoomY) {
  const std::optional<detail::ScaleStep> step =
      detail::ScaleStepOf(static_cast<int32_t>(map.columns.size()),
                          static_cast<int32_t>(map.rows.size()), zoomX, zoomY);
  if (!step) return false;
  std::vector<int32_t> columns(static_cast<size_t>(step->nw)), rows(static_cast<size_t>(step->nh));
  for (int32_t j = 0; j < step->nw; ++j)
    columns[j] = map.columns[static_cast<size_t>(step->Column(j))];
  for (int32_t i = 0; i < step->nh; ++i) rows[i] = map.rows[static_cast<size_t>(step->Row(i))];
  map.columns = std::move(columns);
  map.rows = std::move(rows);
  return true;
}

}  // namespace

bool RotateScaleImage(const SpriteImage& image, int32_t angle, int32_t zoomX, int32_t zoomY,
                      SpriteImage& out) {
  out = SpriteImage{};
  if (!detail::WellFormed(image)) return false;
  const int32_t a = detail::NormalAngle(angle);
  const int32_t w = image.width, h = image.height;

  // The turned picture's size, and for a free angle its geometry, as RotateImage has them.
  int32_t tw = w, th = h;
  std::optional<detail::FreeTurn> turn;
  if (a == 90 || a == 270) {
    tw = h;
    th = w;
  } else if (a != 0 && a != 180) {
    turn = detail::FreeTurnOf(w, h, a);
    if (!turn) return false;
    tw = turn->width;
    th = turn->height;
  }

  // The scale's passes, as ScaleImage chooses them.
  ScaleMap map;
  map.columns.resize(static_cast<size_t>(tw));
  map.rows.resize(static_cast<size_t>(th));
  for (int32_t k = 0; k < tw; ++k) map.columns[k] = k;
  for (int32_t j = 0; j < th; ++j) map.rows[j] = j;
  std::array<std::pair<int32_t, int32_t>, 2> passes;
  const int32_t passCount = detail::ScalePasses(zoomX, zoomY, passes);
  const bool scaled = passCount > 0;
  for (int32_t p = 0; p < passCount; ++p)
    if (!ComposePass(map, passes[p].first, passes[p].second)) return false;
  const int32_t ow = static_cast<int32_t>(map.columns.size());
  const int32_t oh = static_cast<int32_t>(map.rows.size());

  // The source index of every output pixel, -1 for the turned picture's empty corners.
  std::vector<int64_t> source(static_cast<size_t>(ow) * oh);
  for (int32_t i = 0; i < oh; ++i) {
    const int32_t j = map.rows[i];  // row of the turned picture
    int64_t* line = source.data() + static_cast<size_t>(i) * ow;
    for (int32_t col = 0; col < ow; ++col) {
      const int32_t k = map.columns[col];  // column of the turned picture
      int64_t index;
      switch (a) {
        case 0: index = int64_t{j} * w + k; break;
        case 180: index = int64_t{w} * h - 1 - (int64_t{j} * tw + k); break;
        case 90: index = int64_t{h - 1 - k} * w + j; break;
        case 270: index = int64_t{k} * w + (w - 1 - j); break;
        default: index = turn->SourceIndex(k, j); break;
      }
      line[col] = index;
    }
  }

  SpriteImage result;
  result.width = ow;
  result.height = oh;
  result.frames.reserve(image.frames.size());
  for (const ImageFrame& frame : image.frames) {
    ImageFrame f{scaled ? kNoColorKey : frame.colorKey, frame.delay,
                 std::vector<uint32_t>(source.size())};
    const uint32_t* from = frame.pixels.data();
    for (size_t p = 0; p < source.size(); ++p)
      f.pixels[p] = source[p] < 0 ? kEmptyPixel : from[static_cast<size_t>(source[p])];
    result.frames.push_back(std::move(f));
  }
  out = std::move(result);
  return true;
}

}  // namespace wintrel::image
