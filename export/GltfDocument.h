// The JSON document of one file of a glTF save, formed by the first pass
// over the model: nodes, meshes, accessors, materials, images, and where
// every accessor's bytes will lie in the one buffer, which the second pass
// (GltfMeshData.h) then writes in that order.
//
// The text is formed element by element: each node, mesh, accessor or
// material is a small nlohmann-json document, dumped (names escaped, numbers
// in their shortest round-trip text) and appended to its array's text, so
// the text is the only whole thing held. tinygltf, which reads these files
// back in the tests, is no writer for them: its writer holds its own model of
// the document, then a JSON tree of it, then the text, and the whole buffer
// beside them, and copies the buffer again to write it (a .glb of 44 MB took
// 2x the model; a model of 20,000 meshes and 30,000 marker points took 120
// MB for its document alone).
#ifndef QM_EXPORT_GLTFDOCUMENT_H
#define QM_EXPORT_GLTFDOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Export.h"
#include "GltfMeasure.h"
#include "SaveContent.h"
#include "Textures.h"
#include "qmModelLib.h"

namespace gltf {

// One file of a glTF save, formed by the first pass.
struct DocumentFile {
  // The document's text without its buffer entry and closing brace, in
  // pieces written one after another.
  std::vector<std::string> json;
  std::uint64_t JsonBytes() const {
    std::uint64_t bytes = 0;
    for (const std::string& piece : json) bytes += piece.size();
    return bytes;
  }
  std::vector<MeshPart> parts;
  std::vector<int> images;  // the save's images whose PNG goes into the buffer
  std::uint64_t bufferBytes = 0;
};

// The first pass: the document of `file` and the layout of its buffer. The
// nodes are under one root named `modelName` (unless the settings ask for a
// flat list), "NAME level N" in a file or scene that holds level N alone.
DocumentFile FormFile(qmModel* model, const SaveSettings& settings, GltfForm form,
                      const ModelStructure& tree, const FileContent& file,
                      const SaveTextures& textures, const std::string& modelName,
                      ExportNotes& notes);

// What the root of a save to `path` is named: the .msh file's name without
// its extension ("ship001"), or, for a model read from standard input, the
// saved file's. A name that is no UTF-8 is taken as Latin-1, as the host's
// names are.
std::string ModelName(const SaveSettings& settings, const std::string& path);

}  // namespace gltf

#endif  // QM_EXPORT_GLTFDOCUMENT_H
