/*
 * Tests the way of a print job from the console's items to the printer ports. The console tests
 * catch the finished job in a fake port and compare its bytes. The port tests run DevicePrinter on
 * files, links, a FIFO and /dev/full, and QueuePrinter on shell scripts that take the place of lp,
 * mostly comparing the whole failure message. Some tests change the current directory or the
 * signal mask, which outlast a test, and so put them back.
 */
#include "common/printer/printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/console.h"
#include "testing/fakes.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

/// One call of PrintTextOnPrinter.
struct Item {
  std::string text;
  bool end_row;
};

class PrinterConsoleTest : public ::testing::Test, protected FakeDevices {
 protected:
  PrinterConsoleTest() : FakeDevices("03-07-1991") {}
  /// A console whose print jobs go to port (none when nullptr).
  Console MakeConsole(PrinterPort* port) {
    Console::Devices devices = Wiring();
    devices.printer = port;
    return Console(devices);
  }
};

TEST_F(PrinterConsoleTest, LaysOutItemsOnLinesEightyWide) {
  // After 70 characters 10 columns are left, so an item of 10 fits and fills the line, while one
  // of 11 moves to the next. The 85 start at column 0, where no line end comes first, and split
  // into 80 and 5.
  const std::string x80(80, 'x'), x79(79, 'x'), x70(70, 'x'), y11(11, 'y'), z85(85, 'z');
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string job;
  };
  // A line that fills up ends itself, so end_row after exactly 80 characters adds a second line
  // end. Sending a job adds none: an unfinished line goes out as it stands.
  const Case cases[] = {
      {"short line", {{"abc", true}}, "abc\r\n"},
      {"empty text ends the line", {{"", true}, {"a", true}}, "\r\na\r\n"},
      {"items on one line", {{"ab", false}, {"cd", true}}, "abcd\r\n"},
      {"79 characters: one line end", {{x79, true}}, x79 + "\r\n"},
      {"80 characters: the width's line end, then an empty line", {{x80, true}}, x80 + "\r\n\r\n"},
      {"80 characters in two items",
       {{x70, false}, {std::string(10, 'y'), true}},
       x70 + std::string(10, 'y') + "\r\n\r\n"},
      {"an item that does not fit starts a new line",
       {{x70, false}, {y11, true}},
       x70 + "\r\n" + y11 + "\r\n"},
      {"a long item at the line start wraps",
       {{z85, true}},
       std::string(80, 'z') + "\r\n" + std::string(5, 'z') + "\r\n"},
      {"unfinished line", {{"ab", false}}, "ab"},
  };
  for (const Case& c : cases) {
    CapturingPrinter port;
    Console con = MakeConsole(&port);
    for (const Item& item : c.items) con.PrintTextOnPrinter(item.text, item.end_row);
    con.SendPrinterJob();
    ASSERT_EQ(port.jobs.size(), 1u) << c.name;
    EXPECT_EQ(port.jobs[0], c.job) << c.name;
    EXPECT_EQ(con.screen().Text(), "") << c.name << ": the printer does not write on the screen";
  }
}

TEST_F(PrinterConsoleTest, NumbersAsOnTheScreenAndOneJobPerSend) {
  Console con = MakeConsole(&printer);
  con.PrintTextOnPrinter("  Page:", false);
  con.PrintNumberOnPrinter(10, true);
  con.PrintNumberOnPrinter(-3, false);
  con.SendPrinterJob();
  con.PrintTextOnPrinter("next", true);
  con.SendPrinterJob();
  // A number has a blank or a minus sign in front and a blank behind: 10 prints as " 10 " and -3
  // as "-3 ". The first job stops in mid-line, and the second holds only its own text.
  EXPECT_EQ(printer.jobs, (std::vector<std::string>{"  Page: 10 \r\n-3 ", "next\r\n"}));
}

