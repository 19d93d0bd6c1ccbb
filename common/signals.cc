/*
 * Builds the signal sets and the masks that keep those signals from the calling thread for a
 * while. Each constructor blocks one set and saves the old mask in previous_, which is later put
 * back whole, so signals blocked beforehand stay blocked.
 */
#include "common/signals.h"

#include <pthread.h>

#include <initializer_list>

namespace tolvenar {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

sigset_t SessionSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaddset(&set, signal_number);
  }
  return set;
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t block = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

bool EndingSignalsHeld::Arrived() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal_number : kEndingSignals) {
    // A signal that was blocked before the hold does not count, since Release would leave it
    // pending.
    if (sigismember(&pending, signal_number) == 1 && sigismember(&previous_, signal_number) != 1) {
      return true;
    }
  }
  return false;
}

void EndingSignalsHeld::Release() {
  // A second call must not put the old mask back over later changes.
  if (!held_) return;
  held_ = false;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

SessionSignalsBlocked::SessionSignalsBlocked() {
  const sigset_t block = SessionSignals();
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

SessionSignalsBlocked::~SessionSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace tolvenar
