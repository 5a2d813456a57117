// The notes of a `convert` batch: what a save left out or changed that the
// user may want to know but need not act on file by file. Each kind is said
// file by file only with -v, and once for the batch at its end, with how
// many files it concerns, a few names and its remedy:
//
//   qmhost: textures not found for 294 files (hull.tga, engine.tga, ...): --textures DIR ...
#ifndef QMHOST_BATCHNOTES_H
#define QMHOST_BATCHNOTES_H

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "Export.h"

enum class NoteKind : unsigned char {
  kTexturesNotFound,
  kTexturesUnreadable,
  kLevelsLeftOut,
  kValuesChanged,
  kCount
};

// What the end of a batch says of a kind, and the report's name for it.
struct NoteKindText {
  NoteKind kind;
  const char* id;      // in the report: "textures_not_found"
  const char* what;    // "textures not found for 3 files"
  bool namesTextures;  // the names shown are the textures', not the files'
  const char* remedy;
};
const NoteKindText& TextOf(NoteKind kind);

// One note of one file: its kind, its line for -v, and the textures it names.
struct FileNote {
  NoteKind kind;
  std::string text;
  std::vector<std::string> names;
};

// The notes of a save, in the order ExportNotes::Lines says them.
std::vector<FileNote> NotesOf(const ExportNotes& notes);

// The notes of the files of a batch, by kind.
class BatchNotes {
 public:
  void Add(const std::string& input, const std::vector<FileNote>& notes);
  // A line for each kind that a file had, in the order of the kinds.
  std::vector<std::string> Lines() const;

 private:
  static constexpr std::size_t kShownNames = 3;
  struct Tally {
    std::size_t files = 0;
    std::vector<std::string> names;  // the first kShownNames + 1 distinct ones
    std::set<std::string> seen;
  };
  std::array<Tally, static_cast<std::size_t>(NoteKind::kCount)> tallies_;
};

#endif  // QMHOST_BATCHNOTES_H
