/*
 * Builds FileError values for each kind of failure and turns them into text for the user. Each
 * named constructor passes through Make, which sets kind, action, path, code and detail. What code
 * and detail hold depends on the kind: an errno, a file mode, a level number or a file count, and
 * a format name, a list of levels or a ready-made sentence. Reason gives the cause alone, and
 * Sentence wraps it in the action that failed, then names the earlier files of a save that were
 * left changed.
 */
#include "FileError.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>

#include "PluginMessages.h"

// Sets five fields and leaves bytes and leftChanged as the FileError's own defaults; OverGlb alone
// sets bytes afterwards.
FileError FileError::Make(FileErrorKind kind, FileAction action, std::string path, int code,
                          std::string detail) {
  FileError error;
  error.kind = kind;
  error.action = action;
  error.path = std::move(path);
  error.code = code;
  error.detail = std::move(detail);
  return error;
}

FileError FileError::System(FileAction action, std::string path, int errnoValue) {
  return Make(FileErrorKind::kSystem, action, std::move(path), errnoValue, {});
}

FileError FileError::NotRegular(FileAction action, std::string path, unsigned mode) {
  // The mode is kept in code as an int; Reason casts it back to unsigned for FileKindName, which
  // keeps only the type bits.
  return Make(FileErrorKind::kNotRegular, action, std::move(path), static_cast<int>(mode), {});
}

FileError FileError::TooLarge(std::string path) {
  return Make(FileErrorKind::kTooLarge, FileAction::kRead, std::move(path), 0, {});
}

FileError FileError::NoMemory(std::string path, std::string format) {
  return Make(FileErrorKind::kNoMemory, FileAction::kSave, std::move(path), 0, std::move(format));
}

FileError FileError::NotFormed(std::string path, std::string format) {
  return Make(FileErrorKind::kNotFormed, FileAction::kSave, std::move(path), 0, std::move(format));
}

FileError FileError::Save(FileErrorKind kind, std::string path, std::string detail) {
  return Make(kind, FileAction::kSave, std::move(path), 0, std::move(detail));
}

// The missing level goes in code and the list of levels that do exist in detail, so Reason can
// recite both.
FileError FileError::NoLevel(std::string path, int level, std::string levels) {
  return Make(FileErrorKind::kNoLevel, FileAction::kSave, std::move(path), level,
              std::move(levels));
}

FileError FileError::OverGlb(std::string path, std::uint64_t needed) {
  FileError error = Make(FileErrorKind::kOverGlb, FileAction::kSave, std::move(path), 0, {});
  error.bytes = needed;
  return error;
}

// No single file is at fault, so the path is empty; the count is narrowed to int to fit in code.
FileError FileError::ManyFiles(std::size_t count, std::string format) {
  return Make(FileErrorKind::kManyFiles, FileAction::kSave, std::string(), static_cast<int>(count),
              std::move(format));
}

FileError FileError::Import(FileErrorKind kind, std::string path, int code) {
  return Make(kind, FileAction::kRead, std::move(path), code, {});
}

FileError FileError::ReplacesInput(std::string path, std::string how) {
  return Make(FileErrorKind::kReplacesInput, FileAction::kSave, std::move(path), 0, std::move(how));
}

FileError FileError::Claimed(std::string path) {
  return Make(FileErrorKind::kClaimed, FileAction::kSave, std::move(path), 0, {});
}

