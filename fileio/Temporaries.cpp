#include "Temporaries.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <random>

namespace fileio {
namespace {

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

}  // namespace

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

SignalsHeld::SignalsHeld() {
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

SignalsHeld::~SignalsHeld() {
  g_held.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::string TemporaryName() {
  thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  static const char kCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".qmhost-";
  for (int n = 0; n < 8; ++n) name += kCharacters[random() % (sizeof kCharacters - 1)];
  return name;
}

// Signals are held between the creation and the mark, so none finds a file
// that is not yet marked.
int CreateTemporary(int folder, Slot*& slot, std::string& name) {
  SignalsHeld held;
  Slot* const claimed = ClaimSlot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string drawn = TemporaryName();
    const int fd =
        ::openat(folder, drawn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      std::memcpy(claimed->name, drawn.c_str(), drawn.size() + 1);
      claimed->folder = folder;
      claimed->state.store(kLive);
      slot = claimed;
      name = drawn;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  const int code = errno;
  claimed->state.store(kFree);
  errno = code;
  return -1;
}

}  // namespace fileio