TEST_F(PrinterConsoleTest, NoPrinterAndAFailingPrinterAreFailures) {
  Console without = MakeConsole(nullptr);
  // Stands outside the try block: printing an item only collects it, and the missing printer shows
  // at the send.
  without.PrintTextOnPrinter("a", true);
  try {
    without.SendPrinterJob();
    FAIL() << "no failure without a printer";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kPrinter);
  }
  printer.failure = "The printer cannot be used: out of paper";
  Console con = MakeConsole(&printer);
  con.PrintTextOnPrinter("a", true);
  EXPECT_THROW(con.SendPrinterJob(), Failure);
  EXPECT_TRUE(printer.jobs.empty());
}

TEST(PrinterJobToUtf8Test, GlyphsForCharactersControlsKept) {
  // Bytes from 0x20 up become glyphs, such as 0xB3 the vertical rule and 0x81 the u umlaut; those
  // below pass unchanged. The line end after the form feed stays here, while QueueJobText drops
  // it.
  EXPECT_EQ(PrinterJobToUtf8("Date  \xB3 \xCD\xD8\xCD \x81\r\n\x0C\r\n"),
            "Date  │ ═╪═ ü\r\n\x0C\r\n");
}

/// A fresh temporary directory, removed with its files at the end.
class TempDirTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_.PathOf(name); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  /// Writes an executable shell script.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = Path(name);
    // The temporary stream closes at the end of this statement; a script still open for writing
    // could not be run (ETXTBSY). A later script of the same name replaces this one.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }
  /// The cause of the printer failure that printing job on port raises.
  static std::string FailureCause(PrinterPort& port, std::string_view job) {
    try {
      port.Print(job);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kPrinter);
      return failure.what();
    }
    // Equals no failure message, so a job that went through unexpectedly fails the caller's
    // comparison.
    return "<printed>";
  }
  // Must stay declared before dir_, which is initialized from it: members are set up in the order
  // of declaration.
  ScopedTempDir temp_{"printer_test"};
  const std::string dir_ = temp_.path();
};

using DevicePrinterTest = TempDirTest;

TEST_F(DevicePrinterTest, AppendsTheRawBytes) {
  const std::string path = Path("listing.prn");
  DevicePrinter port(path);
  // Unlike the queue, the device gets the code page 437 byte and the line end after the form feed
  // untouched. Each Print opens the file anew, so the second job shows that it appends.
  port.Print("one \xB3\r\n\x0C\r\n");
  port.Print("two\r\n");
  EXPECT_EQ(Read(path), "one \xB3\r\n\x0C\r\ntwo\r\n");
}

TEST_F(DevicePrinterTest, ADirectoryOrAFullDeviceIsAPrinterFailure) {
  DevicePrinter directory(dir_);
  EXPECT_EQ(FailureCause(directory, "x\r\n"),
            "The printer cannot be used: " + dir_ + ": Is a directory");
  // /dev/full opens without error and refuses each write with ENOSPC, so this failure comes from
  // the write, the directory's from the open.
  DevicePrinter full("/dev/full");
  EXPECT_EQ(FailureCause(full, "x\r\n"),
            "The printer cannot be used: /dev/full: No space left on device");
}

TEST_F(DevicePrinterTest, AReadOnlyFileIsAPrinterFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  const std::string path = Path("read_only.prn");
  std::ofstream(path) << "kept";
  chmod(path.c_str(), 0444);
  DevicePrinter port(path);
  EXPECT_EQ(FailureCause(port, "x\r\n"),
            "The printer cannot be used: " + path + ": Permission denied");
  EXPECT_EQ(Read(path), "kept");
}

