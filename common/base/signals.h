#pragma once
// The signals whose handlers the terminal session installs, keeping them away
// from threads whose state those handlers do not read, and what a run ended by
// a signal cleans up: the temporary file of a rewrite under way.

#include <signal.h>

#include <string>

namespace tolvenar {

/// The signals the terminal session handles: the ending ones (SIGINT, SIGTERM,
/// SIGHUP, SIGQUIT), the stop and continue pair (SIGTSTP, SIGCONT) and SIGWINCH.
sigset_t SessionSignals();

/// Every signal whose default action ends the process and that can be
/// blocked: the ones the session handles (SIGINT, SIGTERM, SIGHUP, SIGQUIT),
/// the others that end a run unless handled (SIGUSR1, SIGUSR2, SIGALRM,
/// SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT,
/// the real-time signals), and those that report a fault when the kernel
/// raises them but may as well be sent (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
/// SIGTRAP, SIGSYS, SIGABRT): a fault itself still ends the process at once.
sigset_t EndingSignals();

/// Holds back every ending signal in the calling thread while it lives, so
/// that a step that must not be cut short (recording a new temporary file, a
/// rewrite in place) runs to its end; one that arrives meanwhile is delivered
/// when the old mask is put back. Other threads never take these signals
/// (SessionSignalsBlocked), so none of them can end the process meanwhile.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld() { Release(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  /// True when a signal is waiting that the old mask lets through and that
  /// ends the run once the hold is released: one left to its default action,
  /// or one of the session's ending signals with a handler (the session's,
  /// which ends the run). Ignored ones, and others with a handler, end nothing.
  bool Arrived() const;
  /// Takes back the signal that a write which failed with error raised at
  /// the writing thread itself (SIGXFSZ for EFBIG, SIGPIPE for EPIPE), so
  /// that the failure is an error return, not the end of the run.
  void DiscardRaisedBy(int error);
  /// Puts the old mask back now (once).
  void Release();

 private:
  sigset_t previous_;
  bool holding_ = true;
};

/// Blocks the session's signals and every ending signal in the calling thread
/// while it lives, and puts the thread's old mask back at the end. A thread
/// started meanwhile is born with them blocked, so the kernel hands them to a
/// thread that has not: the one whose state the handlers read, and the one
/// that holds them back while it rewrites a file.
class SessionSignalsBlocked {
 public:
  SessionSignalsBlocked();
  ~SessionSignalsBlocked();
  SessionSignalsBlocked(const SessionSignalsBlocked&) = delete;
  SessionSignalsBlocked& operator=(const SessionSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

/// Marks a temporary file as the one to remove if the program is ended now.
void SetPendingTemporary(const std::string& path);

/// The rewrite under way has removed or renamed its temporary file: nothing to remove.
void ClearPendingTemporary();

/// Removes the temporary file of a rewrite that is under way, if any. Safe to
/// call from a signal handler, so that a run ended by a signal leaves no
/// half-written file behind.
void RemovePendingTemporaryFile();

/// What a run sets up when it first comes to write a file: the handlers that
/// remove a rewrite's temporary file on an ending signal, and SIGXFSZ
/// ignored, so that a write past the file-size limit fails as an error. The
/// writers of files (the disk file system, a printer that is a file) are
/// given one and call it before each write.
class WriteGuard {
 public:
  virtual ~WriteGuard() = default;
  /// Sets up what a write needs, once.
  virtual void BeforeWriting() = 0;
};

}  // namespace tolvenar
