#pragma once
// The process set up for a run on a terminal and put back when it ends: raw
// mode on a terminal keyboard, the signal handlers that restore the terminal
// on every way out, and the wake pipe that asks for a redraw.

#include <signal.h>

#include <utility>
#include <vector>

#include "common/base/signals.h"
#include "common/base/unique_fd.h"
#include "common/terminal/renderer.h"

namespace tolvenar {

/// Sets up the standard streams and the signal handlers for a run, and puts
/// everything back when it ends. One session at a time: the handlers read
/// state that the session keeps for the whole process.
///
/// Every run gets the ending handlers (SIGINT, SIGTERM, SIGHUP, SIGQUIT: the
/// terminal restored, the temporary file of a rewrite under way removed, then
/// death by the signal) and ignores SIGXFSZ, so that a write beyond the
/// file-size limit fails as an error. A run with a terminal gets them at
/// once; a run without one, where they guard only its writes, when it first
/// comes to write a file (as the WriteGuard of its writers), so that a report
/// into a pipe is spared setting them up.
/// With a terminal, SIGTSTP, SIGCONT and SIGWINCH leave and retake raw mode
/// and redraw the screen. A signal the parent ignores stays ignored.
class TerminalSession : public WriteGuard {
 public:
  /// Sets up the handlers, and what the standard streams that are terminals
  /// need: raw_keyboard puts standard input, a terminal, into raw mode (a
  /// terminal that cannot move its cursor keeps its own line editing).
  TerminalSession(bool raw_keyboard, bool stdout_is_tty);
  /// Puts back the saved modes and the old handlers.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Installs the ending handlers, and ignores SIGXFSZ, unless done already.
  void InstallEndingHandlers();
  /// The same, before a file is written.
  void BeforeWriting() override { InstallEndingHandlers(); }

  /// The end of the pipe that becomes readable when a redraw is due; -1
  /// without a terminal, where nothing asks for a redraw.
  int wake_fd() const { return wake_[0].get(); }

  /// Tells the handlers whether the display draws full screen and where the
  /// shell takes over from what is drawn, so that a signal leaves the
  /// terminal as a normal end would.
  static void SetDisplayMode(bool full_screen, LeavePlace leave);

 private:
  /// Installs a handler, keeping the old one to put back.
  void Install(int signal_number, void (*handler)(int));

  UniqueFd wake_[2];              ///< the wake pipe: its read end, its write end
  bool ending_handlers_ = false;  ///< the ending handlers are installed
  std::vector<std::pair<int, struct sigaction>> installed_;
};

/// The size of the terminal on standard output (80x25 when it cannot be told).
TerminalSize StdoutSize();

}  // namespace tolvenar