TEST_F(DevicePrinterTest, TheDataFileAndItsLockAreRefusedUnderAnyName) {
  // The programs' data file is the one in the current directory.
  const std::string data = Path("TOLVENAR.DAT");
  std::ofstream(data) << "1,\"a\",\"b\"\r\n";
  std::ofstream(Path(".TOLVENAR.LCK")) << "";
  ASSERT_EQ(symlink("TOLVENAR.DAT", Path("link.prn").c_str()), 0);
  ASSERT_EQ(link(data.c_str(), Path("hard.prn").c_str()), 0);
  ASSERT_EQ(symlink(".TOLVENAR.LCK", Path("lock.prn").c_str()), 0);
  // Another directory's data file and lock, in any letter case, through a
  // chain of links.
  ASSERT_EQ(mkdir(Path("other").c_str(), 0700), 0);
  std::ofstream(Path("other/tolvenar.Dat")) << "1,\"o\",\"p\"\r\n";
  std::ofstream(Path("other/.TOLVENAR.LCK")) << "";
  ASSERT_EQ(symlink("other/tolvenar.Dat", Path("other.prn").c_str()), 0);
  ASSERT_EQ(symlink("other.prn", Path("chain.prn").c_str()), 0);
  ASSERT_EQ(symlink("other/.TOLVENAR.LCK", Path("other_lock.prn").c_str()), 0);
  // The names below are relative because the data file is the one in the current directory. That
  // directory belongs to the whole process, so it is saved here and restored before the last
  // checks.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The file of hard.prn has two names as well, yet it gets this message and not the one about
  // hard links, since its other name is the current directory's data file.
  for (const char* name : {"TOLVENAR.DAT", "./TOLVENAR.DAT", "link.prn", "hard.prn", "lock.prn",
                           ".TOLVENAR.LCK", "other.prn", "chain.prn", "other_lock.prn"}) {
    DevicePrinter port(name);
    EXPECT_EQ(FailureCause(port, "listing\r\n"),
              std::string("The printer cannot be used: ") + name +
                  " is TOLVENAR.DAT or its lock file under another name");
  }
  // A hard link to another directory's data file or lock, or any file of
  // two names: which of them is a data file cannot be told from here.
  ASSERT_EQ(link(Path("other/tolvenar.Dat").c_str(), Path("other_hard.prn").c_str()), 0);
  ASSERT_EQ(link(Path("other/.TOLVENAR.LCK").c_str(), Path("other_lock_hard.prn").c_str()), 0);
  std::ofstream(Path("plain.prn")) << "";
  ASSERT_EQ(link(Path("plain.prn").c_str(), Path("plain2.prn").c_str()), 0);
  ASSERT_EQ(symlink("other_hard.prn", Path("to_hard.prn").c_str()), 0);
  for (const char* name : {"other_hard.prn", "other_lock_hard.prn", "plain2.prn", "to_hard.prn"}) {
    DevicePrinter port(name);
    EXPECT_EQ(FailureCause(port, "listing\r\n"),
              std::string("The printer cannot be used: ") + name +
                  " is a file of several names (hard links), one of which may be TOLVENAR.DAT "
                  "or its lock file");
  }
  EXPECT_EQ(Read(Path("plain.prn")), "");
  DevicePrinter other("listing.prn");
  other.Print("listing\r\n");
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(Read(data), "1,\"a\",\"b\"\r\n");
  EXPECT_EQ(Read(Path(".TOLVENAR.LCK")), "");
  EXPECT_EQ(Read(Path("other/tolvenar.Dat")), "1,\"o\",\"p\"\r\n");
  EXPECT_EQ(Read(Path("other/.TOLVENAR.LCK")), "");
  EXPECT_EQ(Read(Path("listing.prn")), "listing\r\n");
}

