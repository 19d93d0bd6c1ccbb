#pragma once
// The real console devices: a POSIX terminal (raw mode, key decoding, drawing
// the screen model by difference, code page 437 shown as UTF-8) or, when
// standard input or output is not a terminal, plain byte streams.

#include <functional>
#include <string>

#include "common/console.h"

namespace tolvenar {

/// Runs a program on the real devices of this process, on a thread with a
/// large stack, and returns its exit status. The terminal is restored on every
/// way out (signals included). ProgramEnd gives status 0; the end of standard
/// input gives a message on stderr and status 1.
int RunOnTerminal(const std::string& command_tail, AnswerRow answer_row,
                  const std::function<int(Console&)>& program);

}  // namespace tolvenar
