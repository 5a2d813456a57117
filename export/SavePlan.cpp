/*
 * Planning steps shared by the glTF and OBJ savers. PlanFiles decides each file's content, finds
 * the textures the kept meshes use, refuses a save that would overwrite one of them, loads them
 * and fills the notes. PlannedPaths repeats only the content step to list paths. AddImageFiles
 * turns the loaded images into shared PNG files.
 */
#include "SavePlan.h"

#include <ostream>

FileError PlanFiles(qmModel* model, const SaveSettings& settings, const std::string& path,
                    const SavePathsOf& pathsOf, ContentPlan& plan, ExportNotes& notes) {
  plan.content = PlanContent(model, settings, path);
  if (plan.content.error) return plan.content.error;
  plan.textures =
      std::make_unique<SaveTextures>(model, settings, UsedMaterials(model, plan.content), path);
  // The check runs before Load, so no image is read for a save that would overwrite its own
  // source.
  const std::string replaced = plan.textures->Replaced(pathsOf(plan.content));
  if (!replaced.empty()) return FileError::ReplacesInput(path, replaced);
  plan.textures->Load();
  notes.levelsLeftOut = LevelsLeftOutText(plan.content.levelsLeftOut);
  notes.texturesLeftOut = plan.textures->MissingText();
  notes.texturesNotFound = plan.textures->NotFound();
  notes.texturesUnreadable = plan.textures->Unreadable();
  return FileError();
}

std::vector<std::string> PlannedPaths(qmModel* model, const SaveSettings& settings,
                                      const std::string& path, const SavePathsOf& pathsOf,
                                      std::vector<std::string> unplanned) {
  const SaveContent content = PlanContent(model, settings, path);
  if (content.error) return unplanned;
  return pathsOf(content);
}

void AddImageFiles(const std::shared_ptr<const ContentPlan>& plan, std::vector<FileToSave>& files) {
  const std::vector<TextureImage>& images = plan->textures->Images();
  const std::vector<std::string> beside = plan->textures->BesidePaths();
  for (const std::string& path : beside) {
    // Images of one name have the same bytes (Textures.h): the first of them.
    std::size_t n = 0;
    while (plan->textures->BesidePath(images[n]) != path) ++n;
    // The writer holds the shared plan, which keeps the PNG bytes alive until the file is written.
    // `n` indexes Images() as Load left it.
    FileToSave file{path, [plan, n](std::ostream& out) {
                      const std::vector<unsigned char>& png = plan->textures->Images()[n].png;
                      out.write(reinterpret_cast<const char*>(png.data()),
                                static_cast<std::streamsize>(png.size()));
                      return out.good();
                    }};
    file.shared = true;
    files.push_back(std::move(file));
  }
}
