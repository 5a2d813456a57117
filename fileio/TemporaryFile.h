// A file of the process's own (standard input kept for a reader that wants a
// path, say), named and guarded as a save's temporaries are: ".qmhost-" and
// eight random characters in its folder, readable by the user alone, and
// removed when the object goes, on every error path, and by the signals that
// remove a save's temporaries (SafeSave.h).
//
//   TemporaryFile kept("/tmp");
//   if (kept.Descriptor() < 0) return kept.Error();
//   ::write(kept.Descriptor(), ...);
//   Open(kept.Path());
#ifndef QM_FILEIO_TEMPORARYFILE_H
#define QM_FILEIO_TEMPORARYFILE_H

#include <string>

#include "FileError.h"

class TemporaryFile {
 public:
  // Creates the file empty in `folder`, open for writing; on failure
  // Descriptor() is negative and Error() says why.
  explicit TemporaryFile(const std::string& folder);
  ~TemporaryFile();  // closes and removes it
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  const FileError& Error() const { return error_; }

 private:
  int folder_ = -1;
  int fd_ = -1;
  void* slot_ = nullptr;
  std::string name_;
  std::string path_;
  FileError error_;
};

#endif  // QM_FILEIO_TEMPORARYFILE_H
