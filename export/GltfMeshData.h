// The second pass of a glTF save over a measured host mesh (GltfMeasure.h):
// its buffer views' bytes, written straight from the host model in large
// blocks, in the order the document laid them out. The buffer is never held
// whole, so a save takes little memory beside the model.
#ifndef QM_EXPORT_GLTFMESHDATA_H
#define QM_EXPORT_GLTFMESHDATA_H

#include "Export.h"
#include "GltfBufferSink.h"
#include "GltfMeasure.h"

namespace gltf {

// Its positions, normals, texture coordinates and indices, then its points'
// positions and texture coordinates; the damaged triangles left out are
// counted in `notes`.
void WriteMesh(const MeshPart& part, UpAxis up, Scratch& scratch, BufferSink& sink,
               ExportNotes& notes);

}  // namespace gltf

#endif  // QM_EXPORT_GLTFMESHDATA_H
