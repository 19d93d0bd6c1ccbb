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
#include "common/storage/disk_file_system.h"
#include "common/terminal/byte_sink.h"
#include "common/terminal/cursorless_terminal_display.h"
#include "common/terminal/deferred_terminal_display.h"
#include "common/terminal/fd_keyboard.h"
#include "common/terminal/pipe_or_file_display.h"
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
  explicit PrinterOnDemand(WriteGuard& guard) : guard_(guard) {}
  void Print(std::string_view job) override {
    if (!printer_) printer_ = MakeSystemPrinter(&guard_);
    printer_->Print(job);
  }

 private:
  WriteGuard& guard_;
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
      plain_terminal_ = std::make_unique<CursorlessTerminalDisplay>(out_);
      display_ = plain_terminal_.get();
    } else if (stdout_is_tty) {
      terminal_ =
          std::make_unique<TerminalDisplay>(out_, StdoutSize, TerminalSession::SetDisplayMode);
      display_ = terminal_.get();
    } else {
      stream_ = std::make_unique<PipeOrFileDisplay>(out_, stdin_is_tty);
      display_ = stream_.get();
    }
    if (typed_lines_) {
      keyboard_.ReadLines([this](bool ends_line) { plain_terminal_->Typed(ends_line); });
    }
  }

  Display& display() { return *display_; }
  Keyboard& keyboard() { return keyboard_; }
  TerminalSession& session() { return session_; }
  /// False when the terminal hands over whole typed lines.
  bool cursor_keys() const { return !typed_lines_; }

 private:
  const bool plain_;
  const bool typed_lines_;
  TerminalSession session_;  // first in, last out: it restores the terminal
  FdSink out_;
  FdKeyboard keyboard_;
  std::unique_ptr<TerminalDisplay> terminal_;
  std::unique_ptr<CursorlessTerminalDisplay> plain_terminal_;
  std::unique_ptr<PipeOrFileDisplay> stream_;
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
  return Utf8ToCp437Lossy(tail);
}

namespace {

/// One run of a program on the real devices, in the order of its steps: the
/// devices chosen as the standard streams are (SetUpDevices), the program run
/// (RunProgram), its output written and the display finished (FinishOutput).
/// The terminal is restored when the run is destroyed; what it has to say on
/// stderr (messages) is written only after that.
class TerminalRun : public WriteGuard {
 public:
  TerminalRun(const std::string& command_tail, AnswerRow answer_row, TerminalUse use)
      : files_(MakeDiskFileSystem(".", this)) {
    SetUpDevices(use);
    console_.emplace(Console::Devices{*keyboard_, *display_, clock_, tunes_, *files_, command_tail,
                                      answer_row, &printer_, real_ ? real_->cursor_keys() : true});
  }

  /// Runs the program and finishes its output; gives the exit status.
  int Run(const std::function<int(Console&)>& program) {
    RunProgram(program);
    FinishOutput();
    return status_;
  }

  /// The lines for stderr, the console's own first.
  std::vector<std::string> TakeMessages() { return std::move(messages_); }

  /// Before a file is written: the session of the moment installs the
  /// ending handlers (a session on a terminal has them from its start).
  void BeforeWriting() override {
    if (waiting_session_) {
      waiting_session_->BeforeWriting();
    } else {
      real_->session().BeforeWriting();
    }
  }

