#include "common/terminal/terminal_session.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/base/signals.h"

namespace tolvenar {

namespace {

// The terminal state that the signal handlers need. They only read these and
// call async-signal-safe functions.
termios g_saved_termios{};  // the modes before the program started
termios g_raw_termios{};    // the raw modes the program runs in
volatile sig_atomic_t g_raw_active = 0;
volatile sig_atomic_t g_full_screen = 0;
volatile sig_atomic_t g_leave_row = 1;       // where the shell takes over, 1-based ...
volatile sig_atomic_t g_leave_next_row = 0;  // ... and whether on the row after it
int g_wake_write_fd = -1;                    // wakes the keyboard for a redraw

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
  again.sa_mask = SessionSignals();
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

/// True when standard output is the very terminal that fd is.
bool StdoutIsTerminalOf(int fd) {
  struct stat terminal {
  }, out{};
  if (fstat(fd, &terminal) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
  return S_ISCHR(out.st_mode) && isatty(STDOUT_FILENO) == 1 && out.st_rdev == terminal.st_rdev;
}

}  // namespace

TerminalSession::TerminalSession(bool raw_keyboard, bool stdout_is_tty) {
  // Only the handlers of a run with a terminal write to the wake pipe; a run
  // without one (a login report into a pipe) is spared making it.
  const bool on_terminal = raw_keyboard || stdout_is_tty;
  if (int fds[2]; on_terminal && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_[0].reset(fds[0]);
    wake_[1].reset(fds[1]);
  }
  g_wake_write_fd = wake_[1].get();
  if (raw_keyboard && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
    termios raw = g_saved_termios;
    raw.c_lflag &= ~ICANON;  // keys come one at a time, not a line at a time
    raw.c_lflag &= ~ECHO;    // the program echoes what is typed through the model
    raw.c_lflag &= ~IEXTEN;  // Ctrl-V and Ctrl-O are keys, not line-discipline commands
    raw.c_iflag &= ~IXON;    // Ctrl-S and Ctrl-Q are keys, not flow control
    raw.c_iflag &= ~ICRNL;   // Enter arrives as '\r', told apart from Ctrl-J
    // '\n' is not turned into "\r\n": the display writes both. Where the
    // program's own output goes elsewhere (`tolvenar a | tee log`), others
    // write to this terminal, so it keeps its output processing for them.
    if (StdoutIsTerminalOf(STDIN_FILENO)) raw.c_oflag &= ~OPOST;
    raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there ...
    raw.c_cc[VTIME] = 0;  // ... and has no timer; poll does the waiting
    // ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z raise their signals.
    g_raw_termios = raw;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) g_raw_active = 1;
  }
  // Every run ends cleanly on these, with or without a terminal: a rewrite
  // under way must not leave its temporary file behind. Without a terminal
  // they have nothing else to do, so they wait for the first write.
  if (on_terminal) {
    InstallEndingHandlers();
    Install(SIGTSTP, OnStopSignal);
    Install(SIGCONT, OnRedrawSignal);
    Install(SIGWINCH, OnRedrawSignal);
  }
}

TerminalSession::~TerminalSession() {
  for (auto it = installed_.rbegin(); it != installed_.rend(); ++it) {
    sigaction(it->first, &it->second, nullptr);
  }
  if (g_raw_active) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_termios);
    g_raw_active = 0;
  }
  g_full_screen = 0;
  g_wake_write_fd = -1;  // before the pipe closes with the members
}

void TerminalSession::InstallEndingHandlers() {
  if (ending_handlers_) return;
  ending_handlers_ = true;
  Install(SIGINT, OnEndingSignal);
  Install(SIGTERM, OnEndingSignal);
  Install(SIGHUP, OnEndingSignal);
  Install(SIGQUIT, OnEndingSignal);
  // Beyond the file-size limit a write fails with EFBIG ("File too large")
  // and takes the ordinary failure path, instead of the signal killing the
  // process halfway through a rewrite.
  Install(SIGXFSZ, SIG_IGN);
}

void TerminalSession::Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // A handler runs with the session's signals blocked, so that no other of
  // them interrupts it halfway through restoring the terminal. An ignored
  // signal runs nothing, so its mask is left as the empty set that the
  // zeroed action holds.
  if (handler != SIG_IGN) action.sa_mask = SessionSignals();
  action.sa_flags = SA_RESTART;
  struct sigaction old {};
  if (sigaction(signal_number, &action, &old) != 0) return;
  if (old.sa_handler == SIG_IGN && handler != SIG_IGN && signal_number != SIGCONT &&
      signal_number != SIGWINCH) {
    // A signal the parent ignores (a job started in the background) stays ignored.
    sigaction(signal_number, &old, nullptr);
    return;
  }
  installed_.emplace_back(signal_number, old);
}

void TerminalSession::SetDisplayMode(bool full_screen, LeavePlace leave) {
  g_leave_row = leave.row + 1;
  g_leave_next_row = leave.next_row ? 1 : 0;
  g_full_screen = full_screen ? 1 : 0;
}

TerminalSize StdoutSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {};
}

}  // namespace tolvenar
