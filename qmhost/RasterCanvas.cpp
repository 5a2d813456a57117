#include "RasterCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace {

// NaN, like anything below 0, is 0.
std::uint8_t Byte(float value) {
  if (value >= 1) return 255;
  return value > 0 ? static_cast<std::uint8_t>(std::lround(value * 255.0f)) : 0;
}

// Samples come in tiles of 8 x 8 and blocks of 8 x 8 tiles. Each keeps the
// farthest depth drawn in it (infinity while a sample is empty), so that a
// triangle behind all of it is passed over with one test.
constexpr int kTileBits = 3;
constexpr int kTileSide = 1 << kTileBits;
constexpr int kBlockBits = 6;
constexpr int kTilesPerBlockBits = kBlockBits - kTileBits;

// Clamped in floating point before the conversion, which is only defined
// for values an int holds.
int Clamp(double value, int size) {
  return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(size - 1)));
}

// Where both fills start: the first row of the rectangle's samples, from the
// left edge of its tile. Sample n of a row has depth z + n dz and edge
// functions edge[k] + n step[k]; from one row to the next z grows by dzRow
// and edge[k] by stepRow[k]. A triangle that covers the rectangle has edge
// functions of 1 throughout.
//
// The samples are tested without a branch, as masks; where triangles cross or
// lie in one plane, which one is nearer changes from sample to sample. Float
// is exact enough: a sample changes sides only within a millionth of a pixel
// of an edge.
struct FillStart {
  int tileX;
  float z, dz, dzRow;
  float low, high;  // the triangle's depths lie between
  float edge[3], step[3], stepRow[3];
};

// SSE2's max and min, which give their second operand where either is NaN,
// so that a depth of NaN (a sliver whose plane overflows) takes its bound
// alike in both fills.
float MaxAsSse(float a, float b) { return a > b ? a : b; }
float MinAsSse(float a, float b) { return a < b ? a : b; }

bool FillOneByOne(const FillStart& s, const SampleBounds& r, int stride, float* depth,
                  std::uint32_t* colour, std::uint32_t rgbx, float& farthest) {
  float z = s.z;
  float edge[3] = {s.edge[0], s.edge[1], s.edge[2]};
  bool painted = false;
  farthest = 0;
  for (int y = r.y0; y <= r.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * stride + s.tileX;
    for (int n = 0; n < kTileSide; ++n) {
      const float at = static_cast<float>(n);
      float& stored = depth[row + n];
      const float d = MinAsSse(MaxAsSse(z + s.dz * at, s.low), s.high);
      const bool nearer = s.tileX + n >= r.x0 && s.tileX + n <= r.x1 && d < stored &&
                          edge[0] + s.step[0] * at >= 0 && edge[1] + s.step[1] * at >= 0 &&
                          edge[2] + s.step[2] * at >= 0;
      if (nearer) {
        stored = d;
        colour[row + n] = rgbx;
        painted = true;
      }
      farthest = MaxAsSse(farthest, stored);
    }
    z += s.dzRow;
    for (int k = 0; k < 3; ++k) edge[k] += s.stepRow[k];
  }
  return painted;
}

