#pragma once
// The signals whose handlers the terminal session installs, and keeping them
// away from threads whose state those handlers do not read.

#include <signal.h>

namespace tolvenar {

/// The signals the terminal session handles: the ending ones (SIGINT, SIGTERM,
/// SIGHUP, SIGQUIT), the stop and continue pair (SIGTSTP, SIGCONT) and SIGWINCH.
sigset_t SessionSignals();

/// Blocks the session's signals in the calling thread while it lives, and puts
/// the thread's old mask back at the end. A thread started meanwhile is born
/// with them blocked, so the kernel hands them to a thread that has not.
class SessionSignalsBlocked {
 public:
  SessionSignalsBlocked();
  ~SessionSignalsBlocked();
  SessionSignalsBlocked(const SessionSignalsBlocked&) = delete;
  SessionSignalsBlocked& operator=(const SessionSignalsBlocked&) = delete;

  /// The calling thread's mask from before the block.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace tolvenar
