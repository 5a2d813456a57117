#include "SafeSave.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>

#include "FileError.h"
#include "FileOutput.h"

namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;
// The disk starts on a file while the rest is formed, 8 MiB at a time, so
// the fsync at the end waits for less of it.
constexpr std::size_t kWriteback = 8 << 20;
constexpr int kMaxLinks = 40;  // links followed before giving up, as the kernel does

std::string Failure(const std::string& path, const std::string& reason) {
  return "cannot save " + path + ": " + reason;
}

// The temporaries being written, in a list the signal handler can walk
// without locks or allocation. Slots are only ever added, at the head, each
// complete before it is published, and never freed: the handler may be
// reading any of them. A slot is claimed, filled, then marked live; it is
// marked free before it is claimed again, so the list is as long as the
// most temporaries the process had at once.
enum SlotState { kFree, kClaimed, kLive };
constexpr std::size_t kNameSize = 24;  // ".qmhost-", 8 characters and the NUL

struct Slot {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[kNameSize] = {};
  Slot* next = nullptr;  // set before the slot is published, never after
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
static_assert(std::atomic<Slot*>::is_always_lock_free, "the signal handler walks the list");

std::atomic<Slot*> g_slots{nullptr};

// A free slot, claimed, or a new one (which may throw std::bad_alloc).
Slot* ClaimSlot() {
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    int expected = kFree;
    if (slot->state.compare_exchange_strong(expected, kClaimed)) return slot;
  }
  Slot* slot = new Slot;
  slot->state.store(kClaimed);
  slot->next = g_slots.load();
  while (!g_slots.compare_exchange_weak(slot->next, slot)) {
  }
  return slot;
}

// The signals whose default action ends the process and that come from
// outside it: a closed pipe (`qmhost convert ... | head`) and the terminal's
// quit key among them. SIGXFSZ is ignored by the program, so a file too
// large is a failed write.
const int kCleanupSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE};

// Threads inside a SignalsHeld section, and whether a signal is ending the
// process: the handler, which may run in any thread, waits for the sections
// of the others to end, and no new one begins.
std::atomic<int> g_held{0};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

void RemoveTemporariesAndEnd(int signal) {
  const int saved = errno;
  g_ending.store(true);
  while (g_held.load() > 0) {
    const timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next)
    if (slot->state.load() == kLive) ::unlinkat(slot->folder, slot->name, 0);
  errno = saved;
  // The action went back to the default as the handler was entered
  // (SA_RESETHAND): the signal, pending until the handler returns, ends the
  // process as it would have without the handler.
  ::raise(signal);
}

void InstallCleanup() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESETHAND;
    for (int signal : kCleanupSignals) {
      // An ignored signal stays ignored (nohup), and a handler the program
      // set is its own.
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
          old.sa_handler == SIG_DFL)
        ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  static_cast<void>(installed);
}

