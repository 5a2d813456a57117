/*
 * Turns the save settings into a plan of files: which host meshes each file keeps, which detail
 * levels were left out, and the error when the asked level is in no group. PlanContent describes
 * the model's structure once, then marks the meshes of each file through KeptMeshes. UsedMaterials
 * reads those marks back to find the materials the kept meshes use. The path helpers split a path
 * at its last '/' and '.', so level files and other companion files can be named from the path
 * saved to.
 */
#include "SaveContent.h"

#include <algorithm>
#include <set>

#include "qmModelRead.h"

namespace {

// The meshes of the levels numbered `level` (or of every level), and with
// `markers` those that belong to no level.
std::vector<bool> KeptMeshes(const ModelStructure& tree, int meshCount, int level, bool markers) {
  // Indexed by host mesh. A mesh stays false unless a matching level node names it, or, with
  // `markers`, the marker or unowned lists do.
  std::vector<bool> kept(static_cast<size_t>(meshCount), false);
  for (const GroupNode& group : tree.groups) {
    for (const LevelNode& node : group.levels) {
      // kAllLevels (-1) matches every node; otherwise only nodes numbered `level` add their level
      // mesh (when it is not negative) and their meshes.
      if (level != SaveSettings::kAllLevels && node.number != level) continue;
      if (node.levelMesh >= 0) kept[static_cast<size_t>(node.levelMesh)] = true;
      for (int mesh : node.meshes) kept[static_cast<size_t>(mesh)] = true;
    }
  }
  if (markers) {
    for (int mesh : tree.markers) kept[static_cast<size_t>(mesh)] = true;
    for (int mesh : tree.others) kept[static_cast<size_t>(mesh)] = true;
  }
  return kept;
}

}  // namespace

std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // With no dot, or with the last dot inside a folder name ("out.d/ship"), the whole path is its
  // own stem.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  // A hidden file's leading dot starts its name, not an extension.
  if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return path;
  return path.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return LowerCase(path.substr(dot + 1));
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LevelFilePath(const std::string& path, int level) {
  const std::string stem = WithoutExtension(path);
  // The stem's length marks where the extension starts, dot included. With level 2, "out/ship.glb"
  // becomes "out/ship" + ".lod2" + ".glb", and "out/ship" becomes "out/ship.lod2".
  return stem + ".lod" + std::to_string(level) + path.substr(stem.size());
}

const char kKeepingLevelsText[] =
    "--level all keeps every level in one file, --level-files writes each level to a file of "
    "its own";

std::string LevelsLeftOutText(const std::vector<int>& levels) {
  if (levels.empty()) return std::string();
  return (levels.size() == 1 ? "detail level " : "detail levels ") + ListText(levels) +
         (levels.size() == 1 ? " was" : " were") + " left out: " + kKeepingLevelsText;
}

FileError MissingLevel(const ModelStructure& tree, int level, const std::string& path) {
  std::set<int> levels;
  for (const GroupNode& group : tree.groups)
    for (const LevelNode& node : group.levels) levels.insert(node.number);
  // A model without groups has no levels to miss, so any level passes.
  if (level == SaveSettings::kAllLevels || levels.empty() || levels.count(level) != 0)
    return FileError();
  // The levels are listed from the set, so they come in ascending order, each once: "0 and 1".
  return FileError::NoLevel(path, level, ListText(std::vector<int>(levels.begin(), levels.end())));
}

SaveContent PlanContent(qmModel* model, const SaveSettings& settings, const std::string& path) {
  SaveContent content;
  content.tree = DescribeStructure(model);
  const int meshCount = qmModel_GetMeshCount(model);
  std::set<int> levels;
  for (const GroupNode& group : content.tree.groups)
    for (const LevelNode& node : group.levels) levels.insert(node.number);

  if (settings.levelFiles) {
    // Level 0 at the path saved to, with the markers, even where no group
    // has a level 0: the markers and the rest still go there.
    content.files.push_back({path, 0, true, KeptMeshes(content.tree, meshCount, 0, true)});
    // Each other level found in any group gets its own file without markers, in ascending order
    // from the set.
    for (int level : levels)
      if (level != 0)
        content.files.push_back({LevelFilePath(path, level), level, false,
                                 KeptMeshes(content.tree, meshCount, level, false)});
    return content;
  }
  const int level = settings.level;
  content.error = MissingLevel(content.tree, level, path);
  // When the level is in no group, the plan carries the error and no files.
  if (content.error) return content;
  content.files.push_back({path, level, true, KeptMeshes(content.tree, meshCount, level, true)});
  // The levels left out are the structure's other levels, ascending; kAllLevels leaves none out.
  if (level != SaveSettings::kAllLevels)
    for (int number : levels)
      if (number != level) content.levelsLeftOut.push_back(number);
  return content;
}

std::vector<bool> UsedMaterials(qmModel* model, const SaveContent& content) {
  std::vector<bool> used(static_cast<size_t>(qmModel_GetMaterialCount(model)), false);
  for (const FileContent& file : content.files) {
    for (size_t m = 0; m < file.kept.size(); ++m) {
      if (!file.kept[m]) continue;
      const int material = qmMesh_GetMaterialIndex(qmModel_GetMeshAt(model, static_cast<int>(m)));
      // A negative material index, or one past the material count, marks nothing.
      if (material >= 0 && static_cast<size_t>(material) < used.size())
        used[static_cast<size_t>(material)] = true;
    }
  }
  return used;
}
