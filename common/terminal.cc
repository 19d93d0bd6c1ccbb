#include "common/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include "common/cp437.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/large_stack.h"

namespace tolvenar {

namespace {

/// The time on the steady clock, in milliseconds.
int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

/// The text of an errno value.
std::string ErrorText(int error) { return std::strerror(error); }

// The terminal state that the signal handlers need. They may run on any
// thread at any moment, so they only read these and call async-signal-safe
// functions.
termios g_saved_termios{};            // the modes before the program started
termios g_raw_termios{};              // the raw modes the program runs in
volatile sig_atomic_t g_raw_active = 0;
volatile sig_atomic_t g_full_screen = 0;
volatile sig_atomic_t g_leave_row = 1;  // where the shell takes over, 1-based ...
volatile sig_atomic_t g_leave_next_row = 0;  // ... and whether on the row after it
int g_wake_write_fd = -1;             // wakes the keyboard for a redraw

/// Writes all of a text from a signal handler, ignoring errors.
void SafeWrite(const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

/// Puts the terminal back as the shell expects it, from a signal handler: in
/// full-screen mode the cursor shown where a normal end leaves it, and the
/// saved modes.
void RestoreFromHandler() {
  if (g_full_screen) {
    // "ESC [ <row> ; 1 H", a line end when the cursor stood inside its row,
    // then the cursor shown again.
    char text[48] = "\x1b[";
    size_t size = 2;
    char digits[12];
    int count = 0;
    for (int row = g_leave_row < 1 ? 1 : g_leave_row; row > 0; row /= 10) {
      digits[count++] = static_cast<char>('0' + row % 10);
    }
    while (count > 0) text[size++] = digits[--count];
    const char* tail = g_leave_next_row ? ";1H\r\n\x1b[?25h" : ";1H\x1b[?25h";
    for (const char* c = tail; *c; ++c) text[size++] = *c;
    SafeWrite(text, size);
  }
  if (g_raw_active) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

/// Wakes the keyboard's wait so that the screen is drawn again.
void WakeForRedraw() {
  if (g_wake_write_fd >= 0) {
    ssize_t ignored = write(g_wake_write_fd, "w", 1);  // a full pipe already wakes
    (void)ignored;
  }
}

/// SIGINT, SIGTERM, SIGHUP, SIGQUIT: restore, then die of the signal so that
/// the exit status tells it.
void OnEndingSignal(int signal_number) {
  RestoreFromHandler();
  RemovePendingTemporaryFile();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as soon as the handler returns
}

/// SIGTSTP (Ctrl-Z): restore, stop, and on continuing go back to raw mode and redraw.
void OnStopSignal(int) {
  const int saved_errno = errno;
  RestoreFromHandler();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  struct sigaction again {};
  again.sa_handler = OnStopSignal;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &again, nullptr);
  if (g_raw_active) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_termios);
  WakeForRedraw();
  errno = saved_errno;
}

/// SIGCONT (also after a SIGSTOP) and SIGWINCH: the screen must be drawn again.
void OnRedrawSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGCONT && g_raw_active) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_termios);
  }
  WakeForRedraw();
  errno = saved_errno;
}

/// The size of the terminal on standard output (80x25 when it cannot be told).
TerminalSize StdoutSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {};
}