TEST_F(DevicePrinterTest, ANameThatWouldMakeADataFileOrLockIsRefusedAndMakesNothing) {
  // The data file in another letter case: a new TOLVENAR.DAT would hide it
  // from the next run. A link that points nowhere yet would make a data file
  // or a lock file in the other directory.
  std::ofstream(Path("tolvenar.dat")) << "1,\"a\",\"b\"\r\n";
  ASSERT_EQ(mkdir(Path("other").c_str(), 0700), 0);
  // Opening a link to a missing file with O_CREAT makes the file it points to, so the refusal has
  // to come before anything is created.
  ASSERT_EQ(symlink("other/TOLVENAR.DAT", Path("data.prn").c_str()), 0);
  ASSERT_EQ(symlink("other/.tolvenar.lck", Path("lock.prn").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  for (const char* name : {"TOLVENAR.DAT", "data.prn", "lock.prn", "other/Tolvenar.Dat"}) {
    DevicePrinter port(name);
    EXPECT_EQ(FailureCause(port, "listing\r\n"),
              std::string("The printer cannot be used: ") + name +
                  " would be TOLVENAR.DAT or its lock file under another name");
  }
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_NE(access(Path("TOLVENAR.DAT").c_str(), F_OK), 0);
  EXPECT_NE(access(Path("other/TOLVENAR.DAT").c_str(), F_OK), 0);
  EXPECT_NE(access(Path("other/.tolvenar.lck").c_str(), F_OK), 0);
  EXPECT_NE(access(Path("other/Tolvenar.Dat").c_str(), F_OK), 0);
  EXPECT_EQ(Read(Path("tolvenar.dat")), "1,\"a\",\"b\"\r\n");
}

TEST_F(DevicePrinterTest, AFifoWithoutAReaderFailsAtOnce) {
  const std::string fifo = Path("fifo");
  // A blocking open of a FIFO for writing waits for a reader, so a port that opened it that way
  // would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  DevicePrinter port(fifo);
  EXPECT_EQ(FailureCause(port, "x\r\n"),
            "The printer cannot be used: " + fifo + ": no program reads from it");
}

using QueuePrinterTest = TempDirTest;

TEST_F(QueuePrinterTest, AnLpThatDoesNotEndIsEndedAtTheTimeout) {
  // exec puts sleep in the shell's place, so the kill hits it directly and leaves no sleeping
  // child behind. The first script holds its error output open, which stops ReadErrors at the
  // deadline; the second lets the socket fill up, which stops SendJob.
  struct Case {
    const char* name;
    std::string body;
    std::string job;
  } const cases[] = {
      {"reads the job, then hangs", "cat > /dev/null\nexec sleep 60", "x\r\n"},
      // A job larger than any socket buffer, which the command never reads.
      {"never reads", "exec sleep 60", std::string(4 << 20, 'x')},
  };
  for (const Case& c : cases) {
    QueuePrinter port(Script("lp", c.body), "", std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureCause(port, c.job), "The printer cannot be used: " + Path("lp") +
                                             " had not ended after 1 second and was stopped")
        << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
  }
}

TEST_F(QueuePrinterTest, SendsTheJobAsUtf8WithTheTitleAsItsOnlyArgument) {
  // Writes the argument count and each argument on a line of its own, then saves its input. The
  // echo goes to standard output, which QueuePrinter sends to /dev/null.
  const std::string lp =
      Script("lp", "printf '%s\\n' \"$#\" \"$@\" > '" + Path("arguments") + "'\n" + "cat > '" +
                       Path("job") + "'\n" + "echo 'request id is q-1 (0 file(s))'");
  QueuePrinter port(lp, "TOLVENAR.DAT");
  port.Print("Date  \xB3 Person\r\n\x0C\r\nnext\r\n\x0C\r\n");
  EXPECT_EQ(Read(Path("job")), "Date  │ Person\r\n\x0Cnext\r\n\x0C");
  EXPECT_EQ(Read(Path("arguments")), "2\n-t\nTOLVENAR.DAT\n");
  QueuePrinter untitled(lp);
  untitled.Print("x\r\n");
  EXPECT_EQ(Read(Path("arguments")), "0\n");
}

// The literals are split where a hex digit follows a form feed, because a hex escape takes in all
// hex digits after it: "\x0Cb" would be the one byte 0xCB.
TEST(QueueJobTextTest, NoLineEndAfterAFormFeed) {
  // A queue's text filter begins a page at the form feed: a line end after it
  // would put the page's first line one line low, and after the last form
  // feed print a blank sheet.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hello\r\n\x0C\r\n", "hello\r\n\x0C"},
      {"a\r\n\x0C\r\nb\r\n\x0C\r\n",
       "a\r\n\x0C"
       "b\r\n\x0C"},
      {"\x0C\r\n\r\nc\r\n", "\x0C\r\nc\r\n"},  // one line end only
      {"\x0C\n\x0C"
       "d",
       "\x0C\n\x0C"
       "d"},  // no CR LF: kept as it is
      {"\xB3\r\n", "│\r\n"},
  };
  for (const auto& [job, text] : cases) {
    EXPECT_EQ(QueueJobText(job), text) << ::testing::PrintToString(std::string(job));
  }
}

TEST_F(QueuePrinterTest, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::string body;
    std::string cause;
  };
  // In the second case LastLine skips the empty line at the end and drops "lp: first". The octal
  // bytes are UTF-8: the o umlaut becomes 0x94 and the sharp s 0xE1, while the dash, which code
  // page 437 lacks, becomes "?".
  const Case cases[] = {
      {"error line", "cat > /dev/null\necho 'lp: Error - No default destination.' >&2\nexit 1",
       "lp: Error - No default destination."},
      {"last line, in the user's language",
       "cat > /dev/null\nprintf 'lp: first\\nlp: Gr\\303\\266\\303\\237e \\342\\200\\223 x\\n\\n' "
       ">&2\n"
       "exit 1",
       "lp: Gr\x94\xE1"
       "e ? x"},
      {"no message", "cat > /dev/null\nexit 3", Path("lp") + " ended with exit status 3"},
  };
  // A job larger than any socket buffer, so that a command that does not read
  // it cannot take it by accident.
  const std::string job(4 << 20, 'x');
  for (const Case& c : cases) {
    QueuePrinter port(Script("lp", c.body));
    EXPECT_EQ(FailureCause(port, job), "The printer cannot be used: " + c.cause) << c.name;
  }
  // Exit status 0 and no message, so only the failed send tells of the loss. Its error can be a
  // broken pipe or a reset connection, depending on when the script ends, hence the comparison of
  // the beginning only.
  QueuePrinter not_reading(Script("lp", "exit 0"));
  const std::string cause = FailureCause(not_reading, job);
  EXPECT_TRUE(cause.starts_with("The printer cannot be used: " + Path("lp") +
                                " did not take the whole job: "))
      << cause;
  QueuePrinter missing(Path("no_such_lp"));
  EXPECT_EQ(FailureCause(missing, "x"), "The printer cannot be used: " + Path("no_such_lp") +
                                            " cannot be started: No such file or directory");
}

TEST_F(QueuePrinterTest, LpStartsWithNoSignalBlocked) {
  // The program's threads block signals; lp must still be stoppable.
  sigset_t block, old;
  sigemptyset(&block);
  // A spawned process inherits the mask of the thread that starts it: with signals 2 and 15
  // blocked, the script would report 0000000000004002 if StartCommand did not clear the mask.
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // The shell reads its own mask with builtins only: a forked grep could read
  // it while the shell blocks everything around the fork.
  QueuePrinter port(Script("lp",
                           "cat > /dev/null\n"
                           "while read -r key value; do\n"
                           "  [ \"$key\" = SigBlk: ] && echo \"$key $value\" >&2\n"
                           "done < /proc/$$/status\n"
                           "exit 1"));
  // The script writes its mask to its error output and exits with 1, so the line comes back as the
  // failure's cause.
  const std::string cause = FailureCause(port, "x");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(cause, "The printer cannot be used: SigBlk: 0000000000000000");
}

}  // namespace
}  // namespace tolvenar
