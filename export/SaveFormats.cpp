/*
 * Holds the table of save formats and the entry points that drive it. Each entry pairs a saver
 * with functions that list its paths and build its files. The JSON entry is wired through local
 * adapters, the glTF entries through templates that fix the form, and OBJ directly. PlanSave fills
 * a SavePlan through the format's files function and ExecuteSave writes it. SaveModel calls the
 * format's own saver, and WriteModel builds one file for a stream. Each of these turns
 * std::bad_alloc into a NoMemory error naming the format's title.
 */
#include "SaveFormats.h"

#include <algorithm>
#include <new>
#include <ostream>

#include "FormatTable.h"
#include "ModelJson.h"
#include "SaveContent.h"

namespace {

// JSON writes exactly one file whatever the model and settings, so the model and settings go
// unused.
std::vector<std::string> JsonPaths(qmModel*, const SaveSettings&, const std::string& path) {
  return {path};
}

std::vector<std::string> OnlyPath(const std::string& path) { return {path}; }

FileError JsonFiles(qmModel* model, const SaveSettings& settings, const std::string& path,
                    ExportNotes&, std::vector<FileToSave>& files) {
  // The writer holds the model pointer, so the model must stay alive until the files are written.
  // It returns true whatever the stream's state.
  files = {{path,
            [model](std::ostream& out) {
              WriteModelJson(model, out);
              return true;
            },
            settings.pathNamed}};
  return FileError();
}

FileError SaveJson(qmModel* model, const SaveSettings& settings, const std::string& path,
                   ExportNotes& notes) {
  std::vector<FileToSave> files;
  if (FileError error = JsonFiles(model, settings, path, notes, files)) return error;
  return SaveFiles(files);
}

// Instantiated once per GltfForm, so the table can hold plain function pointers with the form
// already fixed.
template <GltfForm form>
std::vector<std::string> GltfPaths(qmModel* model, const SaveSettings& settings,
                                   const std::string& path) {
  return GltfSavePaths(model, settings, form, path);
}

template <GltfForm form>
FileError GltfFormFiles(qmModel* model, const SaveSettings& settings, const std::string& path,
                        ExportNotes& notes, std::vector<FileToSave>& files) {
  return GltfFiles(model, settings, form, path, notes, files);
}

std::vector<std::string> ObjPaths(qmModel* model, const SaveSettings& settings,
                                  const std::string& path) {
  return ObjSavePaths(model, settings, path);
}

// A save to "out/ship.obj" always writes "out/ship.mtl" as well, with the path named last.
std::vector<std::string> ObjFixedPaths(const std::string& path) {
  return {WithoutExtension(path) + ".mtl", path};
}

// The settings every saver of glTF and OBJ honours.
constexpr unsigned kModelMapping = kSaveUp | kSaveLevel | kSaveLevelFiles | kSaveTextures;

}  // namespace

const std::vector<SaveFormat>& SaveFormats() {
  // A function-local static builds the table once on first use and keeps it until exit, so the
  // SaveFormat pointers handed out by the look-ups stay valid.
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
  // Walks in table order and skips titles already taken. For kSaveFlat, glb and gltf both give
  // "glTF", which yields "glTF" once. For kSaveUp, the result is "glTF, OBJ".
  for (const SaveFormat& format : SaveFormats())
    if ((format.options & option) != 0 &&
        std::find(titles.begin(), titles.end(), format.title) == titles.end())
      titles.emplace_back(format.title);
  return JoinedList(titles, ", ");
}

std::vector<std::string> SavePlan::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  // Shared images are skipped: they never replace a file, so there is nothing to claim or check
  // for them.
  for (const FileToSave& file : files)
    if (!file.shared) paths.push_back(file.path);
  return paths;
}

FileError PlanSave(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                   const std::string& path, ExportNotes& notes, SavePlan& plan) {
  // Set before planning, so that ExecuteSave can name the path and title in a NoMemory error.
  plan.format = &format;
  plan.path = path;
  try {
    return format.files(model, settings, path, notes, plan.files);
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(path, format.title);
  }
}

FileError ExecuteSave(const SavePlan& plan) {
  try {
    return SaveFiles(plan.files);
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(plan.path, plan.format->title);
  }
}

FileError SaveModel(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                    const std::string& path, ExportNotes& notes) {
  try {
    return format.save(model, settings, path, notes);
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(path, format.title);
  }
}

FileError WriteModel(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                     std::ostream& out, ExportNotes& notes) {
  try {
    // A copy, so that textures can be switched off below without touching the caller's settings.
    SaveSettings one = settings;
    // "-" names standard output. A save that would write more than one path, such as an OBJ with
    // its .mtl or level files, is refused before any file is built.
    const std::size_t count = format.paths(model, one, "-").size();
    if (count != 1) return FileError::ManyFiles(count, format.title);
    std::vector<FileToSave> files;
    if (FileError error = format.files(model, one, "-", notes, files)) return error;
    // The images a .gltf would share beside it have nowhere to go.
    if (files.size() > 1) {
      one.textures = false;
      files.clear();
      if (FileError error = format.files(model, one, "-", notes, files)) return error;
      notes.texturesLeftOut = std::string("textures left out: a .") + format.extensions.front() +
                              " on standard output has no folder for its images (a .glb holds "
                              "them)";
    }
    // The file named comes last, so back() is the model file. When its writer fails, the result is
    // NotFormed if the stream is still good, and a stream failure if not.
    if (files.back().write(out)) return FileError();
    return out.good() ? FileError::NotFormed(std::string(), format.title)
                      : FileError::Save(FileErrorKind::kStreamFailed, std::string());
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(std::string(), format.title);
  }
}