#if defined(__SSE2__)
// Four samples at a time, eight a row of the tile.
bool FillFourAtOnce(const FillStart& s, const SampleBounds& r, int stride, float* depth,
                    std::uint32_t* colour, std::uint32_t rgbx, float& farthest) {
  const __m128 lanes[2] = {_mm_setr_ps(0, 1, 2, 3), _mm_setr_ps(4, 5, 6, 7)};
  const __m128i numbers[2] = {_mm_setr_epi32(0, 1, 2, 3), _mm_setr_epi32(4, 5, 6, 7)};
  __m128 columns[2];  // the samples of the rectangle's columns
  for (int half = 0; half < 2; ++half)
    columns[half] = _mm_castsi128_ps(
        _mm_and_si128(_mm_cmpgt_epi32(numbers[half], _mm_set1_epi32(r.x0 - s.tileX - 1)),
                      _mm_cmplt_epi32(numbers[half], _mm_set1_epi32(r.x1 - s.tileX + 1))));
  const __m128 dzs = _mm_set1_ps(s.dz), lows = _mm_set1_ps(s.low), highs = _mm_set1_ps(s.high);
  const __m128 steps[3] = {_mm_set1_ps(s.step[0]), _mm_set1_ps(s.step[1]), _mm_set1_ps(s.step[2])};
  const __m128 dzRows = _mm_set1_ps(s.dzRow);
  const __m128 stepRows[3] = {_mm_set1_ps(s.stepRow[0]), _mm_set1_ps(s.stepRow[1]),
                              _mm_set1_ps(s.stepRow[2])};
  __m128 zs = _mm_set1_ps(s.z);
  __m128 edges[3] = {_mm_set1_ps(s.edge[0]), _mm_set1_ps(s.edge[1]), _mm_set1_ps(s.edge[2])};
  const __m128 zero = _mm_setzero_ps();
  const __m128 paint = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(rgbx)));
  __m128 painted = zero, far = zero;
  for (int y = r.y0; y <= r.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * stride + s.tileX;
    for (int half = 0; half < 2; ++half) {
      const __m128 at = lanes[half];
      float* depths = depth + row + 4 * half;
      std::uint32_t* colours = colour + row + 4 * half;
      const __m128 d = _mm_min_ps(_mm_max_ps(_mm_add_ps(zs, _mm_mul_ps(dzs, at)), lows), highs);
      const __m128 old = _mm_loadu_ps(depths);
      __m128 nearer = _mm_and_ps(columns[half], _mm_cmplt_ps(d, old));
      for (int k = 0; k < 3; ++k)
        nearer =
            _mm_and_ps(nearer, _mm_cmpge_ps(_mm_add_ps(edges[k], _mm_mul_ps(steps[k], at)), zero));
      const __m128 now = _mm_or_ps(_mm_and_ps(nearer, d), _mm_andnot_ps(nearer, old));
      _mm_storeu_ps(depths, now);
      __m128i* colourLanes = reinterpret_cast<__m128i*>(colours);
      const __m128 was = _mm_castsi128_ps(_mm_loadu_si128(colourLanes));
      _mm_storeu_si128(colourLanes, _mm_castps_si128(_mm_or_ps(_mm_and_ps(nearer, paint),
                                                               _mm_andnot_ps(nearer, was))));
      painted = _mm_or_ps(painted, nearer);
      far = _mm_max_ps(far, now);  // depths are 0 or more, never NaN
    }
    zs = _mm_add_ps(zs, dzRows);
    for (int k = 0; k < 3; ++k) edges[k] = _mm_add_ps(edges[k], stepRows[k]);
  }
  float lanesFar[4];
  _mm_storeu_ps(lanesFar, far);
  farthest = std::max(std::max(lanesFar[0], lanesFar[1]), std::max(lanesFar[2], lanesFar[3]));
  return _mm_movemask_ps(painted) != 0;
}
#endif

// The largest value of the rectangle [x0, x1) x [y0, y1) of a grid whose rows
// are `stride` apart; 0 for an empty one.
float FarthestIn(const float* grid, int stride, int x0, int y0, int x1, int y1) {
  float farthest = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      farthest = std::max(farthest, grid[static_cast<std::size_t>(y) * stride + x]);
  return farthest;
}

}  // namespace

std::uint32_t Rgbx(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t bytes[4] = {r, g, b, 0};
  std::uint32_t rgbx;
  std::memcpy(&rgbx, bytes, sizeof rgbx);
  return rgbx;
}

std::uint32_t Rgbx(const Colour& colour) {
  return Rgbx(Byte(colour.r), Byte(colour.g), Byte(colour.b));
}

bool DrawnBefore(const DrawItem& a, const DrawItem& b) {
  if (a.order != b.order) return a.order < b.order;
  return std::lexicographical_compare(a.corner, a.corner + 3, b.corner, b.corner + 3);
}