std::string FileError::Reason() const {
  switch (kind) {
    case FileErrorKind::kNone: return std::string();
    // code holds the errno that System was given.
    case FileErrorKind::kSystem: return std::strerror(code);
    case FileErrorKind::kNotRegular:
      return std::string("it is ") + FileKindName(static_cast<unsigned>(code)) +
             ", not a regular file";
    case FileErrorKind::kTooLarge: return "it is 2 GiB or more, more than the plug-in reads";
    case FileErrorKind::kNoMemory: return "not enough memory to write it as " + detail;
    case FileErrorKind::kNotFormed: return "its content could not be formed";
    case FileErrorKind::kReadOnly: return "it is read-only";
    case FileErrorKind::kSameFile: return "it is the same file as " + detail;
    case FileErrorKind::kTemporaryGone:
      return "its temporary file " + detail + " was replaced by another";
    case FileErrorKind::kNotStaged: return "nothing was written";
    case FileErrorKind::kNameTaken: return "another file of that name is there";
    case FileErrorKind::kNoLevel:
      return "no group has detail level " + std::to_string(code) + " (the levels are " + detail +
             ")";
    // bytes >> 20 rounds down to whole MiB: 5,000,000,000 bytes shows as 4768 MiB.
    case FileErrorKind::kOverGlb:
      return "the model needs " + std::to_string(bytes >> 20) +
             " MiB, more than the 4 GiB a .glb holds (a .gltf holds more)";
    case FileErrorKind::kManyFiles:
      return "a save as " + detail + " is " + std::to_string(code) +
             " files and can't go to standard output";
    case FileErrorKind::kStreamFailed: return "the model could not be written to standard output";
    case FileErrorKind::kReplacesInput: return detail;
    case FileErrorKind::kClaimed: return "it is already the output of an earlier file";
    case FileErrorKind::kPluginMessage:
      // The plug-in shows its one message for any file it could not open
      // or load; the file's own problem, when it has one, is told instead.
      return code == static_cast<int>(PluginMessage::CouldNotOpen)
                 ? "the plug-in could not load it (no memory for it, or it changed while it was "
                   "read)"
                 : "the plug-in stopped on its message";
    case FileErrorKind::kPathTooLong:
      return "the path is longer than the " + std::to_string(code) +
             " characters the plug-in's dialog takes";
    case FileErrorKind::kDialogRefused: return "the plug-in's dialog did not take the path";
    case FileErrorKind::kNotChosen: return "no file was chosen; nothing was imported";
    case FileErrorKind::kReadNothing: return "the plug-in read nothing from it";
    case FileErrorKind::kRunReturned: return "the plug-in's run returned " + std::to_string(code);
  }
  // Reached only by a kind outside the enumerators listed above; it gives empty text.
  return std::string();
}

// The first switch handles kinds whose wording does not depend on the action. kNotFormed with a
// path breaks out of it, as every other kind does through default, and is then worded by its
// action.
std::string FileError::Sentence() const {
  switch (kind) {
    case FileErrorKind::kNone: return std::string();
    case FileErrorKind::kNoMemory:
      return path.empty() ? "not enough memory to write the model as " + detail
                          : "not enough memory to save " + path + " as " + detail;
    case FileErrorKind::kNotFormed:
      if (path.empty()) return "the " + detail + " content could not be formed";
      break;
    case FileErrorKind::kNotStaged: return "cannot save: " + Reason();
    case FileErrorKind::kManyFiles:
    case FileErrorKind::kStreamFailed: return Reason();
    case FileErrorKind::kClaimed: return path + " is already the output of an earlier file";
    default: break;
  }
  // kRead gives the reason alone, with no path or verb in front.
  switch (action) {
    case FileAction::kRead: return Reason();
    case FileAction::kMakeFolder: return "cannot make the folder: " + Reason();
    case FileAction::kMakeTemporary:
      return "cannot make a temporary file in " + path + ": " + Reason();
    case FileAction::kKeepInput: return "cannot keep it in a temporary file: " + Reason();
    case FileAction::kList: return "cannot list the folder: " + Reason();
    case FileAction::kSave: break;
  }
  // Only kSave gets here, with the path in front, e.g. "cannot save a.gltf: it is read-only".
  std::string sentence = "cannot save " + path + ": " + Reason();
  // The earlier files of a save that could not be put back as they were.
  for (const FileLeftChanged& left : leftChanged) {
    // A file the save created names only the failed removal and goes on to the next. A file it
    // replaced names the replacement, plus, when keptAs is set, where the old content is, e.g. ";
    // b.png was already replaced by the new file, its old content is kept as b.png.old".
    if (left.created) {
      sentence += "; " + left.path + " was already written and could not be removed";
      continue;
    }
    sentence += "; " + left.path + " was already replaced by the new file";
    if (!left.keptAs.empty()) sentence += ", its old content is kept as " + left.keptAs;
  }
  return sentence;
}

const char* FileKindName(unsigned mode) {
  // Masking with S_IFMT drops the permission bits, so 0100644 gives "a regular file". A type not
  // listed below gives "no regular file".
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
  }
  return "no regular file";
}
