#pragma once
// The programs' real devices wired together: the terminal session, the
// keyboard on standard input, the display on standard output (full screen,
// plain lines for a terminal that cannot move its cursor, or a stream for a
// pipe), the system clock, the sound player and the current directory.

#include <functional>
#include <string>

#include "common/console.h"

namespace tolvenar {

/// When a run on a terminal sets the terminal up.
enum class TerminalUse {
  /// At the start: raw mode, the terminal's type and the signal handlers.
  kAtOnce,
  /// Not while the run only prints rows (a report): they are written in one
  /// go when shown, and the terminal is set up as kAtOnce does only when the
  /// run comes to move the cursor, clear the screen or read a key.
  kWhenAsked,
};

/// Runs a program on the real devices of this process and returns its exit
/// status. The program runs on the calling thread. The terminal is restored on
/// every way out, signals included, before anything is written to stderr. A
/// ProgramEnd gives status 0; the end of standard input, any other exception,
/// or output that cannot be written, gives a message on stderr and status 1.
int RunOnTerminal(const std::string& command_tail, AnswerRow answer_row,
                  const std::function<int(Console&)>& program,
                  TerminalUse use = TerminalUse::kAtOnce);

/// The command tail of a program started with these arguments: argv[1] on,
/// joined by blanks, in code page 437 as the programs keep all text.
std::string CommandTailOf(int argc, char** argv);

}  // namespace tolvenar
