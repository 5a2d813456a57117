// How a saver maps the host model onto a format that other programs read. The
// defaults give what a person opening the file should see: +Y up, detail
// level 0 of every group, the markers, and the textures found beside the
// .msh file. The host model and the JSON save never depend on these.
#ifndef QM_EXPORT_SAVESETTINGS_H
#define QM_EXPORT_SAVESETTINGS_H

#include <memory>
#include <string>
#include <vector>

#include "FolderListings.h"

// The host's files are +Z up. glTF defines +Y as up and OBJ readers assume
// it: with Y, positions, normals and marker points are turned right-handed,
// (x, y, z) -> (x, z, -y), a swap and a negation that change no bit of any
// value. Z keeps the host's axes, for tools set up for +Z up.
enum class UpAxis { Y, Z };

struct SaveSettings {
  // glTF: the kept meshes as a plain list of nodes in model order, rather
  // than the tree of groups, detail levels and markers.
  bool flat = false;

  UpAxis up = UpAxis::Y;

  // The detail level kept of each group; kAllLevels keeps every level in one
  // file (glTF: a scene per level, level 0's the default). Levels left out are
  // named in the save's notes. Markers and meshes outside any level are kept
  // whatever the level.
  static constexpr int kAllLevels = -1;
  int level = 0;
  // glTF with every level in one file: one scene, each group's level 0 node
  // naming the coarser levels in MSFT_lod, rather than a scene per level.
  // Not the default: assimp 5.2 aborts on a node that carries an extension.
  bool lodExtension = false;
  // Every level, each to a file of its own: level 0 (with the markers) at
  // the path saved to, level N beside it as NAME.lodN.EXT. `level` is then
  // not used.
  bool levelFiles = false;

  // A material named after a texture file (its name without "@boo") gets
  // the image, looked up by name in any letter case beside `source` and in
  // each of `textureFolders`, in that order. A symbolic link found so is
  // followed only to a file inside the folder it was found in.
  bool textures = true;
  std::vector<std::string> textureFolders;
  // The .msh file the model was imported from; empty when there is none.
  std::string source;

  // The user named the path saved to (import -o) and may aim it through a
  // symbolic link, which is then written through, as is one at its .mtl. A
  // name the program forms (convert's outputs, the level files, the images
  // beside a .gltf or .obj, named by the model) replaces a link in its place
  // and never writes outside its folder.
  bool pathNamed = false;

  // Where the saves of a run find the names in those folders, each listed
  // once for all of them; null: each save lists them for itself.
  std::shared_ptr<FolderListings> folderListings;
};

#endif  // QM_EXPORT_SAVESETTINGS_H