bool SamplesCovered(const Projected& a, const Projected& b, const Projected& c, int width,
                    int height, SampleBounds& bounds) {
  const double left = std::min({a.x, b.x, c.x}), right = std::max({a.x, b.x, c.x});
  const double top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
  const double x0 = std::max(std::ceil(left - 0.5), 0.0);
  const double x1 = std::min(std::floor(right - 0.5), width - 1.0);
  const double y0 = std::max(std::ceil(top - 0.5), 0.0);
  const double y1 = std::min(std::floor(bottom - 0.5), height - 1.0);
  if (!(x0 <= x1 && y0 <= y1)) return false;
  bounds = {static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1)};
  return true;
}

bool TriangleSetup::Set(const Projected& p0, const Projected& p1, const Projected& p2) {
  const Projected* p[3] = {&p0, &p1, &p2};
  const double d1x = double{p1.x} - p0.x, d1y = double{p1.y} - p0.y;
  const double d2x = double{p2.x} - p0.x, d2y = double{p2.y} - p0.y;
  const double area = d1x * d2y - d1y * d2x;
  if (area == 0 || !std::isfinite(area)) return false;
  const double sign = area > 0 ? 1 : -1;
  // Edge n runs from corner n + 1 to corner n + 2, as corner n's weight.
  for (int n = 0; n < 3; ++n) {
    const Projected& from = *p[(n + 1) % 3];
    const Projected& to = *p[(n + 2) % 3];
    edge_[n] = {sign * -(double{to.y} - from.y), sign * (double{to.x} - from.x), from.x, from.y};
  }
  const double dz1 = double{p1.z} - p0.z, dz2 = double{p2.z} - p0.z;
  zx_ = (dz1 * d2y - dz2 * d1y) / area;
  zy_ = (d1x * dz2 - d2x * dz1) / area;
  x0_ = p0.x;
  y0_ = p0.y;
  z0_ = p0.z;
  zLow_ = std::min({p0.z, p1.z, p2.z});
  zHigh_ = std::max({p0.z, p1.z, p2.z});
  return true;
}

float TriangleSetup::NearestIn(const SampleBounds& r) const {
  const double x = (zx_ > 0 ? r.x0 : r.x1) + 0.5;
  const double y = (zy_ > 0 ? r.y0 : r.y1) + 0.5;
  return static_cast<float>(std::max(zLow_, z0_ + zx_ * (x - x0_) + zy_ * (y - y0_)));
}

bool TriangleSetup::Fill(const SampleBounds& r, bool covers, int stride, float* depth,
                         std::uint32_t* colour, std::uint32_t rgbx, float& farthest,
                         SampleFill fill) const {
  FillStart start;
  start.tileX = r.x0 & ~(kTileSide - 1);
  const double cx = start.tileX + 0.5, cy = r.y0 + 0.5;
  start.dz = static_cast<float>(zx_);
  start.dzRow = static_cast<float>(zy_);
  start.low = static_cast<float>(zLow_);
  start.high = static_cast<float>(zHigh_);
  start.z = static_cast<float>(z0_ + zx_ * (cx - x0_) + zy_ * (cy - y0_));
  for (int k = 0; k < 3; ++k) {
    start.step[k] = covers ? 0 : static_cast<float>(edge_[k].a);
    start.stepRow[k] = covers ? 0 : static_cast<float>(edge_[k].b);
    start.edge[k] = covers ? 1 : static_cast<float>(edge_[k].At(cx, cy));
  }
#if defined(__SSE2__)
  if (fill == SampleFill::FourAtOnce)
    return FillFourAtOnce(start, r, stride, depth, colour, rgbx, farthest);
#else
  static_cast<void>(fill);  // one by one is all there is
#endif
  return FillOneByOne(start, r, stride, depth, colour, rgbx, farthest);
}

