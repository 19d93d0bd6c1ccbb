#include "common/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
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

}  // namespace
}  // namespace tolvenar
