#include "tempfiles/tempfiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace kalvo::tempfiles {

namespace {

/// A slot of the table the signal handler reads: a name is written while the slot is WRITING and
/// published as READY; the handler takes a READY slot as REMOVING, so that no name changes under it.
enum State : int { FREE, WRITING, READY, REMOVING };

struct Slot {
  std::atomic<int> state{FREE};
  char path[PATH_MAX];
};

Slot slots[MOST];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots without a lock");

/// Removes every registered file, then ends the program by `signal` with its default action (the
/// handler was installed with SA_RESETHAND; the signal, blocked while the handler runs, is delivered
/// again as it returns). Only async-signal-safe calls.
extern "C" void removeAndEnd(int signal) {
  const int saved = errno;
  for (Slot &slot : slots) {
    int ready = READY;
    if (slot.state.compare_exchange_strong(ready, REMOVING))
      ::unlink(slot.path);
  }
  ::raise(signal);
  errno = saved;
}

} // namespace

void removeAtSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

Registered::Registered(std::string &pattern, int flags) {
  sigset_t held, before;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  fd_ = ::mkostemp(pattern.data(), flags);
  const int saved = errno;
  for (int i = 0; fd_ >= 0 && pattern.size() < PATH_MAX && i < static_cast<int>(MOST); ++i) {
    int free = FREE;
    if (slots[i].state.compare_exchange_strong(free, WRITING)) {
      std::memcpy(slots[i].path, pattern.c_str(), pattern.size() + 1);
      slots[i].state.store(READY);
      slot_ = i;
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
}

Registered::~Registered() {
  if (slot_ < 0)
    return;
  // A slot the handler is removing stays taken: the program is ending.
  int ready = READY;
  slots[slot_].state.compare_exchange_strong(ready, FREE);
}

} // namespace kalvo::tempfiles
