#include "common/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "common/byte_sink.h"
#include "common/cp437.h"
#include "common/failure.h"
#include "common/fd_keyboard.h"
#include "common/file_system.h"
#include "common/sound_player.h"
#include "common/stream_display.h"
#include "common/terminal_display.h"
#include "common/terminal_session.h"

namespace tolvenar {

std::string CommandTailOf(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return Utf8ToCp437(tail);
}

int RunOnTerminal(const std::string& command_tail, AnswerRow answer_row,
                  const std::function<int(Console&)>& program) {
  const bool stdin_is_tty = isatty(STDIN_FILENO) == 1;
  const bool stdout_is_tty = isatty(STDOUT_FILENO) == 1;
  const std::string name = program_invocation_short_name;
  std::vector<std::string> messages;  // for stderr, once the terminal is restored
  int status = 1;
  {
    TerminalSession session(stdin_is_tty, stdout_is_tty);
    FdSink out(STDOUT_FILENO);
    std::unique_ptr<TerminalDisplay> terminal;
    std::unique_ptr<StreamDisplay> stream;
    Display* display;
    if (stdout_is_tty) {
      terminal = std::make_unique<TerminalDisplay>(out, StdoutSize, TerminalSession::SetDisplayMode);
      display = terminal.get();
    } else {
      stream = std::make_unique<StreamDisplay>(out, stdin_is_tty);
      display = stream.get();
    }
    FdKeyboard keyboard(STDIN_FILENO, session.wake_fd(), [&terminal] {
      if (terminal) terminal->Redraw();
    });
    SystemClock clock;
    std::unique_ptr<FileSystem> files = MakeDiskFileSystem(".");
    std::unique_ptr<TunePlayer> tunes = MakeSoundPlayer();
    std::unique_ptr<PrinterPort> printer = MakeSystemPrinter();
    Console console(Console::Devices{keyboard, *display, clock, *tunes, *files, command_tail,
                                     answer_row, printer.get()});

    try {
      status = program(console);
    } catch (const ProgramEnd&) {
      status = 0;
    } catch (const InputEnded&) {
      status = 1;
      messages.push_back("input ended before the program was finished");
    } catch (const std::exception& e) {
      status = 1;
      messages.push_back(e.what());
    } catch (...) {
      status = 1;
      messages.push_back("the program failed");
    }

    messages.insert(messages.begin(), console.messages_after_end().begin(),
                    console.messages_after_end().end());

    try {
      console.Present();
    } catch (const Failure&) {
      // The screen cannot be written any more; the terminal is restored all the same.
    }
    tunes->Stop();
    try {
      if (terminal) terminal->Finish();
      if (stream) stream->Finish();
    } catch (const Failure&) {
    }
  }
  for (const std::string& message : messages) {
    const std::string line = name + ": " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  return status;
}

}  // namespace tolvenar
