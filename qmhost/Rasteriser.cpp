#include "Rasteriser.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <system_error>
#include <thread>

#include "RasterCanvas.h"
#include "RasterView.h"
#include "qmModelRead.h"

// The scene: what is drawn, in which order and at what cost. The view and the
// framing are in RasterView.cpp, the samples and how triangles fill them in
// RasterCanvas.cpp.

namespace {

// No triangle reaches past the vertices its 16-bit indices name.
int NamedVertexCount(qmMesh* mesh) { return std::min(qmMesh_GetVertexCount(mesh), QM_INDEX_REACH); }

Point3 PositionOf(qmMesh* mesh, int vertex) {
  const float* p = qmVertex_GetPosition(qmMesh_GetVertexAt(mesh, vertex));
  return {p[0], p[1], p[2]};
}

// Triangle t's corners, false when one names no vertex of the mesh.
bool CornersOf(qmMesh* mesh, int t, int vertexCount, int (&corners)[3]) {
  const std::uint16_t* indices = qmTriangle_GetVertexIndices(qmMesh_GetTriangleAt(mesh, t));
  for (int n = 0; n < 3; ++n) {
    if (indices[n] >= vertexCount) return false;
    corners[n] = indices[n];
  }
  return true;
}

// The markers in view coordinates, walked once: each side of each marker
// triangle whose ends differ, then each marker vertex. What has a coordinate
// that is no number is counted, for the work, and left out.
struct MarkerLine {
  Point3 a, b;
  Colour colour;
};

struct MarkerPoint {
  Point3 at;
  Colour colour;
};

struct ViewedMarkers {
  std::vector<MarkerLine> lines;
  std::vector<MarkerPoint> points;
  std::size_t lineCount = 0;   // with those left out
  std::size_t pointCount = 0;  // with those left out
};

ViewedMarkers ViewMarkers(const Scene& scene) {
  const View& view = ThreeQuarterView();
  ViewedMarkers viewed;
  for (const SceneMesh& marker : scene.markers) {
    const int vertexCount = qmMesh_GetVertexCount(marker.mesh);
    for (int t = 0; t < qmMesh_GetTriangleCount(marker.mesh); ++t) {
      int corners[3];
      if (!CornersOf(marker.mesh, t, vertexCount, corners)) continue;
      const Point3 ends[3] = {PositionOf(marker.mesh, corners[0]),
                              PositionOf(marker.mesh, corners[1]),
                              PositionOf(marker.mesh, corners[2])};
      for (int n = 0; n < 3; ++n) {
        if (ends[n] == ends[(n + 1) % 3]) continue;
        ++viewed.lineCount;
        const MarkerLine line = {view.Apply(ends[n]), view.Apply(ends[(n + 1) % 3]), marker.colour};
        if (Finite(line.a) && Finite(line.b)) viewed.lines.push_back(line);
      }
    }
  }
  for (const SceneMesh& marker : scene.markers) {
    for (int v = 0; v < qmMesh_GetVertexCount(marker.mesh); ++v) {
      ++viewed.pointCount;
      const Point3 at = view.Apply(PositionOf(marker.mesh, v));
      if (Finite(at)) viewed.points.push_back({at, marker.colour});
    }
  }
  return viewed;
}

// Orders depths from 0 to 1 (and any float) by their bits.
std::uint32_t OrderedBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// FNV-1a over the corners' coordinates: copies of a triangle hash alike.
std::uint32_t HashOf(const Projected* const (&corners)[3]) {
  std::uint32_t hash = 2166136261u;
  for (const Projected* p : corners) {
    for (float value : {p->x, p->y, p->z}) {
      std::uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      hash = (hash ^ bits) * 16777619u;
    }
  }
  return hash;
}

bool CoordinatesBefore(const Projected& a, const Projected& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

// Above this many pixels the picture is drawn without smoothing its edges,
// to bound the memory the canvas takes (8 bytes a sample).
constexpr long kSmoothedPixels = 1024L * 1024L;

// Triangles are sorted and drawn this many at a time (96 MiB of them), so
// that a model of very many triangles takes no more: each batch goes
// nearest first, and the depth buffer carries what was drawn to the next.
constexpr std::size_t kDrawBatch = std::size_t{1} << 22;

// What the drawing needs of the model, in view coordinates: the framing of
// the surfaces and the markers, the projected vertices of the surfaces and
// the triangles to draw.
class Preparation {
 public:
  Preparation(const Scene& scene, const ViewedMarkers& markers, int width, int height)
      : scene_(scene) {
    Frame(markers, width, height);
  }

  const Framing& framing() const { return framing_; }
  std::size_t Triangles() const { return triangles_; }

  // The triangles with all corners finite, each a unit of work to list.
  std::size_t FiniteTriangles() const { return finiteTriangles_; }

  // Projects the surfaces' vertices and lists the triangles that cover a
  // sample, `batch` at most at a time, for `draw(items)`, which sorts and
  // draws them and returns false to stop.
  template <typename Draw>
  void ListTriangles(int width, int height, std::vector<Projected>& projected, std::size_t batch,
                     Draw&& draw) {
    std::size_t vertices = 0;
    for (const SceneMesh& surface : scene_.surfaces) vertices += NamedVertexCount(surface.mesh);
    projected.reserve(vertices);
    std::vector<DrawItem> items;
    items.reserve(std::min(finiteTriangles_, batch));
    std::vector<Point3> view;
    for (const SceneMesh& surface : scene_.surfaces) {
      const std::uint32_t first = static_cast<std::uint32_t>(projected.size());
      ViewOf(surface.mesh, view);
      for (const Point3& v : view) {
        const Point3 p = framing_.ToPixels(v);
        projected.push_back(
            {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      }
      const int vertexCount = static_cast<int>(view.size());
      for (int t = 0; t < qmMesh_GetTriangleCount(surface.mesh); ++t) {
        int c[3];
        if (!CornersOf(surface.mesh, t, vertexCount, c)) continue;
        if (!Finite(view[c[0]]) || !Finite(view[c[1]]) || !Finite(view[c[2]])) continue;
        const Projected* corners[3] = {&projected[first + c[0]], &projected[first + c[1]],
                                       &projected[first + c[2]]};
        SampleBounds bounds;
        TriangleSetup setup;
        if (!SamplesCovered(*corners[0], *corners[1], *corners[2], width, height, bounds) ||
            !setup.Set(*corners[0], *corners[1], *corners[2]))
          continue;
        std::uint32_t ids[3] = {first + static_cast<std::uint32_t>(c[0]),
                                first + static_cast<std::uint32_t>(c[1]),
                                first + static_cast<std::uint32_t>(c[2])};
        // Into the order of their coordinates.
        for (int pass = 0; pass < 2; ++pass)
          for (int n = 0; n + 1 < 3 - pass; ++n)
            if (CoordinatesBefore(*corners[n + 1], *corners[n]) ||
                (*corners[n + 1] == *corners[n] && ids[n + 1] < ids[n])) {
              std::swap(corners[n], corners[n + 1]);
              std::swap(ids[n], ids[n + 1]);
            }
        const float nearest = std::min({corners[0]->z, corners[1]->z, corners[2]->z});
        const Colour shaded = Shade(view[c[0]], view[c[1]], view[c[2]], surface.colour);
        DrawItem item;
        item.order = std::uint64_t{OrderedBits(nearest)} << 32 | HashOf(corners);
        std::copy(ids, ids + 3, item.corner);
        item.rgbx = Rgbx(shaded);
        items.push_back(item);
        if (items.size() == batch) {
          if (!draw(items)) return;
          items.clear();
        }
      }
    }
    if (!items.empty()) draw(items);
  }

 private:
  // The view coordinates of the vertices triangles of `mesh` can name.
  static void ViewOf(qmMesh* mesh, std::vector<Point3>& view) {
    const View& threeQuarter = ThreeQuarterView();
    view.resize(static_cast<std::size_t>(NamedVertexCount(mesh)));
    for (std::size_t v = 0; v < view.size(); ++v)
      view[v] = threeQuarter.Apply(PositionOf(mesh, static_cast<int>(v)));
  }

  void Frame(const ViewedMarkers& markers, int width, int height) {
    Extent extent;
    std::vector<Point3> viewed;
    for (const SceneMesh& surface : scene_.surfaces) {
      ViewOf(surface.mesh, viewed);
      const int vertexCount = static_cast<int>(viewed.size());
      for (int t = 0; t < qmMesh_GetTriangleCount(surface.mesh); ++t) {
        int c[3];
        if (!CornersOf(surface.mesh, t, vertexCount, c)) continue;
        ++triangles_;
        if (!Finite(viewed[c[0]]) || !Finite(viewed[c[1]]) || !Finite(viewed[c[2]])) continue;
        ++finiteTriangles_;
        for (int n : c) extent.Add(viewed[n], 3);
      }
    }
    for (const MarkerLine& line : markers.lines) {
      extent.Add(line.a, 2);
      extent.Add(line.b, 2);
    }
    for (const MarkerPoint& point : markers.points) extent.Add(point.at, 2);
    framing_ = FrameView(extent, width, height);
  }

  const Scene& scene_;
  Framing framing_;
  std::size_t triangles_ = 0;
  std::size_t finiteTriangles_ = 0;
};

}  // namespace

Drawing DrawScene(const Scene& scene, int width, int height, std::uint64_t workLimit,
                  SampleFill fill) {
  assert(width >= 1 && width <= kMaxPictureSide && height >= 1 && height <= kMaxPictureSide);
  const int factor = static_cast<long>(width) * height <= kSmoothedPixels ? 2 : 1;
  const int canvasWidth = width * factor, canvasHeight = height * factor;

  Drawing drawing;
  const ViewedMarkers markers = ViewMarkers(scene);
  Preparation preparation(scene, markers, canvasWidth, canvasHeight);
  drawing.triangles = preparation.Triangles();
  drawing.points = markers.pointCount;
  const Framing& framing = preparation.framing();

  // The markers' work, and listing the triangles, known before anything is
  // drawn.
  const int side = std::max(3, std::min(width, height) / 90) * factor;
  std::uint64_t known = preparation.FiniteTriangles();
  for (const MarkerLine& line : markers.lines) {
    const Point3 ends[2] = {framing.ToPixels(line.a), framing.ToPixels(line.b)};
    if (Finite(ends[0]) && Finite(ends[1]))
      known += static_cast<std::uint64_t>(
                   Canvas::LineSteps(ends[0], ends[1], canvasWidth, canvasHeight) + 1) *
               factor * factor;
  }
  const std::uint64_t markerElements = markers.lineCount + markers.pointCount;
  known += static_cast<std::uint64_t>(side) * side * markers.pointCount;
  if (workLimit == 0)
    workLimit = kWorkPerSample * static_cast<std::uint64_t>(canvasWidth) * canvasHeight +
                kWorkPerElement * (drawing.triangles + markerElements);
  if (known > workLimit) {
    drawing.tooMuch = true;
    return drawing;
  }

  Canvas canvas(canvasWidth, canvasHeight, fill);
  std::atomic<std::uint64_t> work{known};
  std::atomic<bool> stop{false};
  // Block rows go to the threads in turn, so that each has its share of a
  // model that fills only part of the picture.
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  const int threads = static_cast<int>(std::min<unsigned>(cores, canvas.BlockRows()));
  std::vector<Projected> projected;
  preparation.ListTriangles(
      canvasWidth, canvasHeight, projected, kDrawBatch, [&](std::vector<DrawItem>& items) {
        std::sort(items.begin(), items.end(), DrawnBefore);
        auto band = [&](int first) {
          canvas.DrawTriangles(items, projected, first, threads, work, workLimit, stop);
        };
        std::vector<std::thread> helpers;
        std::vector<int> left;
        for (int first = 1; first < threads; ++first) {
          try {
            helpers.emplace_back(band, first);
          } catch (const std::system_error&) {
            left.push_back(first);  // no thread to be had: drawn here instead
          }
        }
        band(0);
        for (int first : left) band(first);
        for (std::thread& helper : helpers) helper.join();
        return !stop;
      });
  if (stop || work > workLimit) {
    drawing.tooMuch = true;
    return drawing;
  }
  projected = std::vector<Projected>();

  for (const MarkerLine& line : markers.lines)
    canvas.DrawLine(framing.ToPixels(line.a), framing.ToPixels(line.b), factor, line.colour);
  for (const MarkerPoint& point : markers.points) {
    const Point3 pixel = framing.ToPixels(point.at);
    canvas.FillSquare(pixel[0], pixel[1], side, point.colour);
  }
  drawing.picture = canvas.Reduce(factor);
  return drawing;
}
