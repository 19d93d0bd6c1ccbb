#include "common/signals.h"

#include <pthread.h>

#include <initializer_list>

namespace tolvenar {

sigset_t SessionSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaddset(&set, signal_number);
  }
  return set;
}

SessionSignalsBlocked::SessionSignalsBlocked() {
  const sigset_t block = SessionSignals();
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

SessionSignalsBlocked::~SessionSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace tolvenar