Canvas::Canvas(int width, int height, SampleFill fill)
    : width_(width),
      height_(height),
      stride_((width + kTileSide - 1) & ~(kTileSide - 1)),
      tilesX_(((width - 1) >> kTileBits) + 1),
      tilesY_(((height - 1) >> kTileBits) + 1),
      blocksX_(((width - 1) >> kBlockBits) + 1),
      blocksY_(((height - 1) >> kBlockBits) + 1),
      fill_(fill),
      colour_(static_cast<std::size_t>(stride_) * height,
              Rgbx(kBackground[0], kBackground[1], kBackground[2])),
      depth_(static_cast<std::size_t>(stride_) * height, std::numeric_limits<float>::infinity()),
      tileFarthest_(static_cast<std::size_t>(tilesX_) * tilesY_,
                    std::numeric_limits<float>::infinity()),
      blockFarthest_(static_cast<std::size_t>(blocksX_) * blocksY_,
                     std::numeric_limits<float>::infinity()) {
  // The columns that pad each row to whole tiles are never drawn; at depth
  // 0 they leave a tile's farthest depth to its samples.
  for (int y = 0; y < height_; ++y)
    std::fill(depth_.begin() + static_cast<std::ptrdiff_t>(y) * stride_ + width_,
              depth_.begin() + static_cast<std::ptrdiff_t>(y + 1) * stride_, 0.0f);
}

void Canvas::DrawTriangles(const std::vector<DrawItem>& items,
                           const std::vector<Projected>& projected, int first, int step,
                           std::atomic<std::uint64_t>& work, std::uint64_t limit,
                           std::atomic<bool>& stop) {
  constexpr std::uint64_t kReportEvery = 1 << 16;
  std::uint64_t done = 0;
  TriangleSetup setup;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (done >= kReportEvery) {
      if (work.fetch_add(done) + done > limit) stop = true;
      done = 0;
    }
    if (stop.load(std::memory_order_relaxed)) return;
    const DrawItem& item = items[i];
    const Projected& p0 = projected[item.corner[0]];
    const Projected& p1 = projected[item.corner[1]];
    const Projected& p2 = projected[item.corner[2]];
    if (i > 0 && items[i - 1].order == item.order && projected[items[i - 1].corner[0]] == p0 &&
        projected[items[i - 1].corner[1]] == p1 && projected[items[i - 1].corner[2]] == p2)
      continue;  // a copy of the triangle just drawn
    SampleBounds bounds;
    if (!SamplesCovered(p0, p1, p2, width_, height_, bounds)) continue;
    const int lastRow = bounds.y1 >> kBlockBits;
    int row = bounds.y0 >> kBlockBits;
    row += ((first - row) % step + step) % step;
    if (row > lastRow || !setup.Set(p0, p1, p2)) continue;
    for (; row <= lastRow; row += step)
      for (int column = bounds.x0 >> kBlockBits; column <= bounds.x1 >> kBlockBits; ++column)
        done += DrawInBlock(setup, bounds, column, row, item.rgbx);
  }
  work.fetch_add(done);
}

void Canvas::DrawLine(const Point3& a, const Point3& b, int thickness, const Colour& colour) {
  const int count = LineSteps(a, b, width_, height_);
  for (int n = 0; n <= count; ++n) {
    const double t = count == 0 ? 0 : static_cast<double>(n) / count;
    FillSquare(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), thickness, colour);
  }
}

int Canvas::LineSteps(const Point3& a, const Point3& b, int width, int height) {
  const double steps = std::ceil(std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1])));
  return static_cast<int>(std::min(steps, 4.0 * (width + height)));
}

void Canvas::FillSquare(double x, double y, int side, const Colour& colour) {
  const int left = Clamp(std::floor(x - 0.5 * side + 0.5), width_);
  const int top = Clamp(std::floor(y - 0.5 * side + 0.5), height_);
  const int right = Clamp(std::floor(x - 0.5 * side + 0.5) + side - 1, width_);
  const int bottom = Clamp(std::floor(y - 0.5 * side + 0.5) + side - 1, height_);
  const std::uint32_t rgbx = Rgbx(colour);
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      colour_[static_cast<std::size_t>(row) * stride_ + column] = rgbx;
}

