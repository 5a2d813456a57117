#include "SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <ostream>

#include "FileError.h"
#include "FileOutput.h"
#include "Temporaries.h"

namespace {

using fileio::SignalsHeld;
using fileio::Slot;
using fileio::TemporaryName;

constexpr std::size_t kWriteBuffer = 1 << 20;
// The disk starts on a file while the rest is formed, 8 MiB at a time, so
// the fsync at the end waits for less of it.
constexpr std::size_t kWriteback = 8 << 20;
constexpr int kMaxLinks = 40;  // links followed before giving up, as the kernel does

// mkstemp makes files only their owner may read; a new file gets the
// permissions any new file of the user gets.
// The mask is read once: reading it sets it, and a file or folder made by
// another thread in between would get no mask at all.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the link at `path` (its status `link`) may be followed, by the rule
// the kernel applies with fs.protected_symlinks: in a sticky folder that
// anyone may write to (/tmp), only a link of the follower or of the folder's
// owner. Otherwise anyone could aim a save at any file of the user.
bool MayFollow(const std::string& path, const struct stat& link) {
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Follows the chain of symbolic links that starts at `path` to the file it
// ends at (which need not exist yet); returns 0 or an errno.
int ResolveLinks(std::string& path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return 0;
    if (!MayFollow(path, s)) return EACCES;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return errno;
    if (length == 0) return ENOENT;
    if (static_cast<size_t>(length) == sizeof target) return ENAMETOOLONG;
    const std::string link(target, static_cast<size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return ELOOP;
}

// A folder of a save, open for the *at calls. The files of a save share the
// descriptor of their folder, so a save holds one per folder, however many
// files it writes.
struct Folder {
  std::string path;
  int fd = -1;
};

// One file of a save on its way into place.
struct Target {
  std::string path;  // as the caller named it
  bool followLinks = false;
  bool shared = false;
  std::string folderPath;  // the folder of the file it replaces, links followed if asked
  std::string name;        // that file's name in its folder
  int folder = -1;         // the folder's descriptor, owned by the save
  bool existed = false;    // a regular file is replaced
  bool keepable = false;   // the old file may be kept by a hard link the save can remove
  mode_t mode = 0;         // the permissions the new file gets
  uid_t owner = static_cast<uid_t>(-1);  // the old file's owner and group, kept where allowed
  gid_t group = static_cast<gid_t>(-1);
  Slot* temporary = nullptr;  // while the temporary exists under its name
  std::string temporaryName;
  dev_t device = 0;  // the temporary's identity, checked when it is opened again
  ino_t inode = 0;
  int descriptor = -1;      // the temporary, open while it is written
  std::string backupName;   // a hard link to the old file while the renames run
  bool keepBackup = false;  // the old file could not be put back: it stays there
};

// The files of one save. Whatever way the save ends, a temporary still there
// is removed, and so is a backup unless it holds the only copy of an old file.
class Save {
 public:
  explicit Save(size_t count) : targets(count) {}
  ~Save() {
    for (Target& target : targets) {
      if (target.descriptor >= 0) ::close(target.descriptor);
      Remove(target);
    }
    for (const Folder& folder : folders) ::close(folder.fd);
  }
  Save(const Save&) = delete;
  Save& operator=(const Save&) = delete;

  // Removes the target's temporary and backup, if still there.
  static void Remove(Target& target) {
    if (target.temporary != nullptr) {
      ::unlinkat(target.folder, target.temporaryName.c_str(), 0);
      fileio::Release(target.temporary);
      target.temporary = nullptr;
    }
    if (!target.backupName.empty() && !target.keepBackup) {
      ::unlinkat(target.folder, target.backupName.c_str(), 0);
      target.backupName.clear();
    }
  }

  // The folder at `path`, opened once for the save; -1 with errno set.
  int OpenFolder(const std::string& path) {
    for (const Folder& folder : folders)
      if (folder.path == path) return folder.fd;
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) folders.push_back({path, fd});
    return fd;
  }

  std::vector<Target> targets;
  std::vector<Folder> folders;
};

// Whether a hard link to the file `file` in `folder` could be removed by this
// process again: in a sticky folder only the file's owner, the folder's and
// root may remove it. A link that could not be removed would stay behind.
bool MayRemove(const struct stat& folder, const struct stat& file) {
  const uid_t self = ::geteuid();
  return (folder.st_mode & S_ISVTX) == 0 || self == 0 || file.st_uid == self ||
         folder.st_uid == self;
}

FileError Failure(const Target& target, int errnoValue) {
  return FileError::System(FileAction::kSave, target.path, errnoValue);
}

// Finds the file a save to `target.path` replaces and opens its folder;
// returns why it can't be saved, or no error.
FileError Prepare(Target& target, Save& save) {
  std::string resolved = target.path;
  if (resolved.empty()) return Failure(target, ENOENT);
  if (target.followLinks)
    if (const int code = ResolveLinks(resolved)) return Failure(target, code);
  const size_t slash = resolved.find_last_of('/');
  target.name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (target.name.empty() || target.name == "." || target.name == "..")
    return Failure(target, EISDIR);
  target.folderPath = FolderOf(resolved);
  target.folder = save.OpenFolder(target.folderPath);
  if (target.folder < 0) return Failure(target, errno);
  struct stat s;
  if (::fstatat(target.folder, target.name.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
    // A folder is left to the rename, which refuses it. A link not to be
    // followed is replaced by the file, as a file there would be.
    if (!S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode) && !S_ISLNK(s.st_mode))
      return FileError::NotRegular(FileAction::kSave, target.path, s.st_mode);
    target.existed = S_ISREG(s.st_mode) && !target.shared;
    if (target.existed) {
      // As cp: a file the user may not write is not replaced (root may
      // write any, and cp as root does).
      if (::faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? FileError::Save(FileErrorKind::kReadOnly, target.path)
                               : Failure(target, errno);
      target.mode = s.st_mode & 0777;
      target.owner = s.st_uid;
      target.group = s.st_gid;
    }
    struct stat folder;
    target.keepable = ::fstat(target.folder, &folder) == 0 && MayRemove(folder, s);
  } else if (errno != ENOENT) {
    return Failure(target, errno);
  }
  if (!target.existed) target.mode = NewFileMode();
  return FileError();
}

// Two files of one save that are one file (a.obj a link to a.mtl, say).
FileError SameFile(const std::vector<Target>& targets) {
  for (size_t a = 0; a < targets.size(); ++a) {
    for (size_t b = a + 1; b < targets.size(); ++b) {
      struct stat sa, sb;
      if (targets[a].name == targets[b].name && ::fstat(targets[a].folder, &sa) == 0 &&
          ::fstat(targets[b].folder, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return FileError::Save(FileErrorKind::kSameFile, targets[b].path, targets[a].path);
    }
  }
  return FileError();
}

// Creates the temporary beside the target, marked for the signal handler.
int CreateTemporary(Target& target) {
  return fileio::CreateTemporary(target.folder, target.temporary, target.temporaryName);
}

// Writes the file's content straight into its temporary and closes it: a
// save of many files (a model's images, its levels) holds no descriptor per
// file while the others are written. Returns why it failed, or no error.
FileError WriteTemporary(Target& target, const FileToSave& file) {
  const int fd = CreateTemporary(target);
  if (fd < 0) return Failure(target, errno);
  target.descriptor = fd;
  // The replaced file's owner and group, where the system lets the user give
  // them (root, or a group of the user's); otherwise the new file is the
  // user's, as any file the user makes.
  if (target.existed) {
    if (::fchown(fd, target.owner, target.group) != 0 && errno != EPERM)
      return Failure(target, errno);
  }

  FileOutput buffer(fd, kWriteBuffer);
  buffer.StartWritebackEvery(kWriteback);
  std::ostream out(&buffer);
  const bool formed = file.write(out);
  buffer.Flush();
  // A stream that failed says why; a writer that returned false on a stream
  // that took everything could not form its content.
  if (buffer.Error() != 0) return Failure(target, buffer.Error());
  if (!formed) return FileError::NotFormed(target.path);

  // The disk starts on the rest while the next file is formed.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  struct stat s;
  if (::fstat(fd, &s) != 0) return Failure(target, errno);
  target.device = s.st_dev;
  target.inode = s.st_ino;
  target.descriptor = -1;
  if (::close(fd) != 0) return Failure(target, errno);
  return FileError();
}

// Gives the written temporary its permissions and flushes it to the disk, so
// a rename never puts an empty file in place of a good one after a crash.
// fdatasync, not fsync: what the content needs (its size, its blocks) goes
// to the disk with it, and the permissions set here travel with the rename
// that follows in the file system's journal. So when several files are
// flushed in a row, the first waits for the journal's commit of all their
// blocks and the others only for their own data. It
// is opened again by its name, and must still be the file written; until
// then it is the user's alone to read, whatever the permissions it gets (a
// write-only file's would not let it be opened again). Returns why it
// failed, or no error.
FileError OnDisk(Target& target) {
  const int fd = ::openat(target.folder, target.temporaryName.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failure(target, errno);
  struct stat s;
  FileError problem;
  if (::fstat(fd, &s) != 0)
    problem = Failure(target, errno);
  else if (s.st_dev != target.device || s.st_ino != target.inode)
    problem = FileError::Save(FileErrorKind::kTemporaryGone, target.path, target.temporaryName);
  else if (::fchmod(fd, target.mode) != 0 || ::fdatasync(fd) != 0)
    problem = Failure(target, errno);
  if (::close(fd) != 0 && !problem) problem = Failure(target, errno);
  return problem;
}

// Every file of a save to the disk; the first that fails says why.
FileError OnDisk(std::vector<Target>& targets) {
  for (Target& target : targets)
    if (FileError error = OnDisk(target)) return error;
  return FileError();
}

// A hard link to the old file under a temporary name, so the old file can be
// put back should a later rename of the save fail. Where links are not to be
// had, the old file can't be put back, and the error says so.
void KeepOldFile(Target& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName();
    if (::linkat(target.folder, target.name.c_str(), target.folder, name.c_str(), 0) == 0) {
      target.backupName = name;
      return;
    }
    if (errno != EEXIST) return;
  }
}

// Whether the file at the target's name has the bytes of its temporary.
bool SameAsTemporary(const Target& target) {
  const int a = ::openat(target.folder, target.temporaryName.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int b = ::openat(target.folder, target.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat sa, sb;
  bool same = a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
              S_ISREG(sb.st_mode) && sa.st_size == sb.st_size;
  std::vector<char> ba(same ? 1 << 16 : 0), bb(ba.size());
  for (off_t at = 0; same && at < sa.st_size;) {
    const ssize_t got = ::pread(a, ba.data(), ba.size(), at);
    same = got > 0 && ::pread(b, bb.data(), static_cast<size_t>(got), at) == got &&
           std::memcmp(ba.data(), bb.data(), static_cast<size_t>(got)) == 0;
    at += got;
  }
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

// Puts a shared file in place without replacing a file: by a hard link to the
// temporary (which stays, to be removed with the save), or where the system
// has none, a rename. Returns why it failed, or no error.
FileError PlaceShared(Target& target) {
  if (::linkat(target.folder, target.temporaryName.c_str(), target.folder, target.name.c_str(),
               0) == 0)
    return FileError();
  if (errno == EEXIST)
    return SameAsTemporary(target)
               ? FileError()
               : FileError::Save(FileErrorKind::kNameTaken, target.path, std::string());
  if (::renameat(target.folder, target.temporaryName.c_str(), target.folder, target.name.c_str()) !=
      0)
    return Failure(target, errno);
  fileio::Release(target.temporary);
  target.temporary = nullptr;
  return FileError();
}

// Puts the file back as it was before its rename; false when it can't. A
// shared file stays: other saves may have found it in place.
bool PutBack(Target& target) {
  if (target.shared) return true;
  if (target.backupName.empty())
    return !target.existed && ::unlinkat(target.folder, target.name.c_str(), 0) == 0;
  if (::renameat(target.folder, target.backupName.c_str(), target.folder, target.name.c_str()) != 0)
    return false;
  target.backupName.clear();
  return true;
}

// Renames every temporary into place, or none: when one rename fails, those
// done before it are undone, last first.
FileError PlaceAll(std::vector<Target>& targets) {
  SignalsHeld held;
  size_t placed = 0;
  FileError failed;
  for (; placed < targets.size(); ++placed) {
    Target& target = targets[placed];
    if (target.shared) {
      failed = PlaceShared(target);
      if (failed) break;
      continue;
    }
    // The last file has no later rename to be undone for. An old file (or
    // a link replaced) that the save could not remove a link to again
    // (another user's, in a sticky folder) gets none.
    if (placed + 1 < targets.size() && target.keepable) KeepOldFile(target);
    if (::renameat(target.folder, target.temporaryName.c_str(), target.folder,
                   target.name.c_str()) != 0) {
      failed = Failure(target, errno);
      break;
    }
    fileio::Release(target.temporary);
    target.temporary = nullptr;
  }
  FileError error;
  if (placed < targets.size()) {
    error = std::move(failed);
    for (size_t n = placed; n-- > 0;) {
      Target& target = targets[n];
      if (PutBack(target)) continue;
      FileLeftChanged left{target.path, !target.existed && target.backupName.empty(), {}};
      if (!left.created && !target.backupName.empty()) {
        left.keptAs = target.folderPath + "/" + target.backupName;
        target.keepBackup = true;
      }
      error.leftChanged.push_back(std::move(left));
    }
  }
  // Still with the signals held: nothing of the save is left behind however
  // the process ends next.
  for (Target& target : targets) Save::Remove(target);
  return error;
}

}  // namespace

void PrepareSaves() {
  fileio::InstallCleanup();
  NewFileMode();
}

struct StagedSave::Files {
  explicit Files(std::size_t count) : save(count) {}
  Save save;
};

StagedSave::StagedSave() = default;
StagedSave::~StagedSave() = default;

FileError StagedSave::Write(const std::vector<FileToSave>& files) {
  PrepareSaves();
  files_ = std::make_unique<Files>(files.size());
  std::vector<Target>& targets = files_->save.targets;
  for (size_t n = 0; n < files.size(); ++n) {
    targets[n].path = files[n].path;
    targets[n].followLinks = files[n].followLinks;
    targets[n].shared = files[n].shared;
    if (FileError error = Prepare(targets[n], files_->save)) {
      files_.reset();
      return error;
    }
  }
  if (FileError error = SameFile(targets)) {
    files_.reset();
    return error;
  }
  for (size_t n = 0; n < files.size(); ++n) {
    if (FileError error = WriteTemporary(targets[n], files[n])) {
      files_.reset();
      return error;
    }
  }
  return FileError();
}

FileError StagedSave::Place() {
  if (!files_) return FileError::Save(FileErrorKind::kNotStaged, std::string());
  const std::unique_ptr<Files> files = std::move(files_);
  if (FileError error = OnDisk(files->save.targets)) return error;
  return PlaceAll(files->save.targets);
}

void StagedSave::PlaceTogether(const std::vector<StagedSave*>& saves,
                               std::vector<FileError>& errors) {
  errors.assign(saves.size(), FileError());
  std::vector<std::unique_ptr<Files>> taken(saves.size());
  // Every file of every save to the disk first, then the renames: the disk
  // takes the batch in one go.
  for (std::size_t n = 0; n < saves.size(); ++n) {
    taken[n] = std::move(saves[n]->files_);
    if (!taken[n]) {
      errors[n] = FileError::Save(FileErrorKind::kNotStaged, std::string());
      continue;
    }
    errors[n] = OnDisk(taken[n]->save.targets);
    if (errors[n]) taken[n].reset();
  }
  for (std::size_t n = 0; n < saves.size(); ++n) {
    if (taken[n]) errors[n] = PlaceAll(taken[n]->save.targets);
    taken[n].reset();
  }
}

FileError SaveFiles(const std::vector<FileToSave>& files) {
  StagedSave save;
  if (FileError error = save.Write(files)) return error;
  return save.Place();
}

FileError SaveFile(const std::string& path, const std::function<bool(std::ostream&)>& write) {
  return SaveFiles({FileToSave{path, write, true}});
}
