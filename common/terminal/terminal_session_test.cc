#include "common/terminal/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/printer/printer.h"
#include "common/storage/disk_file_system.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

/// A fresh directory holding a data file, removed at the end.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(directory_ + "/TOLVENAR.DAT") << kOld; }

  /// The names in the directory.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  /// The data file's content.
  std::string DataFile() const {
    std::ifstream file(directory_ + "/TOLVENAR.DAT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  static constexpr const char* kOld = "186,\"birthday\",\"Ann\"\r\n";
  ScopedTempDir temp_{"tolvenar_session"};
  const std::string directory_ = temp_.path();
};

/// The terminal side of a new pseudo-terminal, opened read-write; -1 on failure.
/// The controlling side is given back in master (kept open by the caller).
int OpenTerminal(int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  return open(ptsname(master), O_RDWR | O_NOCTTY);
}

TEST(RawModeTest, OutputProcessingStaysOnWhenStdoutIsNotTheKeyboardsTerminal) {
  // `tolvenar a | tee log`: the keyboard's terminal shows what another process
  // writes, whose line ends must still start at column 1.
  enum class Output { kSameTerminal, kPipe, kOtherTerminal };
  struct Case {
    const char* name;
    Output output;
    bool opost;
  };
  const Case cases[] = {
      {"stdout is the keyboard's terminal", Output::kSameTerminal, false},
      {"stdout is a pipe", Output::kPipe, true},
      {"stdout is another terminal", Output::kOtherTerminal, true},
  };
  for (const Case& c : cases) {
    int master = -1, other_master = -1;
    const int keyboard = OpenTerminal(master);
    ASSERT_GE(keyboard, 0) << c.name;
    int out = keyboard;
    int pipe_fds[2] = {-1, -1};
    if (c.output == Output::kPipe) {
      ASSERT_EQ(pipe(pipe_fds), 0);
      out = pipe_fds[1];
    } else if (c.output == Output::kOtherTerminal) {
      out = OpenTerminal(other_master);
      ASSERT_GE(out, 0) << c.name;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(keyboard, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      int flags = 0;
      {
        TerminalSession session(true, isatty(STDOUT_FILENO) == 1);
        termios modes{};
        if (tcgetattr(STDIN_FILENO, &modes) != 0) _exit(100);
        if (modes.c_oflag & OPOST) flags |= 1;
        if (modes.c_lflag & ICANON) flags |= 2;
      }
      termios restored{};
      if (tcgetattr(STDIN_FILENO, &restored) == 0 && (restored.c_oflag & OPOST)) flags |= 4;
      _exit(flags);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    const int flags = WEXITSTATUS(status);
    EXPECT_EQ((flags & 1) != 0, c.opost) << c.name;
    EXPECT_EQ(flags & 2, 0) << c.name << ": raw mode (no line editing) all the same";
    EXPECT_NE(flags & 4, 0) << c.name << ": the saved modes are back at the end";
    for (int fd : {keyboard, master, other_master, pipe_fds[0], pipe_fds[1]}) {
      if (fd >= 0) close(fd);
    }
    if (c.output == Output::kOtherTerminal) close(out);
  }
}

/// A file system on disk whose writes are interrupted by a signal halfway.
class SignalledFileSystem : public DiskFileSystem {
 public:
  SignalledFileSystem(std::string directory, int signal_number, WriteGuard& guard)
      : DiskFileSystem(std::move(directory), /*exact_names=*/false, &guard),
        signal_number_(signal_number) {}

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2));
    raise(signal_number_);
    return DiskFileSystem::WriteAll(fd, data.substr(data.size() / 2));
  }

 private:
  int signal_number_;
};

TEST_F(SessionTest, AnEndingSignalWithoutATerminalRemovesTheTemporaryFile) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto run = [&] {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalSession session(false, false);  // neither stdin nor stdout a terminal
      SignalledFileSystem files(directory_, signal_number, session);
      files.Replace("TOLVENAR.DAT", "5,\"new\",\"content\"\r\n");
      std::exit(0);
    };
    EXPECT_EXIT(run(), testing::KilledBySignal(signal_number), "");
    EXPECT_EQ(Entries(), std::vector<std::string>{"TOLVENAR.DAT"});
    EXPECT_EQ(DataFile(), kOld);
  }
}

// Both writers of files, the rewrite and a printer that is a file, in a run
// without a terminal (where SIGXFSZ is ignored only once a write comes).
TEST_F(SessionTest, AWriteBeyondTheFileSizeLimitFailsAsAnError) {
  const std::string printer = directory_ + "/printer";
  const struct {
    const char* name;
    std::function<void(WriteGuard&)> write;
    std::string failure;
  } writers[] = {
      {"rewrite",
       [&](WriteGuard& guard) {
         MakeDiskFileSystem(directory_, &guard)->Replace("TOLVENAR.DAT", std::string(1000, 'x'));
       },
       "TOLVENAR.DAT cannot be written: File too large"},
      {"printer file",
       [&](WriteGuard& guard) { DevicePrinter(printer, &guard).Print(std::string(1000, 'x')); },
       "The printer cannot be used: " + printer + ": File too large"},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    auto run = [&] {
      int status = 1;
      {
        TerminalSession session(false, false);
        const rlimit small{64, 64};
        setrlimit(RLIMIT_FSIZE, &small);
        try {
          writer.write(session);
        } catch (const Failure& failure) {
          status = failure.what() == writer.failure ? 0 : 2;
          if (status != 0) std::fprintf(stderr, "%s\n", failure.what());
        }
      }
      struct sigaction after {};
      sigaction(SIGXFSZ, nullptr, &after);
      if (after.sa_handler != SIG_DFL) status = 3;  // put back with the session
      std::exit(status);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(DataFile(), kOld);
}

TEST_F(SessionTest, WithoutATerminalTheEndingHandlersWaitForTheFirstRewrite) {
  auto handler_of = [](int signal_number) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
  };
  // Nothing asks a run without a terminal to redraw: it makes no wake pipe.
  auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const std::vector<int> ending = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::vector<void (*)(int)> before;  // as this test was started (ignored ones stay ignored)
  for (int signal_number : ending) before.push_back(handler_of(signal_number));
  auto expect_handlers_as_before = [&](bool as_before) {
    for (size_t i = 0; i < ending.size(); ++i) {
      if (!as_before && before[i] == SIG_IGN) continue;
      EXPECT_EQ(handler_of(ending[i]) == before[i], as_before) << strsignal(ending[i]);
    }
  };
  const auto descriptors = open_descriptors();
  {
    TerminalSession session(false, false);
    EXPECT_EQ(session.wake_fd(), -1);
    EXPECT_EQ(open_descriptors(), descriptors);
    MakeDiskFileSystem(directory_, &session)->Read("TOLVENAR.DAT");
    expect_handlers_as_before(true);  // reading leaves nothing to clean up
    EXPECT_EQ(handler_of(SIGXFSZ), SIG_DFL);

    MakeDiskFileSystem(directory_, &session)->Replace("TOLVENAR.DAT", "5,\"new\",\"content\"\r\n");
    expect_handlers_as_before(false);
    EXPECT_EQ(handler_of(SIGXFSZ), SIG_IGN);
  }
  EXPECT_EQ(handler_of(SIGXFSZ), SIG_DFL);
  expect_handlers_as_before(true);
  // A rewrite of a file system without the session installs nothing.
  MakeDiskFileSystem(directory_)->Replace("TOLVENAR.DAT", kOld);
  expect_handlers_as_before(true);
}

}  // namespace
}  // namespace tolvenar
