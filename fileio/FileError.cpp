#include "FileError.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

FileError FileError::System(FileAction action, std::string path, int errnoValue) {
  return {FileErrorKind::kSystem, action, std::move(path), errnoValue, {}};
}

FileError FileError::NotRegular(FileAction action, std::string path, unsigned mode) {
  return {FileErrorKind::kNotRegular, action, std::move(path), static_cast<int>(mode), {}};
}

FileError FileError::TooLarge(std::string path) {
  return {FileErrorKind::kTooLarge, FileAction::kRead, std::move(path), 0, {}};
}

FileError FileError::NoMemory(std::string path, std::string format) {
  return {FileErrorKind::kNoMemory, FileAction::kSave, std::move(path), 0, std::move(format)};
}

FileError FileError::NotFormed(std::string path) {
  return {FileErrorKind::kNotFormed, FileAction::kSave, std::move(path), 0, {}};
}

FileError FileError::PluginMessage(std::string path, int id, std::string text) {
  return {FileErrorKind::kPluginMessage, FileAction::kRead, std::move(path), id, std::move(text)};
}

FileError FileError::Described(FileAction action, std::string path, std::string sentence) {
  return {FileErrorKind::kDescribed, action, std::move(path), 0, std::move(sentence)};
}

FileError FileError::ReplacesInput(std::string path, std::string how) {
  return {FileErrorKind::kReplacesInput, FileAction::kSave, std::move(path), 0, std::move(how)};
}

FileError FileError::Claimed(std::string path) {
  return {FileErrorKind::kClaimed, FileAction::kSave, std::move(path), 0, {}};
}

std::string FileError::Reason() const {
  switch (kind) {
    case FileErrorKind::kNone: return std::string();
    case FileErrorKind::kSystem: return std::strerror(code);
    case FileErrorKind::kNotRegular:
      return std::string("it is ") + FileKindName(static_cast<unsigned>(code)) +
             ", not a regular file";
    case FileErrorKind::kTooLarge: return "it is 2 GiB or more, more than the plug-in reads";
    case FileErrorKind::kNoMemory: return "not enough memory to write it as " + detail;
    case FileErrorKind::kNotFormed: return "its content could not be formed";
    case FileErrorKind::kPluginMessage:
    case FileErrorKind::kDescribed:
    case FileErrorKind::kReplacesInput: return detail;
    case FileErrorKind::kClaimed: return "it is already the output of an earlier file";
  }
  return std::string();
}

std::string FileError::Sentence() const {
  if (kind == FileErrorKind::kNone) return std::string();
  if (kind == FileErrorKind::kNoMemory)
    return path.empty() ? "not enough memory to write the model as " + detail
                        : "not enough memory to save " + path + " as " + detail;
  if (kind == FileErrorKind::kDescribed || kind == FileErrorKind::kPluginMessage) return detail;
  if (kind == FileErrorKind::kClaimed) return path + " is already the output of an earlier file";
  if (action == FileAction::kSave) return "cannot save " + path + ": " + Reason();
  if (action == FileAction::kMakeFolder) return "cannot make the folder: " + Reason();
  return Reason();
}

const char* FileKindName(unsigned mode) {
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
