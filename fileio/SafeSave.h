// Saving files so that a failed save changes nothing: each file is written in
// full to a temporary file beside its target (straight from its writer, with
// no copy in memory), flushed to disk, and renamed into place only when every
// file of the save has been written.
//
// What a caller may rely on:
// - A target the caller marks to follow links (one the user named, as
//   `import -o` has it) that is a symbolic link is written through: the chain
//   of links is followed and the file at its end is replaced, beside which
//   the temporary is made (as cp does); the links stay as they were. A link
//   in a sticky folder anyone may write to (/tmp) is followed only when it
//   belongs to the user or to the folder's owner, as the kernel's
//   protected_symlinks has it: nobody else's link aims a save at the user's
//   files.
// - Any other target (a name the program formed, perhaps from a stranger's
//   file) never leaves its folder: a link in its place is replaced by the
//   file, as a file there would be, and what it pointed at is not touched.
//   Replacing rather than refusing needs no look before the rename that a
//   link made in between could get past.
// - A regular file the user may not write (0444, another user's) is refused
//   as "it is read-only", as cp refuses it; root may write any, as cp does.
// - An existing target keeps its permission bits, and its owner and group
//   where the system lets the user give them (root may; a user may give a
//   group of the user's); a new one gets the permissions of any new file of
//   the user (0666 less the umask).
// - Temporary files are named ".qmhost-" and eight random characters in the
//   target's folder, whatever the length of the target's own name. They never
//   outlive the process: every error path removes them, an exception from a
//   writer (std::bad_alloc) passes on after removing them, and SIGHUP, SIGINT,
//   SIGTERM, SIGQUIT and SIGPIPE remove those still there before the process
//   ends by the signal's default action (the handler is set at the first
//   save, for each of these signals that is not ignored and has no handler
//   yet). Saves may run in threads side by side: a signal never meets any of
//   them half renamed.
// - A save holds a descriptor per folder it writes to, not per file: each
//   temporary is closed once written and opened again to be flushed. Any
//   number of files may be in flight at once.
// - Should a rename fail when earlier files of the save are already in place,
//   those are put back as they were (an old file is kept reachable by a hard
//   link made just before its rename; none for the last file, and none where
//   the save could not remove that link again: another user's file in a
//   sticky folder). When one can't be put back, the error says which file
//   was replaced, and where its old content is kept.
// - A target that exists but is no regular file (a FIFO, a device, a socket)
//   is refused; a folder makes the rename fail.
#ifndef QM_FILEIO_SAFESAVE_H
#define QM_FILEIO_SAFESAVE_H

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "FileError.h"

// One file of a save: where it goes, and the writer of its content. A writer
// returns false when it could not produce the content.
struct FileToSave {
  std::string path;
  std::function<bool(std::ostream&)> write;
  // Whether a symbolic link at `path` is written through (a target the user
  // named) or replaced by the file (a name the program formed).
  bool followLinks = false;
  // A file many saves share, named by its content (an image beside models):
  // one already at `path` with the same bytes is kept as it is, one with
  // other bytes (or no regular file) fails the save, and where there is none
  // it is put in place without replacing one that came meanwhile. It is
  // never taken back: a save that failed later leaves it for the others.
  bool shared = false;
};

// Saves all files, renaming them into place in the order given. On failure
// returns the error, naming the file and the reason: the system's errno for
// a failed write ("cannot save out/a.glb: No space left on device"),
// kNotFormed when a writer returned false on a stream that took all it was
// given, kReadOnly, kSameFile, ...
FileError SaveFiles(const std::vector<FileToSave>& files);

// One file the user named: a link at `path` is written through.
FileError SaveFile(const std::string& path, const std::function<bool(std::ostream&)>& write);

// A save in two steps, as SaveFiles makes it, for a program that forms its
// next save while the disk takes this one: Write writes every file to its
// temporary, Place flushes them to the disk and renames them into place.
// What a StagedSave leaves without a Place that succeeded, it removes.
//
//   StagedSave save;
//   if (FileError error = save.Write(files)) ...  // the writers have run
//   ...                                           // (in another thread, say)
//   if (FileError error = save.Place()) ...
class StagedSave {
 public:
  StagedSave();
  ~StagedSave();
  StagedSave(const StagedSave&) = delete;
  StagedSave& operator=(const StagedSave&) = delete;

  // The error as SaveFiles returns it; nothing is left then.
  FileError Write(const std::vector<FileToSave>& files);
  // Once, after a Write that succeeded; the error as SaveFiles returns it.
  FileError Place();
  // Places several saves as Place does each, their files flushed to the
  // disk together before any is renamed: a batch waits for the disk about
  // once, not once a file. errors[n] is what Place would have returned for
  // saves[n], no error when it is in place; each save is in place or not on
  // its own.
  static void PlaceTogether(const std::vector<StagedSave*>& saves, std::vector<FileError>& errors);

 private:
  struct Files;
  std::unique_ptr<Files> files_;
};

// Sets up what every save of the process shares (the signal handlers, the
// permissions of new files, read from the umask). The first save does it;
// a program whose saves run in threads side by side calls it before they
// start, as reading the umask sets it for a moment.
void PrepareSaves();

#endif  // QM_FILEIO_SAFESAVE_H
