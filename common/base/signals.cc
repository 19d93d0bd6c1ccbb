#include "common/base/signals.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace tolvenar {

namespace {

// The temporary file of the rewrite under way, for RemovePendingTemporaryFile.
// Written before the flag is raised and read only while it is raised. The
// buffer is made by the first rewrite, so that a run that never writes keeps
// its static data to fewer pages.
char* g_pending_temporary = nullptr;
volatile sig_atomic_t g_temporary_pending = 0;

/// The ending signals that the session catches with a handler that ends the run.
constexpr int kHandledEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// The other signals whose default action ends the process (with or without
/// a core file); the real-time ones are added in EndingSignals.
constexpr int kOtherEndingSignals[] = {SIGUSR1,   SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,   SIGXFSZ,
                                       SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSEGV,
                                       SIGBUS,    SIGILL,  SIGFPE,  SIGTRAP, SIGSYS,    SIGABRT};

bool IsHandledEndingSignal(int signal_number) {
  for (int handled : kHandledEndingSignals) {
    if (handled == signal_number) return true;
  }
  return false;
}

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
  for (int signal_number : kHandledEndingSignals) sigaddset(&set, signal_number);
  for (int signal_number : kOtherEndingSignals) sigaddset(&set, signal_number);
  // The real-time signals from the first that the C library leaves to
  // programs (it keeps the lowest few for its threads).
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&set, signal_number);
  }
  return set;
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t block = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

bool EndingSignalsHeld::Arrived() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  const sigset_t ending = EndingSignals();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1 || sigismember(&pending, signal_number) != 1 ||
        sigismember(&previous_, signal_number) == 1) {
      continue;
    }
    struct sigaction action;
    if (sigaction(signal_number, nullptr, &action) != 0) continue;
    // A blocked signal is kept pending even when it is ignored (a run under
    // nohup, a background job): that one ends nothing.
    if (action.sa_handler == SIG_IGN) continue;
    if (action.sa_handler == SIG_DFL || IsHandledEndingSignal(signal_number)) return true;
  }
  return false;
}

void EndingSignalsHeld::DiscardRaisedBy(int error) {
  if (!holding_) return;
  const int raised = error == EFBIG ? SIGXFSZ : error == EPIPE ? SIGPIPE : 0;
  if (raised == 0 || sigismember(&previous_, raised) == 1) return;
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, raised) != 1) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, raised);
  const timespec now = {0, 0};
  while (sigtimedwait(&only, nullptr, &now) < 0 && errno == EINTR) {
  }
}

void EndingSignalsHeld::Release() {
  if (!holding_) return;
  holding_ = false;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

SessionSignalsBlocked::SessionSignalsBlocked() {
  sigset_t block = EndingSignals();
  const sigset_t session = SessionSignals();
  sigorset(&block, &block, &session);
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

SessionSignalsBlocked::~SessionSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SetPendingTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  if (g_pending_temporary == nullptr) g_pending_temporary = new char[PATH_MAX];
  std::memcpy(g_pending_temporary, path.c_str(), path.size() + 1);
  g_temporary_pending = 1;
}

void ClearPendingTemporary() { g_temporary_pending = 0; }

void RemovePendingTemporaryFile() {
  if (g_temporary_pending) {
    g_temporary_pending = 0;
    unlink(g_pending_temporary);
  }
}

}  // namespace tolvenar
