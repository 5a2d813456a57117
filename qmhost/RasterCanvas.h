// The rasteriser's canvas: samples with a colour and a depth each, where
// triangles are drawn behind a depth buffer and marker lines and squares over
// everything, then averaged into the picture. Samples come in tiles of 8 x 8
// and blocks of 8 x 8 tiles, each of which keeps the farthest depth drawn in
// it, so that a triangle behind all of a block or tile is passed over whole.
//
//   Canvas canvas(width * factor, height * factor, SampleFill::Fastest);
//   canvas.DrawTriangles(items, projected, 0, 1, work, limit, stop);  // nearest first
//   canvas.DrawLine(a, b, factor, colour);
//   Picture picture = canvas.Reduce(factor);
#ifndef QMHOST_RASTERCANVAS_H
#define QMHOST_RASTERCANVAS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RasterView.h"
#include "Rasteriser.h"

// A colour as the canvas keeps it: red, green and blue in the first three
// bytes. A channel's NaN, like anything below 0, is 0.
std::uint32_t Rgbx(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint32_t Rgbx(const Colour& colour);

// A vertex in samples of the canvas, and its depth from 0 to 1.
struct Projected {
  float x, y, z;
};

inline bool operator==(const Projected& a, const Projected& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A triangle to draw. Corners are in the order of their coordinates, so that
// copies of one triangle (a file can repeat a mesh's triangles many times
// over) sort next to each other and are drawn once.
struct DrawItem {
  std::uint64_t order;      // the nearest corner's depth, then a hash of the corners
  std::uint32_t corner[3];  // into the projected vertices
  std::uint32_t rgbx;       // the shaded colour, as the canvas keeps it
};

// The order DrawTriangles takes: nearest first, copies side by side.
bool DrawnBefore(const DrawItem& a, const DrawItem& b);

// The sample rows and columns whose centres (x + 0.5, y + 0.5) lie within
// a triangle's bounds.
struct SampleBounds {
  int x0, x1, y0, y1;
};

// The bounds of triangle a, b, c on a canvas of width x height; false when
// no sample centre lies within them.
bool SamplesCovered(const Projected& a, const Projected& b, const Projected& c, int width,
                    int height, SampleBounds& bounds);

// A triangle ready to be tested against samples: three edge functions, each
// 0 or more on the triangle's side, and its depth as a plane.
class TriangleSetup {
 public:
  // False for a triangle with no area.
  bool Set(const Projected& p0, const Projected& p1, const Projected& p2);

  // Whether no sample centre of the rectangle lies inside.
  bool Misses(const SampleBounds& r) const {
    for (const Edge& e : edge_)
      if (e.Highest(r) < 0) return true;
    return false;
  }

  // Whether every sample centre of the rectangle lies inside.
  bool Covers(const SampleBounds& r) const {
    for (const Edge& e : edge_)
      if (e.Lowest(r) < 0) return false;
    return true;
  }

  // No sample of the rectangle inside the triangle is nearer than this.
  float NearestIn(const SampleBounds& r) const;

  // Tests each sample of the rectangle, which lies within one tile, against
  // the depth buffer (rows `stride` samples apart, the tile's rows whole in
  // memory) and paints the nearer ones, the way `fill` says; `covers`: all
  // lie inside. Returns whether any was painted, and sets `farthest` to the
  // farthest depth in the tile's rows from r.y0 to r.y1 afterwards.
  bool Fill(const SampleBounds& r, bool covers, int stride, float* depth, std::uint32_t* colour,
            std::uint32_t rgbx, float& farthest, SampleFill fill) const;

 private:
  // a * (x - fromX) + b * (y - fromY).
  struct Edge {
    double a, b, fromX, fromY;

    double At(double x, double y) const { return b * (y - fromY) + a * (x - fromX); }
    double Highest(const SampleBounds& r) const {
      return At((a > 0 ? r.x1 : r.x0) + 0.5, (b > 0 ? r.y1 : r.y0) + 0.5);
    }
    double Lowest(const SampleBounds& r) const {
      return At((a > 0 ? r.x0 : r.x1) + 0.5, (b > 0 ? r.y0 : r.y1) + 0.5);
    }
  };

  Edge edge_[3];
  double zx_ = 0, zy_ = 0, x0_ = 0, y0_ = 0, z0_ = 0, zLow_ = 0, zHigh_ = 0;
};

class Canvas {
 public:
  // The background everywhere, at no depth.
  Canvas(int width, int height, SampleFill fill);

  int BlockRows() const { return blocksY_; }

  // Draws the triangles of `items` in their order whose block rows are
  // `first`, `first + step`, ...: threads given different `first` share no
  // sample. Adds the work done to `work` and stops once `stop` is set; sets
  // it once `work` passes `limit`.
  void DrawTriangles(const std::vector<DrawItem>& items, const std::vector<Projected>& projected,
                     int first, int step, std::atomic<std::uint64_t>& work, std::uint64_t limit,
                     std::atomic<bool>& stop);

  // A line `thickness` samples wide from a to b (in samples), over
  // everything drawn before.
  void DrawLine(const Point3& a, const Point3& b, int thickness, const Colour& colour);

  // The steps DrawLine takes from a to b, at most 4 (width + height).
  static int LineSteps(const Point3& a, const Point3& b, int width, int height);

  // A square of `side` samples centred on (x, y), over everything.
  void FillSquare(double x, double y, int side, const Colour& colour);

  // Averages each factor x factor block into one pixel of the picture; the
  // canvas is empty afterwards.
  Picture Reduce(int factor);

 private:
  SampleBounds Within(const SampleBounds& bounds, int column, int row, int bits) const;
  std::uint64_t DrawInBlock(const TriangleSetup& setup, const SampleBounds& bounds, int column,
                            int row, std::uint32_t rgbx);
  float Farthest(int tx, int ty) const;
  float BlockFarthest(int column, int row) const;

  int width_, height_;
  int stride_;  // samples from one row to the next: whole tiles, so that a tile's row is whole
  int tilesX_, tilesY_, blocksX_, blocksY_;
  SampleFill fill_;
  std::vector<std::uint32_t> colour_;  // Rgbx
  std::vector<float> depth_;
  std::vector<float> tileFarthest_;
  std::vector<float> blockFarthest_;
};

#endif  // QMHOST_RASTERCANVAS_H