/// The terminal set up for the program's run and put back when it ends: raw
/// mode on a terminal keyboard, the signal handlers, the wake pipe.
class TerminalSession {
 public:
  /// Sets up what the standard streams that are terminals need.
  TerminalSession(bool stdin_is_tty, bool stdout_is_tty) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    g_wake_write_fd = wake_[1];
    if (stdin_is_tty && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
      termios raw = g_saved_termios;
      raw.c_lflag &= ~ICANON;  // keys come one at a time, not a line at a time
      raw.c_lflag &= ~ECHO;    // the program echoes what is typed through the model
      raw.c_lflag &= ~IEXTEN;  // Ctrl-V and Ctrl-O are keys, not line-discipline commands
      raw.c_iflag &= ~IXON;    // Ctrl-S and Ctrl-Q are keys, not flow control
      raw.c_iflag &= ~ICRNL;   // Enter arrives as '\r', told apart from Ctrl-J
      raw.c_oflag &= ~OPOST;   // '\n' is not turned into "\r\n": the display writes both
      raw.c_cc[VMIN] = 1;      // a read returns as soon as one byte is there ...
      raw.c_cc[VTIME] = 0;     // ... and has no timer; poll does the waiting
      // ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z raise their signals.
      g_raw_termios = raw;
      if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) g_raw_active = 1;
    }
    if (stdin_is_tty || stdout_is_tty) {
      Install(SIGINT, OnEndingSignal);
      Install(SIGTERM, OnEndingSignal);
      Install(SIGHUP, OnEndingSignal);
      Install(SIGQUIT, OnEndingSignal);
      Install(SIGTSTP, OnStopSignal);
      Install(SIGCONT, OnRedrawSignal);
      Install(SIGWINCH, OnRedrawSignal);
    }
  }

  /// Puts back the saved modes and the old handlers.
  ~TerminalSession() {
    for (auto it = installed_.rbegin(); it != installed_.rend(); ++it) {
      sigaction(it->first, &it->second, nullptr);
    }
    if (g_raw_active) {
      tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_termios);
      g_raw_active = 0;
    }
    g_wake_write_fd = -1;
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// The end of the pipe that becomes readable when a redraw is due.
  int wake_fd() const { return wake_[0]; }

 private:
  /// Installs a handler, keeping the old one to put back.
  void Install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old {};
    if (sigaction(signal_number, &action, &old) != 0) return;
    if (old.sa_handler == SIG_IGN && signal_number != SIGCONT && signal_number != SIGWINCH) {
      // A signal the parent ignores (a job started in the background) stays ignored.
      sigaction(signal_number, &old, nullptr);
      return;
    }
    installed_.emplace_back(signal_number, old);
  }

  int wake_[2] = {-1, -1};
  std::vector<std::pair<int, struct sigaction>> installed_;
};

}  // namespace

void FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd out{fd_, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (errno != EINTR) {
      throw Failure(FailureKind::kConsole, "the screen cannot be written: " + ErrorText(errno));
    }
  }
}

// ---- FdKeyboard ----

FdKeyboard::FdKeyboard(int fd, int wake_fd, std::function<void()> on_wake)
    : fd_(fd), wake_fd_(wake_fd), on_wake_(std::move(on_wake)) {}

void FdKeyboard::Add(const std::vector<Key>& keys) {
  if (next_key_ == keys_.size()) {
    keys_.clear();
    next_key_ = 0;
  }
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void FdKeyboard::Read(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int ready = poll(fds, wake_fd_ >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    throw Failure(FailureKind::kConsole, "the keyboard cannot be read: " + ErrorText(errno));
  }
  if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (read(wake_fd_, drain, sizeof drain) > 0) {
    }
    if (on_wake_) on_wake_();
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    char buffer[4096];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      Add(decoder_.Feed(std::string_view(buffer, static_cast<size_t>(got)), NowMs()));
    } else if (got == 0 || errno == EIO || errno == EBADF) {
      // The end of a pipe or file, or a terminal that hung up.
      ended_ = true;
      Add(decoder_.Finish());
    } else if (errno != EINTR && errno != EAGAIN) {
      throw Failure(FailureKind::kConsole, "the keyboard cannot be read: " + ErrorText(errno));
    }
  } else {
    Add(decoder_.Feed({}, NowMs()));  // a lone escape may have waited long enough
  }
}

std::optional<Key> FdKeyboard::Poll() {
  if (next_key_ == keys_.size() && !ended_) Read(0);
  if (next_key_ == keys_.size()) return std::nullopt;
  return std::move(keys_[next_key_++]);
}

Key FdKeyboard::Wait() {
  while (next_key_ == keys_.size()) {
    if (ended_) throw InputEnded{};
    int timeout_ms = -1;
    if (std::optional<int64_t> deadline = decoder_.Deadline()) {
      timeout_ms = static_cast<int>(std::max<int64_t>(*deadline - NowMs(), 0));
    }
    Read(timeout_ms);
  }
  return std::move(keys_[next_key_++]);
}

// ---- TerminalDisplay ----

TerminalDisplay::TerminalDisplay(ByteSink& sink, SizeSource size, ModeListener on_mode)
    : sink_(sink), size_source_(std::move(size)), on_mode_(std::move(on_mode)) {}

void TerminalDisplay::Flush() {
  if (line_.empty()) return;
  std::string bytes;
  bytes.swap(line_);
  sink_.Write(bytes);
}

void TerminalDisplay::OnChar(unsigned char c) {
  if (!full_screen_) AppendCp437AsUtf8(line_, c);
}

void TerminalDisplay::OnNewRow() {
  if (full_screen_) return;
  line_ += "\r\n";
  Flush();
}

void TerminalDisplay::OnLocate(int row, int col) {
  if (full_screen_) return;
  line_ += CursorTo(row - 1, col - 1);
  Flush();
}

