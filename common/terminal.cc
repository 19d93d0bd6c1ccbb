#include "common/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "common/byte_sink.h"
#include "common/cp437.h"
#include "common/failure.h"
#include "common/fd_keyboard.h"
#include "common/file_system.h"
#include "common/plain_display.h"
#include "common/printer.h"
#include "common/sound_player.h"
#include "common/stream_display.h"
#include "common/terminal_display.h"
#include "common/terminal_kind.h"
#include "common/terminal_session.h"
#include "common/tune.h"

namespace tolvenar {

namespace {

/// The sound player, made when the first tune plays: most runs play none.
class PlayerOnDemand : public TunePlayer {
 public:
  void Play(const Tune& tune) override {
    if (!player_) player_ = MakeSoundPlayer();
    player_->Play(tune);
  }
  void Stop() override {
    if (player_) player_->Stop();
  }

 private:
  std::unique_ptr<TunePlayer> player_;
};

/// The system printer, made when the first job is sent.
class PrinterOnDemand : public PrinterPort {
 public:
  void Print(std::string_view job) override {
    if (!printer_) printer_ = MakeSystemPrinter();
    printer_->Print(job);
  }

 private:
  std::unique_ptr<PrinterPort> printer_;
};

}  // namespace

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
  // Only a terminal is asked what it can do: output into a pipe never pays for the look-up.
  const bool plain = stdout_is_tty && !CanAddressCursor(getenv("TERM"));
  // There the terminal's own line editing is used: keys come a line at a time.
  const bool typed_lines = plain && stdin_is_tty;
  const std::string name = program_invocation_short_name;
  std::vector<std::string> messages;  // for stderr, once the terminal is restored
  int status = 1;
  {
    TerminalSession session(stdin_is_tty && !plain, stdout_is_tty);
    FdSink out(STDOUT_FILENO);
    std::unique_ptr<TerminalDisplay> terminal;
    std::unique_ptr<PlainDisplay> plain_terminal;
    std::unique_ptr<StreamDisplay> stream;
    Display* display;
    if (plain) {
      plain_terminal = std::make_unique<PlainDisplay>(out);
      display = plain_terminal.get();
    } else if (stdout_is_tty) {
      terminal =
          std::make_unique<TerminalDisplay>(out, StdoutSize, TerminalSession::SetDisplayMode);
      display = terminal.get();
    } else {
      stream = std::make_unique<StreamDisplay>(out, stdin_is_tty);
      display = stream.get();
    }
    FdKeyboard keyboard(STDIN_FILENO, session.wake_fd(), [&terminal] {
      if (terminal) terminal->Redraw();
    });
    if (typed_lines) {
      keyboard.ReadLines([&plain_terminal](bool ends_line) { plain_terminal->Typed(ends_line); });
    }
    SystemClock clock;
    std::unique_ptr<FileSystem> files = MakeDiskFileSystem(".");
    std::unique_ptr<TunePlayer> tunes = std::make_unique<PlayerOnDemand>();
    std::unique_ptr<PrinterPort> printer = std::make_unique<PrinterOnDemand>();
    Console console(Console::Devices{keyboard, *display, clock, *tunes, *files, command_tail,
                                     answer_row, printer.get(), !typed_lines});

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
      display->Finish();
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
