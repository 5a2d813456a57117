// The first pass over a host mesh for a glTF save: which of its triangles
// are whole, which vertices they use, how many glTF vertices they make and
// the bounds of their positions, so that the document can lay out the buffer
// before a byte of it is written.
//
// glTF keeps one index per corner for all attributes, where the host's
// triangles carry a vertex index and a normal index each. Where every whole
// triangle's normal indices are its vertex indices (the import always gives
// that) the used vertices become the glTF vertices in order; otherwise every
// distinct (vertex, normal) pair of a mesh becomes one glTF vertex, so no
// normal is lost. Vertices no triangle uses (marker points) go to a POINTS
// primitive.
#ifndef QM_EXPORT_GLTFMEASURE_H
#define QM_EXPORT_GLTFMEASURE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "SaveSettings.h"
#include "qmModelRead.h"

namespace gltf {

// The largest index 16 bits hold that is no primitive restart.
constexpr std::size_t kMaxShortIndex = 65534;

// The bounds of finite positions; they are written only for what has any.
struct Bounds {
  float low[3] = {kInfinity, kInfinity, kInfinity};
  float high[3] = {-kInfinity, -kInfinity, -kInfinity};

  void Add(const float* p) {
    for (int n = 0; n < 3; ++n) {
      low[n] = std::min(low[n], p[n]);
      high[n] = std::max(high[n], p[n]);
    }
  }

  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
};

// One kept host mesh with vertices, as the first pass found it.
struct MeshPart {
  qmMesh* mesh = nullptr;
  int vertexCount = 0;
  int normalCount = 0;             // its triangles carry normals when above 0
  bool sameIndices = true;         // every whole triangle's normal indices are its vertex indices
  std::vector<std::uint8_t> used;  // 1 for the vertices of whole triangles
  std::size_t triangles = 0;       // whole triangles
  std::size_t vertices = 0;        // glTF vertices of the triangle primitive
  std::size_t points = 0;          // vertices no whole triangle uses
  Bounds triangleBounds, pointBounds;

  // Every distinct (vertex, normal) pair makes a glTF vertex, where normal
  // indices differ from vertex indices.
  bool Pairs() const { return normalCount > 0 && !sameIndices; }
};

// What the passes reuse from mesh to mesh.
struct Scratch {
  std::vector<std::uint16_t> triangles;
  std::vector<float> read;
  std::vector<std::uint32_t> corners, pairs;
  std::vector<std::uint32_t> index;  // glTF vertex of each host vertex
  std::vector<float> positions, texCoords,
      normals;  // the host vertices and normals kIndexReach covers
};

// The (vertex, normal) pairs of a mesh's whole triangles, as vertex << 16 |
// normal, one per corner in order into `corners`; the distinct ones,
// ascending, into `pairs`.
void CornerPairs(const MeshPart& part, Scratch& scratch);

// The first pass over one mesh.
MeshPart Measure(qmMesh* mesh, UpAxis up, Scratch& scratch);

// Whether its triangles' indices need 32 bits.
inline bool WideIndices(const MeshPart& part) { return part.vertices > kMaxShortIndex + 1; }

}  // namespace gltf

#endif  // QM_EXPORT_GLTFMEASURE_H