void TerminalDisplay::OnErase() {
  if (!full_screen_) line_ += "\b \b";
}

void TerminalDisplay::OnClear() {
  if (full_screen_) return;
  Flush();
  full_screen_ = true;
  drawn_.reset();  // the first drawing clears the terminal
  size_ = size_source_();
  Notify();
}

void TerminalDisplay::Present(const Screen& screen) {
  if (!full_screen_) {
    Flush();
    return;
  }
  model_ = Frame::Of(screen);
  Draw();
}

void TerminalDisplay::Redraw() {
  if (!full_screen_ || !model_) return;
  drawn_.reset();
  Draw();
}

void TerminalDisplay::Draw() {
  const TerminalSize size = size_source_();
  if (size != size_) {
    size_ = size;
    drawn_.reset();
  }
  const std::string bytes = NewFrame(drawn_ ? &*drawn_ : nullptr, *model_, size_);
  // If the write fails the terminal's content is unknown: the next drawing starts over.
  drawn_.reset();
  if (!bytes.empty()) sink_.Write(bytes);
  drawn_ = model_;
  Notify();
}

void TerminalDisplay::Notify() {
  if (on_mode_) on_mode_(full_screen_, model_ ? LeavePlaceOf(*model_, size_) : LeavePlace{});
}

void TerminalDisplay::Finish() {
  if (!full_screen_) {
    Flush();
    return;
  }
  if (model_) {
    Draw();
    sink_.Write(LeaveFrame(*model_, size_));
  }
  full_screen_ = false;
  Notify();
}

// ---- StreamDisplay ----

StreamDisplay::StreamDisplay(ByteSink& sink, bool show_partial_line)
    : sink_(sink), show_partial_line_(show_partial_line) {}

void StreamDisplay::OnChar(unsigned char c) { AppendCp437AsUtf8(line_, c); }

void StreamDisplay::OnNewRow() {
  done_ += line_;
  done_ += '\n';
  line_.clear();
  line_written_ = false;
  if (done_.size() >= 4096) Flush();
}

void StreamDisplay::EndLine() {
  if (!line_.empty() || line_written_) OnNewRow();
}

void StreamDisplay::OnLocate(int, int) { EndLine(); }

void StreamDisplay::OnClear() { EndLine(); }

void StreamDisplay::OnErase() {
  // Drop the last UTF-8 character: its continuation bytes, then its lead.
  while (!line_.empty() && (static_cast<unsigned char>(line_.back()) & 0xC0) == 0x80) {
    line_.pop_back();
  }
  if (!line_.empty()) line_.pop_back();
}

void StreamDisplay::Flush() {
  if (done_.empty()) return;
  std::string bytes;
  bytes.swap(done_);
  sink_.Write(bytes);
}

void StreamDisplay::Present(const Screen&) {
  if (show_partial_line_ && !line_.empty()) {
    done_ += line_;
    line_.clear();
    line_written_ = true;
  }
  Flush();
}

void StreamDisplay::Finish() {
  EndLine();
  Flush();
}

// ---- RunOnTerminal ----

int RunOnTerminal(const std::string& command_tail, AnswerRow answer_row,
                  const std::function<int(Console&)>& program) {
  const bool stdin_is_tty = isatty(STDIN_FILENO) == 1;
  const bool stdout_is_tty = isatty(STDOUT_FILENO) == 1;
  const std::string name = program_invocation_short_name;
  std::string message;
  int status = 1;
  {
    TerminalSession session(stdin_is_tty, stdout_is_tty);
    FdSink out(STDOUT_FILENO);
    std::unique_ptr<TerminalDisplay> terminal;
    std::unique_ptr<StreamDisplay> stream;
    Display* display;
    if (stdout_is_tty) {
      terminal = std::make_unique<TerminalDisplay>(out, StdoutSize, [](bool full, LeavePlace leave) {
        g_leave_row = leave.row + 1;
        g_leave_next_row = leave.next_row ? 1 : 0;
        g_full_screen = full ? 1 : 0;
      });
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

    RunOnLargeStack([&] {
      try {
        status = program(console);
      } catch (const ProgramEnd&) {
        status = 0;
      } catch (const InputEnded&) {
        status = 1;
        message = "input ended before the program was finished";
      } catch (const std::exception& e) {
        status = 1;
        message = e.what();
      } catch (...) {
        status = 1;
        message = "the program failed";
      }
    });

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
  if (!message.empty()) {
    const std::string line = name + ": " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  return status;
}

}  // namespace tolvenar
