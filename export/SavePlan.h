// What a glTF or OBJ save starts from: what each of its files holds
// (SaveContent.h) and the images it reads (Textures.h), checked against the
// files it writes and loaded.
//
//   auto plan = std::make_shared<ContentPlan>();
//   if (FileError error = PlanFiles(model, settings, "out/ship.obj", ObjPaths, *plan, notes))
//     return error;
//   for (const FileContent& file : plan->content.files) ...
//   AddImageFiles(plan, files);    // the PNGs beside a .gltf or .obj
#ifndef QM_EXPORT_SAVEPLAN_H
#define QM_EXPORT_SAVEPLAN_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Export.h"
#include "SafeSave.h"
#include "SaveContent.h"
#include "SaveSettings.h"
#include "Textures.h"
#include "qmModelLib.h"

struct ContentPlan {
  SaveContent content;
  std::unique_ptr<SaveTextures> textures;
};

// The files a save of `content` writes as its own, the file saved to last.
// The images beside a .gltf or .obj are not among them: named by their bytes,
// they are shared by every save into the folder that has the same image, and
// never replace a file (FileToSave::shared).
using SavePathsOf = std::function<std::vector<std::string>(const SaveContent&)>;

// Plans the save of `model` to `path`: what each file holds, and the images,
// found and loaded. The notes of the levels and textures left out go to
// `notes`. The error (of a save to `path`) when no group has the level
// asked for, or when a file the save writes (`pathsOf`) is one it reads an
// image from.
FileError PlanFiles(qmModel* model, const SaveSettings& settings, const std::string& path,
                    const SavePathsOf& pathsOf, ContentPlan& plan, ExportNotes& notes);

// The files a save to `path` writes as its own, found as PlanFiles finds
// them; `unplanned` when no group has the level asked for.
std::vector<std::string> PlannedPaths(qmModel* model, const SaveSettings& settings,
                                      const std::string& path, const SavePathsOf& pathsOf,
                                      std::vector<std::string> unplanned);

// Adds to `files` the PNG of each image of `plan`, at its path beside the
// save, shared with the other saves into that folder.
void AddImageFiles(const std::shared_ptr<const ContentPlan>& plan, std::vector<FileToSave>& files);

#endif  // QM_EXPORT_SAVEPLAN_H
