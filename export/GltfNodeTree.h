// The nodes of a glTF save: one per kept mesh, in model order, and the tree
// the names encode above them (ModelStructure.h): groups, their detail levels
// and the markers with their points.
#ifndef QM_EXPORT_GLTFNODETREE_H
#define QM_EXPORT_GLTFNODETREE_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Export.h"
#include "ModelStructure.h"
#include "SaveContent.h"
#include "qmModelRead.h"

namespace gltf {

using Json = nlohmann::json;

// A node as the tree forms it, written once the tree is whole.
struct Node {
  std::string name;
  int mesh = -1;
  std::vector<int> children;
  Json extras;                      // null for none
  std::vector<double> translation;  // empty for none
  std::vector<int> coarser;         // MSFT_lod's ids: the group's coarser levels
};

int AddNode(std::vector<Node>& nodes, std::string name, Json extras);

Json NodeJson(const Node& node);

// A scene of the document: its root nodes, and its name where the file has
// more than one.
struct Scene {
  std::string name;
  std::vector<int> nodes;
  // The level it holds of each group (or SaveSettings::kAllLevels), and
  // whether it holds the markers and the meshes outside any level: the
  // first scene of the file saved to does.
  int level = SaveSettings::kAllLevels;
  bool markers = false;
};

// Groups, under each its kept levels (the level mesh's node where there is
// one), under each level its meshes; the markers under one node, their points
// under each; meshes that follow no naming pattern at the root. `nodeOf` maps
// a host mesh to its node, -1 for one left out. One scene, but with every
// level kept one scene per level number, ascending, the first holding the
// markers and the rest, as the files of --level-files would; or, with the
// settings' lodExtension, one scene whose groups' finest level nodes name
// the coarser ones in MSFT_lod.
std::vector<Scene> TreeScenes(qmModel* model, const ModelStructure& tree, const FileContent& file,
                              const std::vector<int>& nodeOf, const SaveSettings& settings,
                              std::vector<Node>& nodes, ExportNotes& notes);

}  // namespace gltf

#endif  // QM_EXPORT_GLTFNODETREE_H