Picture Canvas::Reduce(int factor) {
  // Assigning {} would keep the memory.
  depth_ = std::vector<float>();
  tileFarthest_ = std::vector<float>();
  blockFarthest_ = std::vector<float>();
  Picture picture;
  picture.width = width_ / factor;
  picture.height = height_ / factor;
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  const int samples = factor * factor;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = 0; dy < factor; ++dy) {
        for (int dx = 0; dx < factor; ++dx) {
          std::uint8_t rgb[4];
          std::memcpy(
              rgb, &colour_[static_cast<std::size_t>(y * factor + dy) * stride_ + x * factor + dx],
              sizeof rgb);
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
        }
      }
      for (int c = 0; c < 3; ++c)
        picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3 + c] =
            static_cast<std::uint8_t>((sum[c] + samples / 2) / samples);
    }
  }
  colour_ = std::vector<std::uint32_t>();
  return picture;
}

// The part of block or tile (column, row) of `size` = 1 << bits samples
// within `bounds`.
SampleBounds Canvas::Within(const SampleBounds& bounds, int column, int row, int bits) const {
  return {std::max(bounds.x0, column << bits), std::min(bounds.x1, ((column + 1) << bits) - 1),
          std::max(bounds.y0, row << bits), std::min(bounds.y1, ((row + 1) << bits) - 1)};
}

// Returns the work done.
std::uint64_t Canvas::DrawInBlock(const TriangleSetup& setup, const SampleBounds& bounds,
                                  int column, int row, std::uint32_t rgbx) {
  const SampleBounds part = Within(bounds, column, row, kBlockBits);
  float& farthest = blockFarthest_[static_cast<std::size_t>(row) * blocksX_ + column];
  if (setup.NearestIn(part) >= farthest || setup.Misses(part)) return 1;
  std::uint64_t done = 1;
  bool painted = false;
  for (int ty = part.y0 >> kTileBits; ty <= part.y1 >> kTileBits; ++ty) {
    for (int tx = part.x0 >> kTileBits; tx <= part.x1 >> kTileBits; ++tx) {
      const SampleBounds samples = Within(part, tx, ty, kTileBits);
      float& tileFarthest = tileFarthest_[static_cast<std::size_t>(ty) * tilesX_ + tx];
      ++done;
      if (setup.NearestIn(samples) >= tileFarthest || setup.Misses(samples)) continue;
      done += static_cast<std::uint64_t>(samples.x1 - samples.x0 + 1) *
              static_cast<std::uint64_t>(samples.y1 - samples.y0 + 1);
      float rowsFarthest;
      if (setup.Fill(samples, setup.Covers(samples), stride_, depth_.data(), colour_.data(), rgbx,
                     rowsFarthest, fill_)) {
        // The rows filled are the whole tile, or the rest has to be looked at.
        tileFarthest = samples.y0 == ty << kTileBits &&
                               samples.y1 == std::min(height_, (ty + 1) << kTileBits) - 1
                           ? rowsFarthest
                           : Farthest(tx, ty);
        painted = true;
      }
    }
  }
  if (painted) farthest = BlockFarthest(column, row);
  return done;
}

float Canvas::Farthest(int tx, int ty) const {
  return FarthestIn(depth_.data(), stride_, tx << kTileBits, ty << kTileBits,
                    std::min(width_, (tx + 1) << kTileBits),
                    std::min(height_, (ty + 1) << kTileBits));
}

float Canvas::BlockFarthest(int column, int row) const {
  return FarthestIn(tileFarthest_.data(), tilesX_, column << kTilesPerBlockBits,
                    row << kTilesPerBlockBits,
                    std::min(tilesX_, (column + 1) << kTilesPerBlockBits),
                    std::min(tilesY_, (row + 1) << kTilesPerBlockBits));
}
