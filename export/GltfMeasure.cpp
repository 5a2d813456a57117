/*
 * Measures one host mesh before anything is written. Measure walks its triangles to mark the
 * vertices that whole triangles use, and to learn whether each triangle's normal indices equal its
 * vertex indices. It then walks the vertices to split their bounds between triangle vertices and
 * lone points. When the indices differ, CornerPairs packs each corner into one key and keeps the
 * distinct keys, whose count becomes the glTF vertex count. Both work in the caller's Scratch,
 * whose corners and pairs the second pass reads again.
 */
#include "GltfMeasure.h"

#include "MeshRead.h"
#include "ValueFix.h"

namespace gltf {

void CornerPairs(const MeshPart& part, Scratch& scratch) {
  std::vector<std::uint32_t>& corners = scratch.corners;
  corners.clear();
  ForEachTriangle(part.mesh, scratch.triangles, [&](const std::uint16_t* t) {
    if (!IsWhole(t, part.vertexCount, part.normalCount)) return;
    // The vertex index goes in the high 16 bits and the normal index in the low: vertex 5 with
    // normal 2 packs to 0x50002, so sorting orders the keys by vertex, then by normal.
    for (int c = 0; c < 3; ++c) corners.push_back(std::uint32_t{t[c]} << 16 | t[3 + c]);
  });
  // corners keeps the corner order that the index pass walks; pairs is its sorted, deduplicated
  // copy, so a corner's glTF vertex is its key's position in pairs.
  scratch.pairs = corners;
  std::sort(scratch.pairs.begin(), scratch.pairs.end());
  scratch.pairs.erase(std::unique(scratch.pairs.begin(), scratch.pairs.end()), scratch.pairs.end());
}

// The first pass over one mesh.
MeshPart Measure(qmMesh* mesh, UpAxis up, Scratch& scratch) {
  MeshPart part;
  part.mesh = mesh;
  part.vertexCount = qmMesh_GetVertexCount(mesh);
  part.normalCount = qmMesh_GetNormalCount(mesh);
  part.used.assign(static_cast<std::size_t>(part.vertexCount), 0);
  ForEachTriangle(mesh, scratch.triangles, [&](const std::uint16_t* t) {
    if (!IsWhole(t, part.vertexCount, part.normalCount)) return;
    ++part.triangles;
    part.used[t[0]] = 1;
    part.used[t[1]] = 1;
    part.used[t[2]] = 1;
    if (t[3] != t[0] || t[4] != t[1] || t[5] != t[2]) part.sameIndices = false;
  });
  std::size_t used = 0;
  int uncounted = 0;  // values are counted as the second pass writes them
  ForEachVertex(mesh, 0, part.vertexCount, false, scratch.read,
                [&](int v, const float* position, const float*) {
                  float p[3];
                  FiniteTurned(position, up, p, uncounted);
                  if (part.used[static_cast<std::size_t>(v)]) {
                    part.triangleBounds.Add(p);
                    ++used;
                  } else {
                    part.pointBounds.Add(p);
                  }
                });
  // Each vertex is either used or a point, so points plus vertices equals vertexCount until pairs
  // replace the vertex count.
  part.points = static_cast<std::size_t>(part.vertexCount) - used;
  part.vertices = used;
  // With no whole triangle there are no corners, so no pairs are formed and vertices stays at the
  // used count, zero.
  if (part.Pairs() && part.triangles > 0) {
    CornerPairs(part, scratch);
    part.vertices = scratch.pairs.size();
  }
  return part;
}

}  // namespace gltf
