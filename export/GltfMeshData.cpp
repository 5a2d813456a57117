/*
 * Writes one measured mesh's buffer views into a BufferSink. WriteMesh gathers the glTF vertices
 * of the whole triangles into position, normal and texture-coordinate arrays and writes each one
 * padded. WriteIndices then walks the triangles again for the indices, and lone points follow in
 * blocks. The vertex order that WriteMesh chooses, either pairs order or the used host vertices
 * ascending, is the order WriteIndices looks up through Scratch's pairs, corners and index.
 */
#include "GltfMeshData.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BlockWriter.h"
#include "MeshRead.h"
#include "ValueFix.h"

namespace gltf {
namespace {

// The index and float runs are formed in blocks of a BlockWriter's size.
constexpr std::size_t kBlockBytes = BlockWriter::kBytes;

template <typename Index>
void WriteIndices(const MeshPart& part, Scratch& scratch, BufferSink& sink, ExportNotes& notes) {
  // The block holds whole Index values, so it fits twice as many 16-bit indices as 32-bit ones.
  constexpr std::size_t kBlock = kBlockBytes / sizeof(Index);
  std::unique_ptr<Index[]> block(new Index[kBlock]);
  std::size_t filled = 0;
  std::size_t corner = 0;
  const bool pairs = part.Pairs();
  const std::uint32_t* index = scratch.index.data();
  ForEachTriangle(part.mesh, scratch.triangles, [&](const std::uint16_t* t) {
    if (!IsWhole(t, part.vertexCount, part.normalCount)) {
      ++notes.droppedTriangles;
      return;
    }
    // The block is flushed when fewer than three slots are left, so a triangle's three indices are
    // never split across two writes.
    if (filled + 3 > kBlock) {
      sink.Write(block.get(), filled * sizeof(Index));
      filled = 0;
    }
    for (int c = 0; c < 3; ++c) {
      // The pairs come in the order of the triangles' corners.
      const std::uint32_t vertex =
          pairs ? static_cast<std::uint32_t>(std::lower_bound(scratch.pairs.begin(),
                                                              scratch.pairs.end(),
                                                              scratch.corners[corner++]) -
                                             scratch.pairs.begin())
                : index[t[c]];
      // The narrowing holds because uint16_t is chosen only when there are at most 65535 vertices,
      // so every position is at most 65534.
      block[filled++] = static_cast<Index>(vertex);
    }
  });
  // Flushes the last partial block, which is empty when the block was just flushed, before the
  // view is padded.
  sink.Write(block.get(), filled * sizeof(Index));
  sink.Pad();
}

void WriteFloats(const std::vector<float>& values, std::size_t count, BufferSink& sink) {
  sink.Write(values.data(), count * sizeof(float));
  sink.Pad();
}

// The host's vertices and normals that 16-bit indices reach, read at once.
void ReadReachable(const MeshPart& part, Scratch& scratch) {
  // Only the host vertices and normals below kIndexReach are read at once; every index a triangle
  // or pair gives is looked up in these copies.
  const int vertices = std::min(part.vertexCount, kIndexReach);
  scratch.positions.resize(3 * static_cast<std::size_t>(vertices));
  scratch.texCoords.resize(2 * static_cast<std::size_t>(vertices));
  qmMesh_CopyVertices(part.mesh, 0, vertices, scratch.positions.data(), scratch.texCoords.data());
  const int normals = std::min(part.normalCount, kIndexReach);
  scratch.normals.resize(3 * static_cast<std::size_t>(normals));
  qmMesh_CopyNormals(part.mesh, 0, normals, scratch.normals.data());
}

}  // namespace

void WriteMesh(const MeshPart& part, UpAxis up, Scratch& scratch, BufferSink& sink,
               ExportNotes& notes) {
  if (part.triangles == 0) {
    // Its triangles are all damaged: counted as they would be written.
    ForEachTriangle(part.mesh, scratch.triangles, [&](const std::uint16_t* t) {
      if (!IsWhole(t, part.vertexCount, part.normalCount)) ++notes.droppedTriangles;
    });
  } else {
    ReadReachable(part, scratch);
    // The arrays are sized by the measured glTF vertex count, so the calls to add must fill
    // exactly part.vertices entries.
    std::vector<float> positions(3 * part.vertices), texCoords(2 * part.vertices);
    std::vector<float> normals(part.normalCount > 0 ? 3 * part.vertices : 0);
    std::size_t next = 0;
    // Appends glTF vertex `next` from host vertex v and host normal `normal`, passing each value
    // through the finite and up-axis fixes, which count their changes in notes.
    auto add = [&](std::uint32_t v, std::uint32_t normal) {
      FiniteTurned(&scratch.positions[3 * v], up, &positions[3 * next], notes);
      texCoords[2 * next] = Finite(scratch.texCoords[2 * v], notes);
      texCoords[2 * next + 1] = Finite(scratch.texCoords[2 * v + 1], notes);
      if (!normals.empty()) UnitNormal(&scratch.normals[3 * normal], up, &normals[3 * next], notes);
      ++next;
    };
    if (part.Pairs()) {
      CornerPairs(part, scratch);
      // Undoes CornerPairs' packing: the high half is the vertex index and the masked low half the
      // normal index, taken in ascending key order.
      for (std::uint32_t pair : scratch.pairs) add(pair >> 16, pair & (kIndexReach - 1));
    } else {
      // index maps each used host vertex to its glTF vertex, numbered in host order: used vertices
      // 0, 2 and 3 become 0, 1 and 2. Unused slots are left as they were, since whole triangles
      // only reach used vertices.
      scratch.index.resize(static_cast<std::size_t>(std::min(part.vertexCount, kIndexReach)));
      for (std::uint32_t v = 0; v < scratch.index.size(); ++v) {
        if (!part.used[v]) continue;
        scratch.index[v] = static_cast<std::uint32_t>(next);
        add(v, v);
      }
    }
    // The views go out as positions, normals, texture coordinates, then indices, the order the
    // document laid them out in.
    WriteFloats(positions, positions.size(), sink);
    if (!normals.empty()) WriteFloats(normals, normals.size(), sink);
    WriteFloats(texCoords, texCoords.size(), sink);
    if (WideIndices(part))
      WriteIndices<std::uint32_t>(part, scratch, sink, notes);
    else
      WriteIndices<std::uint16_t>(part, scratch, sink, notes);
  }

  // A mesh whose vertices all belong to whole triangles has no points primitive to write.
  if (part.points == 0) return;
  // Points may be many (a marker of a million lone points): in blocks.
  std::vector<float> block;
  // Positions and texture coordinates are separate views, so the vertices are walked twice:
  // positions first, then texture coordinates, which ForEachVertex is asked for only on the second
  // walk.
  for (int attribute = 0; attribute < 2; ++attribute) {
    block.clear();
    ForEachVertex(part.mesh, 0, part.vertexCount, attribute == 1, scratch.read,
                  [&](int v, const float* position, const float* uv) {
                    if (part.used[static_cast<std::size_t>(v)]) return;
                    if (attribute == 0) {
                      float p[3];
                      FiniteTurned(position, up, p, notes);
                      block.insert(block.end(), p, p + 3);
                    } else {
                      block.push_back(Finite(uv[0], notes));
                      block.push_back(Finite(uv[1], notes));
                    }
                    // The block is flushed once it reaches a BlockWriter's size, so memory stays
                    // bounded however many points there are.
                    if (block.size() * sizeof(float) >= kBlockBytes) {
                      sink.Write(block.data(), block.size() * sizeof(float));
                      block.clear();
                    }
                  });
    // Writes what is left of the attribute and pads its view.
    WriteFloats(block, block.size(), sink);
  }
}

}  // namespace gltf
