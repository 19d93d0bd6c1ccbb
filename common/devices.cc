#include "common/devices.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/base/failure.h"
#include "common/printer/printer.h"
#include "common/screen/cp437.h"
#include "common/sound/sound_player.h"
#include "common/sound/tune.h"
#include "common/storage/byte_sink.h"
#include "common/storage/file_system.h"
#include "common/terminal/fd_keyboard.h"
#include "common/terminal/line_display.h"
#include "common/terminal/plain_display.h"
#include "common/terminal/stream_display.h"
#include "common/terminal/terminal_display.h"
#include "common/terminal/terminal_kind.h"
#include "common/terminal/terminal_session.h"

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

/// The devices of a run as its standard streams are: the terminal session, the
/// display (full screen, plain lines for a terminal that cannot move its
/// cursor, or a stream for a pipe) and the keyboard.
class RealDevices {
 public:
  RealDevices(bool stdin_is_tty, bool stdout_is_tty)
      // Only a terminal is asked what it can do: output into a pipe never pays for the look-up.
      : plain_(stdout_is_tty && !CanAddressCursor(getenv("TERM"))),
        // There the terminal's own line editing is used: keys come a line at a time.
        typed_lines_(plain_ && stdin_is_tty),
        session_(stdin_is_tty && !plain_, stdout_is_tty),
        out_(STDOUT_FILENO),
        keyboard_(STDIN_FILENO, session_.wake_fd(), [this] {
          if (terminal_) terminal_->Redraw();
        }) {
    if (plain_) {
      plain_terminal_ = std::make_unique<PlainDisplay>(out_);
      display_ = plain_terminal_.get();
    } else if (stdout_is_tty) {
      terminal_ =
          std::make_unique<TerminalDisplay>(out_, StdoutSize, TerminalSession::SetDisplayMode);
      display_ = terminal_.get();
    } else {
      stream_ = std::make_unique<StreamDisplay>(out_, stdin_is_tty);
      display_ = stream_.get();
    }
    if (typed_lines_) {
      keyboard_.ReadLines([this](bool ends_line) { plain_terminal_->Typed(ends_line); });
    }
  }

  Display& display() { return *display_; }
  Keyboard& keyboard() { return keyboard_; }
  /// False when the terminal hands over whole typed lines.
  bool cursor_keys() const { return !typed_lines_; }

 private:
  const bool plain_;
  const bool typed_lines_;
  TerminalSession session_;  // first in, last out: it restores the terminal
  FdSink out_;
  FdKeyboard keyboard_;
  std::unique_ptr<TerminalDisplay> terminal_;
  std::unique_ptr<PlainDisplay> plain_terminal_;
  std::unique_ptr<StreamDisplay> stream_;
  Display* display_ = nullptr;
};

/// The keyboard of a run that sets the terminal up only when it first reads a key.
class KeyboardWhenAsked : public Keyboard {
 public:
  /// ready sets the terminal up, once, and gives its keyboard.
  explicit KeyboardWhenAsked(std::function<Keyboard&()> ready) : ready_(std::move(ready)) {}
  std::optional<Key> Poll() override { return ready_().Poll(); }
  Key Wait() override { return ready_().Wait(); }
  Key WaitKeyPress() override { return ready_().WaitKeyPress(); }

 private:
  std::function<Keyboard&()> ready_;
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
                  const std::function<int(Console&)>& program, TerminalUse use) {
  // Whether the keys come from a terminal matters only once the terminal is
  // set up: a run that asks nothing of it never asks this either.
  const auto stdin_is_tty = [] { return isatty(STDIN_FILENO) == 1; };
  // The output modes come with the question whether it is a terminal at all.
  termios out_modes{};
  const bool stdout_is_tty = tcgetattr(STDOUT_FILENO, &out_modes) == 0;
  // A run that asks nothing of the terminal yet writes rows that any terminal
  // shows; a type that cannot move the cursor gets its own display at once.
  std::optional<std::string_view> row_end;
  if (use == TerminalUse::kWhenAsked && stdout_is_tty && !TypeCannotAddressCursor(getenv("TERM"))) {
    row_end = RowEndFor(out_modes.c_oflag);
  }
  const std::string name = program_invocation_short_name;
  std::vector<std::string> messages;  // for stderr, once the terminal is restored
  int status = 1;
  {
    // Until a run that waits sets up the terminal, a session without one: it
    // installs the ending handlers when a file comes to be written.
    std::optional<TerminalSession> waiting_session;
    std::optional<RealDevices> real;
    std::optional<LineDisplay> lines;
    std::optional<KeyboardWhenAsked> keyboard_when_asked;
    Console* console_of_run = nullptr;
    FdSink out(STDOUT_FILENO);
    Display* display;
    Keyboard* keyboard;
    if (row_end) {
      waiting_session.emplace(false, false);
      auto ready = [&]() -> RealDevices& {
        if (!real) {
          waiting_session.reset();  // one session at a time
          real.emplace(stdin_is_tty(), true);
          console_of_run->set_cursor_keys(real->cursor_keys());
          lines->HandOver(real->display());
        }
        return *real;
      };
      lines.emplace(out, *row_end, [ready] { ready(); });
      keyboard_when_asked.emplace([ready]() -> Keyboard& { return ready().keyboard(); });
      display = &*lines;
      keyboard = &*keyboard_when_asked;
    } else {
      real.emplace(stdin_is_tty(), stdout_is_tty);
      display = &real->display();
      keyboard = &real->keyboard();
    }
    SystemClock clock;
    std::unique_ptr<FileSystem> files = MakeDiskFileSystem(".");
    std::unique_ptr<TunePlayer> tunes = std::make_unique<PlayerOnDemand>();
    std::unique_ptr<PrinterPort> printer = std::make_unique<PrinterOnDemand>();
    Console console(Console::Devices{*keyboard, *display, clock, *tunes, *files, command_tail,
                                     answer_row, printer.get(), real ? real->cursor_keys() : true});
    console_of_run = &console;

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

    // Output that cannot be written (a full disk, a terminal gone) fails the
    // run: its text is lost. The terminal is restored all the same.
    std::optional<std::string> output_failure;
    try {
      console.Present();
    } catch (const Failure& failure) {
      output_failure = failure.what();
    }
    tunes->Stop();
    try {
      display->Finish();
    } catch (const Failure& failure) {
      if (!output_failure) output_failure = failure.what();
    }
    if (output_failure) {
      // A run that failed already has said why; its output's failure is news
      // only when nothing else was said.
      if (status == 0 || messages.empty()) messages.push_back(*output_failure);
      status = 1;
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
