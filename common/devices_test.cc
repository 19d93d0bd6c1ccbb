#include "common/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace tolvenar {
namespace {

/// Standard output and error of this process pointed elsewhere for a while:
/// output to out_fd, error to a pipe that keeps what is written.
class Redirected {
 public:
  explicit Redirected(int out_fd) {
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    EXPECT_EQ(pipe(err_), 0);
    fflush(stdout);
    fflush(stderr);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_[1], STDERR_FILENO);
    close(err_[1]);
  }
  ~Redirected() { Restore(); }

  /// Puts the streams back and gives what was written to standard error.
  std::string Restore() {
    if (saved_out_ >= 0) {
      dup2(saved_out_, STDOUT_FILENO);
      dup2(saved_err_, STDERR_FILENO);
      close(saved_out_);
      close(saved_err_);
      saved_out_ = -1;
      char buffer[4096];
      for (ssize_t n; (n = read(err_[0], buffer, sizeof buffer)) > 0;) {
        err_text_.append(buffer, static_cast<size_t>(n));
      }
      close(err_[0]);
    }
    return err_text_;
  }

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
  int err_[2] = {-1, -1};
  std::string err_text_;
};

/// A program that prints a row and ends well.
int PrintsARow(Console& con) {
  con.PrintText("I have nothing to report today.", true);
  return 0;
}

TEST(RunOnTerminalTest, OutputThatCannotBeWrittenFailsTheRun) {
  // A full disk, and a pipe whose reader has gone (where SIGPIPE is ignored:
  // otherwise it ends the run as it ends cat). One line on stderr, status 1.
  struct Case {
    const char* name;
    std::function<int()> open_output;  // the descriptor for standard output
    const char* cause;
  };
  const Case cases[] = {
      {"full disk", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); },
       "No space left on device"},
      {"closed pipe",
       [] {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         close(ends[0]);
         return ends[1];
       },
       "Broken pipe"},
  };
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  for (const Case& c : cases) {
    for (TerminalUse use : {TerminalUse::kAtOnce, TerminalUse::kWhenAsked}) {
      SCOPED_TRACE(c.name);
      const int out = c.open_output();
      ASSERT_GE(out, 0);
      int status;
      std::string err;
      {
        Redirected redirected(out);
        status = RunOnTerminal("", AnswerRow::kStay, PrintsARow, use);
        err = redirected.Restore();
      }
      close(out);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, std::string(program_invocation_short_name) +
                         ": the screen cannot be written: " + c.cause + "\n");
    }
  }
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(RunOnTerminalTest, OutputWrittenEndsWell) {
  char path[] = "/tmp/tolvenar-terminal-test-XXXXXX";
  const int out = mkstemp(path);
  ASSERT_GE(out, 0);
  int status;
  std::string err;
  {
    Redirected redirected(out);
    status = RunOnTerminal("", AnswerRow::kStay, PrintsARow, TerminalUse::kWhenAsked);
    err = redirected.Restore();
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  char text[64] = {};
  EXPECT_EQ(pread(out, text, sizeof text - 1, 0), 32);
  EXPECT_STREQ(text, "I have nothing to report today.\n");
  close(out);
  unlink(path);
}

/// A pseudo-terminal pair: the program's end (standard output during a run)
/// and the end that reads what it shows.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(terminal_, 0);
  }
  ~PseudoTerminal() {
    close(terminal_);
    close(master_);
  }
  int terminal() const { return terminal_; }

  /// What the terminal has been sent so far.
  std::string Shown() const {
    std::string text;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

/// Whether the terminal on standard output is in its own line mode now.
bool InLineMode() {
  termios modes{};
  return tcgetattr(STDOUT_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

TEST(RunOnTerminalTest, AReportOnATerminalSetsItUpOnlyWhenItMustDrawTheScreen) {
  // A run that only prints rows leaves the terminal's modes alone and writes
  // its rows in one go as the terminal shows lines; the first clear of the
  // screen sets the terminal up for full-screen drawing. Either way the
  // terminal's modes are as they were once the run has ended.
  const char* old_term = getenv("TERM");
  const std::string saved_term = old_term ? old_term : "";
  setenv("TERM", "xterm", 1);
  struct Case {
    const char* name;
    std::function<void(Console&)> program;
    bool line_mode_during_run;
  };
  const Case cases[] = {
      {"rows only", [](Console& con) { con.PrintText("I have nothing to report today.", true); },
       true},
      {"a clear",
       [](Console& con) {
         con.PrintText("I have nothing to report today.", true);
         con.ClearScreen();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
    bool line_mode = false;
    int status;
    std::string err;
    {
      // Keys too come from the terminal, as in a login shell.
      const int saved_in = dup(STDIN_FILENO);
      dup2(pty.terminal(), STDIN_FILENO);
      Redirected redirected(pty.terminal());
      status = RunOnTerminal(
          "", AnswerRow::kStay,
          [&](Console& con) {
            c.program(con);
            line_mode = InLineMode();
            return 0;
          },
          TerminalUse::kWhenAsked);
      err = redirected.Restore();
      dup2(saved_in, STDIN_FILENO);
      close(saved_in);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(line_mode, c.line_mode_during_run);
    const std::string shown = pty.Shown();
    if (c.line_mode_during_run) {
      // The terminal turns the row's LF into CR LF; nothing else is sent.
      EXPECT_EQ(shown, "I have nothing to report today.\r\n");
    } else {
      EXPECT_NE(shown.find('\033'), std::string::npos) << shown;
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
  if (old_term) {
    setenv("TERM", saved_term.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

}  // namespace
}  // namespace tolvenar
