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

/// The signals that end a run and that a handler can catch: SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT.
sigset_t EndingSignals();

/// Holds back the ending signals in the calling thread while it lives, so that
/// a step that must not be cut short (recording a new temporary file, a
/// rewrite in place) runs to its end; one that arrives meanwhile is delivered
/// when the old mask is put back.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld() { Release(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  /// True when an ending signal is waiting that the old mask lets through:
  /// the run ends as soon as the hold is released.
  bool Arrived() const;
  /// Puts the old mask back now (once).
  void Release();

 private:
  sigset_t previous_;
  bool held_ = true;
};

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

/// Marks a temporary file as the one to remove if the program is ended now.
void SetPendingTemporary(const std::string& path);

/// The rewrite under way has removed or renamed its temporary file: nothing to remove.
void ClearPendingTemporary();

/// Removes the temporary file of a rewrite that is under way, if any. Safe to
/// call from a signal handler, so that a run ended by a signal leaves no
/// half-written file behind.
void RemovePendingTemporaryFile();

/// Sets the function that GuardWriting calls (nullptr for none), so that a run
/// can set up what removes a rewrite's temporary file on a signal, and what
/// turns a write past the file-size limit into an error, when it first comes
/// to write.
void SetRewriteGuard(void (*guard)());

/// Runs the rewrite guard, if one is set: called before a file is written
/// (the disk file system's rewrites, a printer that is a file).
void GuardWriting();

}  // namespace tolvenar
