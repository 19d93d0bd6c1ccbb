#include "common/base/signals.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace tolvenar {

namespace {

// The temporary file of the rewrite under way, for RemovePendingTemporaryFile.
// Written before the flag is raised and read only while it is raised. The
// buffer is made by the first rewrite, so that a run that never writes keeps
// its static data to fewer pages.
char* g_pending_temporary = nullptr;
volatile sig_atomic_t g_temporary_pending = 0;
// Called by GuardWriting; see SetRewriteGuard.
void (*g_rewrite_guard)() = nullptr;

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
    if (sigismember(&pending, signal_number) != 1 || sigismember(&previous_, signal_number) == 1) {
      continue;
    }
    // A blocked signal is kept pending even when it is ignored (a run under
    // nohup, a background job): that one ends nothing.
    struct sigaction action;
    if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    return true;
  }
  return false;
}

void EndingSignalsHeld::Release() {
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

void SetRewriteGuard(void (*guard)()) { g_rewrite_guard = guard; }

void GuardWriting() {
  if (g_rewrite_guard) g_rewrite_guard();
}

}  // namespace tolvenar
