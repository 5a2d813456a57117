#include "RasterView.h"

#include <algorithm>
#include <cmath>

namespace {

View MakeThreeQuarterView() {
  const double degrees = std::acos(-1.0) / 180;
  const double azimuth = -45 * degrees;
  const double elevation = 35 * degrees;
  const Point3 toViewer = {std::cos(elevation) * std::cos(azimuth),
                           std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
  View view;
  view.forward = {-toViewer[0], -toViewer[1], -toViewer[2]};
  view.right = {-std::sin(azimuth), std::cos(azimuth), 0};
  view.up = Cross(view.right, view.forward);
  return view;
}

}  // namespace

const View& ThreeQuarterView() {
  static const View view = MakeThreeQuarterView();
  return view;
}

Framing FrameView(const Extent& extent, int width, int height) {
  Framing framing;
  framing.halfWidth = 0.5 * width;
  framing.halfHeight = 0.5 * height;
  if (extent.low[2] < extent.high[2] && std::isfinite(extent.high[2] - extent.low[2])) {
    framing.nearest = extent.low[2];
    framing.depthScale = 1 / (extent.high[2] - extent.low[2]);
  } else if (extent.low[2] <= extent.high[2]) {
    framing.nearest = extent.low[2];
  }
  if (extent.low[0] > extent.high[0]) return framing;  // nothing to frame
  // Halves first: no overflow near DBL_MAX.
  framing.centreX = 0.5 * extent.low[0] + 0.5 * extent.high[0];
  framing.centreY = 0.5 * extent.low[1] + 0.5 * extent.high[1];
  // A margin of 8% on each side; a span of zero (one point, or a flat model
  // seen edge on) sets no scale in its direction.
  const double usable = 0.84;
  const double spanX = extent.high[0] - extent.low[0], spanY = extent.high[1] - extent.low[1];
  double scale = std::numeric_limits<double>::infinity();
  if (spanX > 0) scale = std::min(scale, usable * width / spanX);
  if (spanY > 0) scale = std::min(scale, usable * height / spanY);
  framing.scale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  return framing;
}

Colour Shade(const Point3& a, const Point3& b, const Point3& c, const Colour& colour) {
  const Point3 normal = Cross(Minus(b, a), Minus(c, a));
  const double length = std::sqrt(Dot(normal, normal));
  double lambert = 0;
  if (length > 0 && std::isfinite(length)) {
    // In view coordinates: up, to the left and towards the viewer.
    const Point3 light = {-0.35, 0.55, -0.76};
    lambert = std::fabs(Dot(normal, light)) / (length * std::sqrt(Dot(light, light)));
  }
  const float intensity = static_cast<float>(0.25 + 0.7 * lambert);
  return {colour.r * intensity, colour.g * intensity, colour.b * intensity};
}
