/*
 * Builds the glTF node list and scenes. AddNode appends a node and returns its index, which
 * children and MSFT_lod ids refer to, and NodeJson turns a finished node into JSON, leaving out
 * empty fields. TreeScenes picks the level numbers that get scenes. For each, it adds group and
 * level nodes above the mesh nodes that nodeOf names. Only for the first scene does it add the
 * hardpoints node with the marker points, and the meshes that follow no pattern.
 */
#include "GltfNodeTree.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "MarkerPoints.h"
#include "NameText.h"
#include "NumberText.h"
#include "ValueFix.h"

namespace gltf {

int AddNode(std::vector<Node>& nodes, std::string name, Json extras) {
  // The node starts with no mesh (-1). Nodes are only ever appended, so indices stay valid even
  // though references into the vector may not after it grows.
  nodes.push_back(Node{std::move(name), -1, {}, std::move(extras), {}, {}});
  return static_cast<int>(nodes.size() - 1);
}

Json NodeJson(const Node& node) {
  Json out = {{"name", node.name}};
  if (node.mesh >= 0) out["mesh"] = node.mesh;
  if (!node.children.empty()) out["children"] = node.children;
  if (!node.translation.empty()) out["translation"] = node.translation;
  if (!node.extras.is_null()) out["extras"] = node.extras;
  // The finest level's node names its group's coarser level nodes through MSFT_lod's ids.
  if (!node.coarser.empty()) out["extensions"] = {{"MSFT_lod", {{"ids", node.coarser}}}};
  return out;
}

namespace {

// The level's red value, as its mesh's name prints it.
float RedValue(const std::string& text, ExportNotes& notes) {
  char* end = nullptr;
  // strtof reads the text's leading number: "0.25" gives 0.25. With no number, end stays at the
  // start, and the value becomes 0 and is counted as adjusted.
  const float red = std::strtof(text.c_str(), &end);
  if (end == text.c_str()) {
    ++notes.adjustedValues;
    return 0.0f;
  }
  return Finite(red, notes);
}

// The points of a marker as empty nodes under the marker's node.
void AddMarkerPoints(qmMesh* mesh, int markerNode, UpAxis up, std::vector<Node>& nodes,
                     ExportNotes& notes) {
  const std::string name = NameText(qmMesh_GetName(mesh));
  // Each marker point becomes a node named after the mesh with its ordinal: the points of a mesh
  // named "gun" become "gun 0", "gun 1" and so on.
  const std::vector<int> points = MarkerPointVertices(mesh);
  for (std::size_t n = 0; n < points.size(); ++n) {
    float p[3];
    FiniteTurned(qmVertex_GetPosition(qmMesh_GetVertexAt(mesh, points[n])), up, p, notes);
    const int node = AddNode(nodes, name + " " + std::to_string(n), Json());
    // The node's translation is the point's turned position, so the empty node sits where the
    // vertex does.
    nodes[static_cast<std::size_t>(node)].translation = {ShortestDouble(p[0]), ShortestDouble(p[1]),
                                                         ShortestDouble(p[2])};
    // The marker is reached by index after AddNode, because a reference taken before it could
    // dangle once the vector grows.
    nodes[static_cast<std::size_t>(markerNode)].children.push_back(node);
  }
}

}  // namespace

namespace {

// Under a node per group, the group's kept levels of number `only` (every
// level: SaveSettings::kAllLevels), their meshes under each; onto `roots`.
void AddGroups(const ModelStructure& tree, int only, bool lodExtension,
               const std::vector<int>& nodeOf, std::vector<Node>& nodes, ExportNotes& notes,
               std::vector<int>& roots) {
  for (const GroupNode& group : tree.groups) {
    // The group node is made on the group's first kept level, so a group with no level of number
    // `only` adds no node and no root.
    int groupNode = -1;
    std::vector<int> levelNodes;
    for (const LevelNode& level : group.levels) {
      if (only != SaveSettings::kAllLevels && level.number != only) continue;
      if (groupNode == -1)
        groupNode =
            AddNode(nodes, "group " + std::to_string(group.number), {{"group", group.number}});
      // A level with a level mesh reuses that mesh's node. Where there is no level mesh, or nodeOf
      // gives -1 for it, a new empty node stands for the level.
      int levelNode =
          level.levelMesh == -1 ? -1 : nodeOf[static_cast<std::size_t>(level.levelMesh)];
      if (levelNode == -1) {
        levelNode = AddNode(nodes, "detail level " + std::to_string(level.number),
                            {{"level", level.number}});
      } else {
        // A red cut with the host's name is not known: it is left out.
        Json extras = {{"level", level.number}};
        if (!level.redCut) extras["red"] = ShortestDouble(RedValue(level.red, notes));
        nodes[static_cast<std::size_t>(levelNode)].extras = std::move(extras);
      }
      // Each mesh of the level hangs under the level node by the index nodeOf gives.
      for (int mesh : level.meshes)
        nodes[static_cast<std::size_t>(levelNode)].children.push_back(
            nodeOf[static_cast<std::size_t>(mesh)]);
      nodes[static_cast<std::size_t>(groupNode)].children.push_back(levelNode);
      levelNodes.push_back(levelNode);
    }
    // Tools that switch levels find the coarser ones from the finest.
    if (lodExtension && levelNodes.size() > 1)
      nodes[static_cast<std::size_t>(levelNodes.front())].coarser.assign(levelNodes.begin() + 1,
                                                                         levelNodes.end());
    if (groupNode != -1) roots.push_back(groupNode);
  }
}

// The markers under one node, their points under each, and the meshes that
// follow no naming pattern; onto `roots`.
void AddMarkersAndOthers(qmModel* model, const ModelStructure& tree, const std::vector<int>& nodeOf,
                         UpAxis up, std::vector<Node>& nodes, ExportNotes& notes,
                         std::vector<int>& roots) {
  if (!tree.markers.empty()) {
    // One hardpoints node gathers the nodes of all the markers, and each marker's points become
    // that marker's children.
    const int hardpoints = AddNode(nodes, "hardpoints", Json());
    for (int mesh : tree.markers) {
      const int node = nodeOf[static_cast<std::size_t>(mesh)];
      nodes[static_cast<std::size_t>(hardpoints)].children.push_back(node);
      AddMarkerPoints(qmModel_GetMeshAt(model, mesh), node, up, nodes, notes);
    }
    roots.push_back(hardpoints);
  }
  // Meshes that follow no naming pattern are roots of their own.
  for (int mesh : tree.others) roots.push_back(nodeOf[static_cast<std::size_t>(mesh)]);
}

}  // namespace

std::vector<Scene> TreeScenes(qmModel* model, const ModelStructure& tree, const FileContent& file,
                              const std::vector<int>& nodeOf, const SaveSettings& settings,
                              std::vector<Node>& nodes, ExportNotes& notes) {
  std::vector<int> levels;
  // A scene per level number is made only when every level is kept and MSFT_lod is off. Groups
  // with levels 0, 1 and 0, 1, 2 collect 0, 1, 0, 1, 2, which sort and unique turn into scenes 0,
  // 1 and 2.
  if (file.level == SaveSettings::kAllLevels && !settings.lodExtension)
    for (const GroupNode& group : tree.groups)
      for (const LevelNode& level : group.levels) levels.push_back(level.number);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  // Otherwise a single scene takes file.level. When that is kAllLevels, AddGroups keeps every
  // level in the one scene.
  if (levels.empty()) levels.push_back(file.level);

  std::vector<Scene> scenes;
  for (const int level : levels) {
    Scene scene;
    if (levels.size() > 1) scene.name = "detail level " + std::to_string(level);
    scene.level = level;
    // Each scene adds its own group nodes, while the mesh nodes come from nodeOf, so one mesh node
    // can sit in the trees of several scenes.
    AddGroups(tree, level, settings.lodExtension, nodeOf, nodes, notes, scene.nodes);
    // The markers and the rest belong to the first file or scene.
    scene.markers = file.markers && scenes.empty();
    if (scene.markers)
      AddMarkersAndOthers(model, tree, nodeOf, settings.up, nodes, notes, scene.nodes);
    scenes.push_back(std::move(scene));
  }
  return scenes;
}

}  // namespace gltf
