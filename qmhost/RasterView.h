// The rasteriser's view of a scene: the three-quarter view that turns scene
// coordinates into view coordinates (x to the right, y up, depth away from
// the viewer), the framing that fits what is drawn into the canvas, and the
// light that shades a triangle.
//
//   Extent extent;                       // of everything drawn, in view coordinates
//   extent.Add(ThreeQuarterView().Apply(p), 3);
//   const Framing framing = FrameView(extent, width, height);
//   const Point3 pixel = framing.ToPixels(ThreeQuarterView().Apply(p));
#ifndef QMHOST_RASTERVIEW_H
#define QMHOST_RASTERVIEW_H

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Rasteriser.h"

using Point3 = std::array<double, 3>;

inline double Dot(const Point3& a, const Point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline Point3 Minus(const Point3& a, const Point3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline Point3 Cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline bool Finite(const Point3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The view: x to the right, y up, depth away from the viewer, all in scene
// units. Every axis of the view takes a share of each scene axis, or none
// times it: a point with a coordinate that is NaN or infinite has no finite
// view coordinate, and one of floats always has finite ones.
struct View {
  Point3 right, up, forward;

  Point3 Apply(const Point3& p) const { return {Dot(p, right), Dot(p, up), Dot(p, forward)}; }
};

// The viewer at the front right, 35 degrees up, with z up; made once.
const View& ThreeQuarterView();

// What the framing covers: x and y of everything drawn, and the depth of the
// surfaces.
struct Extent {
  double low[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  double high[3] = {-std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};

  // Takes in the first `axes` coordinates of `v`.
  void Add(const Point3& v, int axes) {
    for (int axis = 0; axis < axes; ++axis) {
      low[axis] = std::min(low[axis], v[axis]);
      high[axis] = std::max(high[axis], v[axis]);
    }
  }
};

// View coordinates to the samples of the canvas, chosen so that every point
// drawn lies inside it, and depth to 0 (the nearest surface) to 1 (the
// farthest).
struct Framing {
  double scale = 1, centreX = 0, centreY = 0, halfWidth = 0, halfHeight = 0;
  double nearest = 0, depthScale = 0;

  Point3 ToPixels(const Point3& v) const {
    return {halfWidth + (v[0] - centreX) * scale, halfHeight - (v[1] - centreY) * scale,
            (v[2] - nearest) * depthScale};
  }
};

// Frames `extent` in a canvas of width x height samples, with a margin; a
// span of zero sets no scale in its direction, and an empty extent is framed
// around the origin.
Framing FrameView(const Extent& extent, int width, int height);

// Lambert's law for a light over the viewer's left shoulder, lit from either
// side, as the files' winding says nothing about which side is outside. The
// corners are in view coordinates.
Colour Shade(const Point3& a, const Point3& b, const Point3& c, const Colour& colour);

#endif  // QMHOST_RASTERVIEW_H