// Holds the cleanup signals back while the files of a save change places,
// so the handler never meets a save half renamed: in this thread by the
// signal mask, and in a handler run by another thread (saves may run in
// threads side by side) by its wait for every section to end. A section
// that would begin once the handler runs waits for the end of the process.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    g_held.fetch_add(1);
    if (g_ending.load()) {
      g_held.fetch_sub(1);
      for (;;) ::pause();
    }
  }
  ~SignalsHeld() {
    g_held.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// ".qmhost-" and eight random letters and digits: short whatever the
// target's name, hidden, and not guessed by another process that saves
// beside it (a name taken is drawn again). Each thread draws from its own
// generator, so saves may run in threads side by side.
std::string TemporaryName() {
  thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  static const char kCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".qmhost-";
  for (int n = 0; n < 8; ++n) name += kCharacters[random() % (sizeof kCharacters - 1)];
  return name;
}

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
      target.temporary->state.store(kFree);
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

// Finds the file a save to `target.path` replaces and opens its folder;
// returns why it can't be saved, or nothing.
std::string Prepare(Target& target, Save& save) {
  std::string resolved = target.path;
  if (resolved.empty()) return std::strerror(ENOENT);
  if (target.followLinks)
    if (const int code = ResolveLinks(resolved)) return std::strerror(code);
  const size_t slash = resolved.find_last_of('/');
  target.name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (target.name.empty() || target.name == "." || target.name == "..")
    return std::strerror(EISDIR);
  target.folderPath = FolderOf(resolved);
  target.folder = save.OpenFolder(target.folderPath);
  if (target.folder < 0) return std::strerror(errno);
  struct stat s;
  if (::fstatat(target.folder, target.name.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
    // A folder is left to the rename, which refuses it. A link not to be
    // followed is replaced by the file, as a file there would be.
    if (!S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode) && !S_ISLNK(s.st_mode))
      return FileError::NotRegular(FileAction::kSave, target.path, s.st_mode).Reason();
    target.existed = S_ISREG(s.st_mode) && !target.shared;
    if (target.existed) {
      // As cp: a file the user may not write is not replaced (root may
      // write any, and cp as root does).
      if (::faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? std::string("it is read-only") : std::strerror(errno);
      target.mode = s.st_mode & 0777;
      target.owner = s.st_uid;
      target.group = s.st_gid;
    }
    struct stat folder;
    target.keepable = ::fstat(target.folder, &folder) == 0 && MayRemove(folder, s);
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  }
  if (!target.existed) target.mode = NewFileMode();
  return std::string();
}

// Two files of one save that are one file (a.obj a link to a.mtl, say).
std::string SameFile(const std::vector<Target>& targets) {
  for (size_t a = 0; a < targets.size(); ++a) {
    for (size_t b = a + 1; b < targets.size(); ++b) {
      struct stat sa, sb;
      if (targets[a].name == targets[b].name && ::fstat(targets[a].folder, &sa) == 0 &&
          ::fstat(targets[b].folder, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return Failure(targets[b].path, "it is the same file as " + targets[a].path);
    }
  }
  return std::string();
}

// Creates the temporary and marks it for the signal handler; signals are
// held between the two so none finds a file that is not yet marked.
int CreateTemporary(Target& target) {
  SignalsHeld held;
  Slot* const slot = ClaimSlot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName();
    const int fd = ::openat(target.folder, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      std::memcpy(slot->name, name.c_str(), name.size() + 1);
      slot->folder = target.folder;
      slot->state.store(kLive);
      target.temporary = slot;
      target.temporaryName = name;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  const int code = errno;
  slot->state.store(kFree);
  errno = code;
  return -1;
}

// Writes the file's content straight into its temporary and closes it: a
// save of many files (a model's images, its levels) holds no descriptor per
// file while the others are written. Returns why it failed, or nothing.
std::string WriteTemporary(Target& target, const FileToSave& file) {
  const int fd = CreateTemporary(target);
  if (fd < 0) return std::strerror(errno);
  target.descriptor = fd;
  // The replaced file's owner and group, where the system lets the user give
  // them (root, or a group of the user's); otherwise the new file is the
  // user's, as any file the user makes.
  if (target.existed) {
    if (::fchown(fd, target.owner, target.group) != 0 && errno != EPERM)
      return std::strerror(errno);
  }

  FileOutput buffer(fd, kWriteBuffer);
  buffer.StartWritebackEvery(kWriteback);
  std::ostream out(&buffer);
  const bool formed = file.write(out);
  buffer.Flush();
  // A stream that failed says why; a writer that returned false on a stream
  // that took everything could not form its content.
  if (buffer.Error() != 0) return std::strerror(buffer.Error());
  if (!formed) return "its content could not be formed";

  // The disk starts on the rest while the next file is formed.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  struct stat s;
  if (::fstat(fd, &s) != 0) return std::strerror(errno);
  target.device = s.st_dev;
  target.inode = s.st_ino;
  target.descriptor = -1;
  if (::close(fd) != 0) return std::strerror(errno);
  return std::string();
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
// failed, or nothing.
std::string OnDisk(Target& target) {
  const int fd = ::openat(target.folder, target.temporaryName.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat s;
  std::string problem;
  if (::fstat(fd, &s) != 0)
    problem = std::strerror(errno);
  else if (s.st_dev != target.device || s.st_ino != target.inode)
    problem = "its temporary file " + target.temporaryName + " was replaced by another";
  else if (::fchmod(fd, target.mode) != 0 || ::fdatasync(fd) != 0)
    problem = std::strerror(errno);
  if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
  return problem;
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
// has none, a rename. Returns why it failed, or nothing.
std::string PlaceShared(Target& target) {
  if (::linkat(target.folder, target.temporaryName.c_str(), target.folder, target.name.c_str(),
               0) == 0)
    return std::string();
  if (errno == EEXIST)
    return SameAsTemporary(target) ? std::string() : "another file of that name is there";
  if (::renameat(target.folder, target.temporaryName.c_str(), target.folder, target.name.c_str()) !=
      0)
    return std::strerror(errno);
  target.temporary->state.store(kFree);
  target.temporary = nullptr;
  return std::string();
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
bool PlaceAll(std::vector<Target>& targets, std::string& error) {
  SignalsHeld held;
  size_t placed = 0;
  std::string reason;
  for (; placed < targets.size(); ++placed) {
    Target& target = targets[placed];
    if (target.shared) {
      reason = PlaceShared(target);
      if (!reason.empty()) break;
      continue;
    }
    // The last file has no later rename to be undone for. An old file (or
    // a link replaced) that the save could not remove a link to again
    // (another user's, in a sticky folder) gets none.
    if (placed + 1 < targets.size() && target.keepable) KeepOldFile(target);
    if (::renameat(target.folder, target.temporaryName.c_str(), target.folder,
                   target.name.c_str()) != 0) {
      reason = std::strerror(errno);
      break;
    }
    target.temporary->state.store(kFree);
    target.temporary = nullptr;
  }
  if (placed < targets.size()) {
    error = Failure(targets[placed].path, reason);
    for (size_t n = placed; n-- > 0;) {
      Target& target = targets[n];
      if (PutBack(target)) continue;
      if (!target.existed && target.backupName.empty()) {
        error += "; " + target.path + " was already written and could not be removed";
        continue;
      }
      error += "; " + target.path + " was already replaced by the new file";
      if (!target.backupName.empty()) {
        error += ", its old content is kept as " + target.folderPath + "/" + target.backupName;
        target.keepBackup = true;
      }
    }
  }
  // Still with the signals held: nothing of the save is left behind however
  // the process ends next.
  for (Target& target : targets) Save::Remove(target);
  return placed == targets.size();
}

}  // namespace

void PrepareSaves() {
  InstallCleanup();
  NewFileMode();
}

struct StagedSave::Files {
  explicit Files(std::size_t count) : save(count) {}
  Save save;
};

StagedSave::StagedSave() = default;
StagedSave::~StagedSave() = default;

bool StagedSave::Write(const std::vector<FileToSave>& files, std::string& error) {
  PrepareSaves();
  files_ = std::make_unique<Files>(files.size());
  std::vector<Target>& targets = files_->save.targets;
  for (size_t n = 0; n < files.size(); ++n) {
    targets[n].path = files[n].path;
    targets[n].followLinks = files[n].followLinks;
    targets[n].shared = files[n].shared;
    const std::string reason = Prepare(targets[n], files_->save);
    if (!reason.empty()) {
      error = Failure(files[n].path, reason);
      files_.reset();
      return false;
    }
  }
  error = SameFile(targets);
  if (!error.empty()) {
    files_.reset();
    return false;
  }
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string reason = WriteTemporary(targets[n], files[n]);
    if (!reason.empty()) {
      error = Failure(files[n].path, reason);
      files_.reset();
      return false;
    }
  }
  return true;
}

bool StagedSave::Place(std::string& error) {
  if (!files_) {
    error = "cannot save: nothing was written";
    return false;
  }
  const std::unique_ptr<Files> files = std::move(files_);
  for (Target& target : files->save.targets) {
    const std::string reason = OnDisk(target);
    if (!reason.empty()) {
      error = Failure(target.path, reason);
      return false;
    }
  }
  return PlaceAll(files->save.targets, error);
}

void StagedSave::PlaceTogether(const std::vector<StagedSave*>& saves,
                               std::vector<std::string>& errors) {
  errors.assign(saves.size(), std::string());
  std::vector<std::unique_ptr<Files>> taken(saves.size());
  // Every file of every save to the disk first, then the renames: the disk
  // takes the batch in one go.
  for (std::size_t n = 0; n < saves.size(); ++n) {
    taken[n] = std::move(saves[n]->files_);
    if (!taken[n]) {
      errors[n] = "cannot save: nothing was written";
      continue;
    }
    for (Target& target : taken[n]->save.targets) {
      const std::string reason = OnDisk(target);
      if (!reason.empty()) {
        errors[n] = Failure(target.path, reason);
        taken[n].reset();
        break;
      }
    }
  }
  for (std::size_t n = 0; n < saves.size(); ++n) {
    if (taken[n]) PlaceAll(taken[n]->save.targets, errors[n]);
    taken[n].reset();
  }
}

bool SaveFiles(const std::vector<FileToSave>& files, std::string& error) {
  StagedSave save;
  return save.Write(files, error) && save.Place(error);
}

bool SaveFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
              std::string& error) {
  return SaveFiles({FileToSave{path, write, true}}, error);
}

TemporaryFile::TemporaryFile(const std::string& folder) {
  InstallCleanup();
  Target target;
  target.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target.folder < 0) {
    error_ = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
    return;
  }
  fd_ = CreateTemporary(target);
  folder_ = target.folder;
  if (fd_ < 0) {
    error_ = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
    return;
  }
  slot_ = target.temporary;
  name_ = target.temporaryName;
  path_ = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name_;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (slot_ != nullptr) {
    ::unlinkat(folder_, name_.c_str(), 0);
    static_cast<Slot*>(slot_)->state.store(kFree);
  }
  if (folder_ >= 0) ::close(folder_);
}
