#include "SaveFormats.h"

#include <algorithm>
#include <new>
#include <ostream>

#include "FormatTable.h"
#include "ModelJson.h"
#include "SaveContent.h"

namespace {

std::vector<std::string> JsonPaths(qmModel*, const SaveSettings&, const std::string& path) {
  return {path};
}

std::vector<std::string> OnlyPath(const std::string& path) { return {path}; }

bool JsonFiles(qmModel* model, const SaveSettings& settings, const std::string& path, ExportNotes&,
               std::vector<FileToSave>& files, std::string&) {
  files = {{path,
            [model](std::ostream& out) {
              WriteModelJson(model, out);
              return true;
            },
            settings.pathNamed}};
  return true;
}

bool SaveJson(qmModel* model, const SaveSettings& settings, const std::string& path,
              ExportNotes& notes, std::string& error) {
  std::vector<FileToSave> files;
  return JsonFiles(model, settings, path, notes, files, error) && SaveFiles(files, error);
}

template <GltfForm form>
std::vector<std::string> GltfPaths(qmModel* model, const SaveSettings& settings,
                                   const std::string& path) {
  return GltfSavePaths(model, settings, form, path);
}

template <GltfForm form>
bool GltfFormFiles(qmModel* model, const SaveSettings& settings, const std::string& path,
                   ExportNotes& notes, std::vector<FileToSave>& files, std::string& error) {
  return GltfFiles(model, settings, form, path, notes, files, error);
}

std::vector<std::string> ObjPaths(qmModel* model, const SaveSettings& settings,
                                  const std::string& path) {
  return ObjSavePaths(model, settings, path);
}

std::vector<std::string> ObjFixedPaths(const std::string& path) {
  return {WithoutExtension(path) + ".mtl", path};
}

// The settings every saver of glTF and OBJ honours.
constexpr unsigned kModelMapping = kSaveUp | kSaveLevel | kSaveLevelFiles | kSaveTextures;

}  // namespace

const std::vector<SaveFormat>& SaveFormats() {
  static const std::vector<SaveFormat> formats = {
      {"json",
       {"json"},
       "JSON",
       "the qmhost model: every value of the host's model, exactly",
       0,
       SaveJson,
       JsonPaths,
       OnlyPath,
       JsonFiles},
      {"glb",
       {"glb"},
       "glTF",
       "binary glTF 2.0, its textures inside",
       kSaveFlat | kSaveLodExtension | kModelMapping,
       SaveGlb,
       GltfPaths<GltfForm::Binary>,
       OnlyPath,
       GltfFormFiles<GltfForm::Binary>},
      {"gltf",
       {"gltf"},
       "glTF",
       "glTF 2.0 with its buffer embedded, its textures as PNG files beside it",
       kSaveFlat | kSaveLodExtension | kModelMapping,
       SaveGltf,
       GltfPaths<GltfForm::Embedded>,
       OnlyPath,
       GltfFormFiles<GltfForm::Embedded>},
      {"obj",
       {"obj"},
       "OBJ",
       "Wavefront OBJ, with its materials in an .mtl and its textures as PNG files beside it",
       kModelMapping,
       SaveObj,
       ObjPaths,
       ObjFixedPaths,
       ObjFiles},
  };
  return formats;
}

const SaveFormat* FormatNamed(const std::string& name) {
  return FormatNamedIn(SaveFormats(), name);
}

const SaveFormat* FormatOfPath(const std::string& path) {
  return FormatOfPathIn(SaveFormats(), path);
}

std::string FormatNameList() { return ListedWithOr(FormatNamesIn(SaveFormats())); }

std::string FormatExtensionList() { return ExtensionListIn(SaveFormats()); }

std::string FormatTitlesFor(unsigned option) {
  // glb and gltf are both glTF: each title once, in table order.
  std::vector<std::string> titles;
  for (const SaveFormat& format : SaveFormats())
    if ((format.options & option) != 0 &&
        std::find(titles.begin(), titles.end(), format.title) == titles.end())
      titles.emplace_back(format.title);
  std::string text;
  for (const std::string& title : titles) text += (text.empty() ? "" : ", ") + title;
  return text;
}

std::vector<std::string> SavePlan::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const FileToSave& file : files)
    if (!file.shared) paths.push_back(file.path);
  return paths;
}

FileError PlanSave(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                   const std::string& path, ExportNotes& notes, SavePlan& plan) {
  plan.format = &format;
  plan.path = path;
  try {
    std::string error;
    if (!format.files(model, settings, path, notes, plan.files, error))
      return FileError::Described(FileAction::kSave, path, error);
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(path, format.title);
  }
  return FileError();
}

FileError ExecuteSave(const SavePlan& plan) {
  try {
    std::string error;
    if (!SaveFiles(plan.files, error))
      return FileError::Described(FileAction::kSave, plan.path, error);
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(plan.path, plan.format->title);
  }
  return FileError();
}

bool SaveModel(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
               const std::string& path, ExportNotes& notes, std::string& error) {
  try {
    return format.save(model, settings, path, notes, error);
  } catch (const std::bad_alloc&) {
    error = FileError::NoMemory(path, format.title).Sentence();
    return false;
  }
}

bool WriteModel(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                std::ostream& out, ExportNotes& notes, std::string& error) {
  try {
    SaveSettings one = settings;
    const std::size_t count = format.paths(model, one, "-").size();
    if (count != 1) {
      error = std::string("a save as ") + format.title + " is " + std::to_string(count) +
              " files and can't go to standard output";
      return false;
    }
    std::vector<FileToSave> files;
    if (!format.files(model, one, "-", notes, files, error)) return false;
    // The images a .gltf would share beside it have nowhere to go.
    if (files.size() > 1) {
      one.textures = false;
      files.clear();
      if (!format.files(model, one, "-", notes, files, error)) return false;
      notes.texturesLeftOut = std::string("textures left out: a .") + format.extensions.front() +
                              " on standard output has no folder for its images (a .glb holds "
                              "them)";
    }
    if (files.back().write(out)) return true;
    error = out.good() ? std::string("the ") + format.title + " content could not be formed"
                       : std::string("the model could not be written to standard output");
  } catch (const std::bad_alloc&) {
    error = FileError::NoMemory(std::string(), format.title).Sentence();
  }
  return false;
}