 private:
  /// Chooses the display and the keyboard. A run that asks nothing of the
  /// terminal yet (use kWhenAsked) writes rows that any terminal shows, in a
  /// session without a terminal (it installs the ending handlers when a file
  /// comes to be written), and sets the terminal up only when it first moves
  /// the cursor, clears, or reads a key. A terminal type that cannot move the
  /// cursor gets its own display at once.
  void SetUpDevices(TerminalUse use) {
    // The output modes come with the question whether it is a terminal at all.
    termios out_modes{};
    const bool stdout_is_tty = tcgetattr(STDOUT_FILENO, &out_modes) == 0;
    std::optional<std::string_view> row_end;
    if (use == TerminalUse::kWhenAsked && stdout_is_tty &&
        !TypeCannotAddressCursor(getenv("TERM"))) {
      row_end = RowEndFor(out_modes.c_oflag);
    }
    if (!row_end) {
      real_.emplace(StdinIsTty(), stdout_is_tty);
      display_ = &real_->display();
      keyboard_ = &real_->keyboard();
      return;
    }
    waiting_session_.emplace(false, false);
    lines_.emplace(out_, *row_end, [this] { SetUpTerminal(); });
    keyboard_when_asked_.emplace([this]() -> Keyboard& { return SetUpTerminal().keyboard(); });
    display_ = &*lines_;
    keyboard_ = &*keyboard_when_asked_;
  }

  /// The deferred set-up of a run that started with rows only: the real
  /// devices replace the waiting session (one session at a time), and the
  /// rows not yet written go to the terminal's own display. Done once.
  RealDevices& SetUpTerminal() {
    if (!real_) {
      waiting_session_.reset();
      real_.emplace(StdinIsTty(), true);
      console_->set_cursor_keys(real_->cursor_keys());
      lines_->HandOver(real_->display());
    }
    return *real_;
  }

  /// Whether the keys come from a terminal matters only once the terminal is
  /// set up: a run that asks nothing of it never asks this either.
  static bool StdinIsTty() { return isatty(STDIN_FILENO) == 1; }

  void RunProgram(const std::function<int(Console&)>& program) {
    try {
      status_ = program(*console_);
    } catch (const ProgramEnd&) {
      status_ = 0;
    } catch (const InputEnded&) {
      Fail("input ended before the program was finished");
    } catch (const std::exception& e) {
      Fail(e.what());
    } catch (...) {
      Fail("the program failed");
    }
    messages_.insert(messages_.begin(), console_->messages_after_end().begin(),
                     console_->messages_after_end().end());
  }

  /// Shows the last screen, stops a tune and finishes the display. Output
  /// that cannot be written (a full disk, a terminal gone) fails the run: its
  /// text is lost. A run that failed already has said why; the output's
  /// failure is news only when nothing else was said.
  void FinishOutput() {
    std::optional<std::string> output_failure;
    try {
      console_->Present();
    } catch (const Failure& failure) {
      output_failure = failure.what();
    }
    tunes_.Stop();
    try {
      display_->Finish();
    } catch (const Failure& failure) {
      if (!output_failure) output_failure = failure.what();
    }
    if (output_failure) {
      if (status_ == 0 || messages_.empty()) messages_.push_back(*output_failure);
      status_ = 1;
    }
  }

  void Fail(std::string message) {
    status_ = 1;
    messages_.push_back(std::move(message));
  }

  // Destroyed in reverse order: the session that restores the terminal last.
  std::optional<TerminalSession> waiting_session_;
  std::optional<RealDevices> real_;
  FdSink out_{STDOUT_FILENO};
  std::optional<DeferredTerminalDisplay> lines_;
  std::optional<KeyboardWhenAsked> keyboard_when_asked_;
  Display* display_ = nullptr;
  Keyboard* keyboard_ = nullptr;
  SystemClock clock_;
  std::unique_ptr<FileSystem> files_;
  PlayerOnDemand tunes_;
  PrinterOnDemand printer_{*this};
  std::optional<Console> console_;
  int status_ = 1;
  std::vector<std::string> messages_;
};

}  // namespace

int RunOnTerminal(const std::string& command_tail, AnswerRow answer_row,
                  const std::function<int(Console&)>& program, TerminalUse use) {
  std::vector<std::string> messages;
  int status;
  {
    TerminalRun run(command_tail, answer_row, use);
    status = run.Run(program);
    messages = run.TakeMessages();
  }
  const std::string name = program_invocation_short_name;
  for (const std::string& message : messages) {
    const std::string line = name + ": " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  return status;
}

}  // namespace tolvenar
