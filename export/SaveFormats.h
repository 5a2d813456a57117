// The formats a model is saved in, in one table: each format's name, its
// extensions, a line of help, the settings it honours, its saver, the files
// a save writes and their writers. Command lines, help texts, usage messages
// and the fuzz target's list are made from the table, so a new format is its
// saver, its tests and an entry in SaveFormats.cpp.
//
//   const SaveFormat* format = FormatOfPath("ship.glb");
//   SaveSettings settings;                 // SaveSettings.h: axes, levels, textures
//   settings.source = "ship.msh";
//   ExportNotes notes;
//   if (FileError error = SaveModel(model, *format, settings, "ship.glb", notes)) ...
//   for (const std::string& line : notes.Lines()) ...
#ifndef QM_EXPORT_SAVEFORMATS_H
#define QM_EXPORT_SAVEFORMATS_H

#include <iosfwd>
#include <string>
#include <vector>

#include "Export.h"
#include "FileError.h"
#include "SafeSave.h"
#include "SaveSettings.h"
#include "qmModelLib.h"

// The settings a format honours, as bits of SaveFormat::options; the command
// line refuses a setting given for a format that does not honour it.
enum SaveOption : unsigned {
  kSaveFlat = 1u << 0,          // SaveSettings::flat
  kSaveUp = 1u << 1,            // SaveSettings::up
  kSaveLevel = 1u << 2,         // SaveSettings::level
  kSaveLevelFiles = 1u << 3,    // SaveSettings::levelFiles
  kSaveTextures = 1u << 4,      // SaveSettings::textures and textureFolders
  kSaveLodExtension = 1u << 5,  // SaveSettings::lodExtension
};

struct SaveFormat {
  const char* name;                     // for --to: "glb"
  std::vector<std::string> extensions;  // of the path saved to, without the dot, in lower case
  const char* title;                    // for the user: "glTF"
  const char* help;                     // one line
  unsigned options;                     // the SaveOption bits it honours
  // Saves safely (SafeSave.h) to `path` and the files beside it that the
  // format writes: a failed save changes no file and leaves no temporary.
  FileError (*save)(qmModel* model, const SaveSettings& settings, const std::string& path,
                    ExportNotes& notes);
  // Every file a save of `model` to `path` writes, `path` last: also the
  // level files and the images beside it that the model and the settings
  // ask for. Reads no texture.
  std::vector<std::string> (*paths)(qmModel* model, const SaveSettings& settings,
                                    const std::string& path);
  // The files every save to `path` writes, whatever the model and the
  // settings, `path` last: for claims made before a model is read.
  std::vector<std::string> (*fixedPaths)(const std::string& path);
  // The files of a save to `path`, each with the writer of its content, in
  // the order of paths(); the error when the save can't be made (a level no
  // group has, say). Whatever the writers put in streams is what the save
  // puts in the files.
  FileError (*files)(qmModel* model, const SaveSettings& settings, const std::string& path,
                     ExportNotes& notes, std::vector<FileToSave>& files);
};

// Every format, in the order the user sees them.
const std::vector<SaveFormat>& SaveFormats();

// The format of a name, in any letter case; null when none has it.
const SaveFormat* FormatNamed(const std::string& name);
// The format of a path's extension, in any letter case; null when none has it.
const SaveFormat* FormatOfPath(const std::string& path);

// "json, glb, gltf or obj": the formats' names for a sentence.
std::string FormatNameList();
// ".json, .glb, .gltf or .obj": their extensions for a sentence.
std::string FormatExtensionList();
// "glTF, OBJ": the formats that honour a SaveOption, for its help.
std::string FormatTitlesFor(unsigned option);

// A save planned once, from the model and the settings: every file it
// writes, in the order they are put in place (the file named last), each
// with the writer of its content; the images it keeps are read once, here.
// The caller checks Paths() against the files its run reads, then executes
// the plan (ExecuteSave, or a StagedSave of `files`). The writers add to the
// notes given to PlanSave, which must outlive the plan.
//
//   SavePlan plan;
//   if (FileError error = PlanSave(model, *format, settings, "ship.obj", notes, plan)) ...
//   if (!inputs.Replaced(plan.Paths()).empty()) ...
//   if (FileError error = ExecuteSave(plan)) ...
struct SavePlan {
  const SaveFormat* format = nullptr;
  std::string path;  // the file named
  std::vector<FileToSave> files;

  // The files the save puts in place over whatever is there: those to
  // claim and to check against the run's inputs. The shared images are not
  // among them: they never replace a file (FileToSave::shared).
  std::vector<std::string> Paths() const;
};

// Plans the save of `model` to `path` as `format`; an error when the save
// can't be made (a level no group has, a file of the save that is one of
// its textures) or memory ran out.
FileError PlanSave(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                   const std::string& path, ExportNotes& notes, SavePlan& plan);
// Saves the files of `plan` safely (SafeSave.h): a failed save changes no
// file and leaves no temporary.
FileError ExecuteSave(const SavePlan& plan);

// Saves as `format` does, and returns kNoMemory when memory ran out: the
// savers remove their temporaries as the exception passes.
FileError SaveModel(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                    const std::string& path, ExportNotes& notes);

// Writes a save of one file to `out` (standard output). Standard output has
// no folder for the images a .gltf keeps beside it: they are left out, and
// the notes say so. The error, of no path, for a save of more files than
// one (an .obj and its .mtl, level files), for content that could not be
// formed, for a stream that failed, and when memory ran out.
FileError WriteModel(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
                     std::ostream& out, ExportNotes& notes);

#endif  // QM_EXPORT_SAVEFORMATS_H
