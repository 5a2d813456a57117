// The temporary files of the process (a save's, standard input kept), in a
// list that a handler of the signals that end the process walks to remove
// them: none outlives the process. For fileio's own files; callers use
// SafeSave.h and TemporaryFile.h.
#ifndef QM_FILEIO_TEMPORARIES_H
#define QM_FILEIO_TEMPORARIES_H

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace fileio {

// One temporary in the list. Slots are only ever added, at the head, each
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

// Sets the handler that removes the live temporaries, for each signal that
// is not ignored and has no handler yet; once per process.
void InstallCleanup();

// Creates a new temporary in the folder open as `folder`, readable and
// writable by the user alone, and marks it for the handler. The descriptor,
// open for writing, with `slot` and `name` set; -1 with errno set.
int CreateTemporary(int folder, Slot*& slot, std::string& name);

// The temporary of `slot` is gone or kept under another name: the handler
// leaves it alone.
inline void Release(Slot* slot) { slot->state.store(kFree); }

// ".qmhost-" and eight random letters and digits: short whatever the
// target's name, hidden, and not guessed by another process that saves
// beside it (a name taken is drawn again). Each thread draws from its own
// generator, so saves may run in threads side by side.
std::string TemporaryName();

// Holds the cleanup signals back while files change places, so the handler
// never meets a save half renamed: in this thread by the signal mask, and
// in a handler run by another thread (saves may run in threads side by
// side) by its wait for every section to end. A section that would begin
// once the handler runs waits for the end of the process.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace fileio

#endif  // QM_FILEIO_TEMPORARIES_H
