/*
 * Checks FdKeyboard against real pipes, so that poll, read and end of input behave as the system
 * makes them. The fixture opens one pipe for typed bytes and one for wake-ups; a test builds a
 * keyboard on the read ends, writes bytes and compares the keys that come out. Timing is measured
 * on the steady clock.
 */
#include "common/terminal/fd_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "common/base/failure.h"

namespace tolvenar {
namespace {

class FdKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(wake), 0);
  }
  void TearDown() override {
    for (int fd : {input[0], input[1], wake[0], wake[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closes the sole write end, so that once the pipe is drained read returns 0 and the keyboard
  // sees the end. The -1 keeps TearDown from closing the same number twice.
  void CloseInput() {
    close(input[1]);
    input[1] = -1;
  }
  int input[2] = {-1, -1};
  int wake[2] = {-1, -1};
};

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST_F(FdKeyboardTest, ReadsKeysUntilTheInputEnds) {
  FdKeyboard keyboard(input[0]);
  Send("a\x1b[B\xc3\xa9\r\n\x1b");
  CloseInput();
  // ESC [ B is one key, the two bytes C3 A9 become 82 in code page 437, and CR LF gives a single
  // Enter. The last escape is released by the end of input, not by its timeout.
  for (const Key& expected :
       {Key("a"), ExtendedKey(scan::kDown), Key("\x82"), Key("\r"), Key("\x1b")}) {
    EXPECT_EQ(keyboard.Wait(), expected);
  }
  EXPECT_THROW(keyboard.Wait(), InputEnded);
  EXPECT_THROW(keyboard.Wait(), InputEnded);
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

// A key press takes one key from a pipe; from a terminal that sends lines it
// takes the rest of its line too, and every key taken is told.
TEST_F(FdKeyboardTest, AKeyPressTakesItsLineOnlyWhenLinesAreRead) {
  {
    FdKeyboard keyboard(input[0]);
    Send("xy\n");
    EXPECT_EQ(keyboard.WaitKeyPress(), "x");
    EXPECT_EQ(keyboard.Wait(), "y");
    EXPECT_EQ(keyboard.Wait(), "\r");
  }
  FdKeyboard keyboard(input[0]);
  std::string told;
  keyboard.ReadLines([&told](bool ends_line) { told += ends_line ? '|' : '.'; });
  Send("xy\nz\n\nw");
  EXPECT_EQ(keyboard.WaitKeyPress(), "x");
  EXPECT_EQ(keyboard.Wait(), "z");
  EXPECT_EQ(keyboard.WaitKeyPress(), "\r");  // the line end of z
  EXPECT_EQ(keyboard.WaitKeyPress(), "\r");  // an empty line
  CloseInput();
  EXPECT_EQ(keyboard.WaitKeyPress(), "w");  // a last line without its end
  EXPECT_THROW(keyboard.WaitKeyPress(), InputEnded);
  // By line: "xy" and its end give "..|", "z" gives ".|", the empty line "|", and "w" a lone ".".
  EXPECT_EQ(told, "..|.||.");
}

TEST_F(FdKeyboardTest, PollNeverWaits) {
  FdKeyboard keyboard(input[0]);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
  EXPECT_LT(MsSince(start), 20);
  Send("xy");
  EXPECT_EQ(keyboard.Poll(), Key("x"));
  EXPECT_EQ(keyboard.Poll(), Key("y"));
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

TEST_F(FdKeyboardTest, LoneEscapeArrivesAfterItsWait) {
  FdKeyboard keyboard(input[0]);
  Send("\x1b");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(keyboard.Wait(), Key("\x1b"));
  const long waited = MsSince(start);
  // The keyboard's clock is cut to whole milliseconds, so the measured wait may fall slightly
  // short.
  EXPECT_GE(waited, KeyDecoder::kEscapeTimeoutMs - 5);
  EXPECT_LT(waited, 2000);
}

TEST_F(FdKeyboardTest, WakeInterruptsAWait) {
  int wakes = 0;
  FdKeyboard keyboard(input[0], wake[0], [&] {
    ++wakes;
    Send("k");  // what a redraw would do, then the key the user presses
  });
  // The keyboard drains this pipe until a read gets nothing; with the write end open, a blocking
  // read would hang there.
  ASSERT_EQ(fcntl(wake[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(write(wake[1], "ww", 2), 2);
  EXPECT_EQ(keyboard.Wait(), Key("k"));
  EXPECT_EQ(wakes, 1) << "the wake pipe is drained";
}

}  // namespace
}  // namespace tolvenar
