/*
 * Drives a terminal display, a stream display and a keyboard on a file descriptor, and compares
 * exactly what they write or decode. In the display tests a Console passes printed text and typed
 * answers to the display, whose bytes land in a StringSink with one entry per write, so that both
 * the bytes and the number of writes can be checked. The keyboard tests use real pipes instead of
 * fakes, since they depend on blocking, end of input and a wake descriptor.
 */
#include "common/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "common/failure.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

/// Collects what a display writes, one entry per write.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  /// Everything written.
  std::string Text() const {
    std::string text;
    for (const std::string& w : writes) text += w;
    return text;
  }
  std::vector<std::string> writes;
};

/// The fake devices of a console around the display under test.
class DisplayFixture : public ::testing::Test {
 protected:
  Console MakeConsole(Display& display) {
    return Console(Console::Devices{keyboard, display, clock, tunes, files, "", AnswerRow::kStay});
  }
  StringSink sink;
  ScriptedKeyboard keyboard;
  FixedClock clock{"03-07-1991"};
  RecordingPlayer tunes;
  MemoryFileSystem files;
};

// ---- the display on a terminal ----

class TerminalDisplayTest : public DisplayFixture {
 protected:
  // The display gets a lambda that reads this member when called, so a test resizes the terminal
  // by assigning it.
  TerminalSize size;
  // Declared before display, so that it is built first and destroyed last: the callback appends to
  // it.
  std::vector<std::pair<bool, LeavePlace>> modes;
  TerminalDisplay display{sink, [this] { return size; },
                          [this](bool full, LeavePlace leave) { modes.emplace_back(full, leave); }};
};

TEST_F(TerminalDisplayTest, LineModeWritesTheChangesAsTheyCome) {
  Console con = MakeConsole(display);
  con.PrintText("H\x82llo \xc9\xcd", true);
  con.Locate(3, 5);
  // The literal is split because "\x08c" would be read as one hex escape, c being a hex digit.
  keyboard.Type("ab\x08" "c\n");
  EXPECT_EQ(con.AskPlain("Name? "), "ac");
  display.Finish();
  // One-byte characters come out as UTF-8 (\x82 as \xc3\xa9), and a backspace as "\b \b": step
  // back, blank the character, step back again. Nothing follows the c, so neither Enter nor Finish
  // adds bytes here.
  EXPECT_EQ(sink.Text(), "H\xc3\xa9llo \xe2\x95\x94\xe2\x95\x90\r\n\x1b[3;5HName? ab\b \bc");
  EXPECT_TRUE(modes.empty()) << "line mode never draws full screen";
}

TEST_F(TerminalDisplayTest, FirstClearSwitchesToDrawingByDifference) {
  Console con = MakeConsole(display);
  con.PrintText("before", true);
  con.ClearScreen();
  con.PrintText("Page one", true);
  EXPECT_EQ(sink.Text(), "before\r\n") << "the clear and what follows wait for Present";
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_TRUE(modes[0].first);

  const size_t writes = sink.writes.size();
  con.Present();
  ASSERT_EQ(sink.writes.size(), writes + 1) << "one write per Present";
  // The frame hides the cursor while it draws, then puts it at row 2, column 1, where the line end
  // after "Page one" left it.
  EXPECT_EQ(sink.writes.back(), "\x1b[?25l\x1b[H\x1b[2JPage one\x1b[2;1H\x1b[?25h");
  EXPECT_EQ(modes.back(), std::make_pair(true, LeavePlace{1, false}));

  con.Present();
  EXPECT_EQ(sink.writes.size(), writes + 1) << "nothing changed, nothing written";

  con.Locate(1, 6);
  con.PrintText("two", false);
  con.Present();
  // "two" replaces "one" from column 6, and nothing else is sent. Drawing it leaves the cursor
  // where it belongs, so the final move of the first frame is missing.
  EXPECT_EQ(sink.writes.back(), "\x1b[?25l\x1b[1;6Htwo\x1b[?25h");
  // The first value is the cursor's row counted from 0. The second is false above, with the cursor
  // at column 1 of an empty row, and true here, where it stands after "Page two"; Finish then
  // sends a line end to get below the text.
  EXPECT_EQ(modes.back(), std::make_pair(true, LeavePlace{0, true}));

  display.Finish();
  EXPECT_EQ(sink.writes.back(), "\x1b[1;1H\r\n\x1b[?25h") << "the shell starts below the cursor's row";
  EXPECT_EQ(modes.back().first, false);
}

TEST_F(TerminalDisplayTest, ResizeAndRedrawStartOver) {
  Console con = MakeConsole(display);
  con.ClearScreen();
  con.PrintText("text", false);
  con.Present();
  const std::string full = sink.writes.back();

  display.Redraw();
  EXPECT_EQ(sink.writes.back(), full) << "a redraw clears and draws everything";

  size = {20, 70};
  // Row 24 does not exist on a terminal of 20 rows. The cursor ends up in row 19, which is 18
  // counted from 0, and row 20 is left to the warning.
  con.Locate(24, 3);
  con.Present();
  // A search backwards from position 0 can match at the start alone, so this tests for a prefix.
  EXPECT_EQ(sink.writes.back().rfind("\x1b[?25l\x1b[H\x1b[2J", 0), 0u) << "a resize redraws";
  EXPECT_NE(sink.writes.back().find(kSmallTerminalWarning.substr(0, 20)), std::string::npos);
  EXPECT_EQ(modes.back(), std::make_pair(true, LeavePlace{18, true}))
      << "the cursor is kept above the warning row";
}

// ---- the display on a pipe ----

class StreamDisplayTest : public DisplayFixture {};

TEST_F(StreamDisplayTest, TextReadsLikeTheScreenFromTopToBottom) {
  StreamDisplay display(sink, false);
  Console con = MakeConsole(display);
  con.PrintText("First line", true);
  con.PrintText(std::string(85, '-'), true);  // wraps at column 80
  // The x is erased before its line is written, so the pipe gets "Bob" with no trace of the
  // correction.
  keyboard.Type("Bx\x08ob\n");
  EXPECT_EQ(con.AskQuestion("Name"), "Bob");
  con.ClearScreen();
  con.Locate(5, 1);  // an empty line is not ended again
  con.PrintText("\x82t\x82", false);
  // Moving down ends the current line once: the skipped row 6 gives no empty line, and column 3
  // gives no leading blanks.
  con.Locate(7, 3);
  con.PrintText("end", false);
  display.Finish();
  EXPECT_EQ(sink.Text(), "First line\n" + std::string(80, '-') + "\n-----\nName? Bob\n"
                         "\xc3\xa9t\xc3\xa9\nend\n");
}

TEST_F(StreamDisplayTest, AnErasedMultibyteCharacterGoesWhole) {
  StreamDisplay display(sink, false);
  Console con = MakeConsole(display);
  // \xc9 takes three bytes in UTF-8, yet one backspace must remove it and the second the a.
  // Removing single bytes would leave a broken sequence in the output.
  keyboard.Type("a\xc9\x08\x08\x82\n");
  EXPECT_EQ(con.ReadLine("> "), "\x82");
  display.Finish();
  EXPECT_EQ(sink.Text(), "> \xc3\xa9\n");
}

TEST_F(StreamDisplayTest, PartialLineIsShownBeforeAWaitOnlyForATypist) {
  // Present writes out the unfinished "Answer? " when typist is true and holds it back otherwise.
  // The final text is the same both ways, so what was shown early must not be repeated.
  for (bool typist : {false, true}) {
    StringSink out;
    StreamDisplay display(out, typist);
    Console con = MakeConsole(display);
    con.PrintText("Line", true);
    con.PrintText("Answer? ", false);
    con.Present();
    EXPECT_EQ(out.Text(), typist ? "Line\nAnswer? " : "Line\n");
    con.PrintText("42", false);
    display.Finish();
    EXPECT_EQ(out.Text(), "Line\nAnswer? 42\n") << "typist " << typist;
  }
}

// ---- the keyboard on a file descriptor ----

class TerminalKeyboardTest : public ::testing::Test {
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
  // A failed assertion leaves this function but not the test that called it.
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closing the write end is what the reader sees as end of input. The -1 keeps TearDown from
  // closing the same number twice.
  void CloseInput() {
    close(input[1]);
    input[1] = -1;
  }
  int input[2] = {-1, -1};
  int wake[2] = {-1, -1};
};

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST_F(TerminalKeyboardTest, ReadsKeysUntilTheInputEnds) {
  FdKeyboard keyboard(input[0]);
  // Covers a plain key, an arrow sequence, a two-byte character, "\r\n" arriving as a single
  // Enter, and an escape with nothing after it.
  Send("a\x1b[B\xc3\xa9\r\n\x1b");
  CloseInput();
  for (const Key& expected : {Key("a"), ExtendedKey(scan::kDown), Key("\x82"), Key("\r"), Key("\x1b")}) {
    EXPECT_EQ(keyboard.Wait(), expected);
  }
  // The end of input is lasting: a second Wait throws again, while Poll reports no key instead of
  // throwing.
  EXPECT_THROW(keyboard.Wait(), InputEnded);
  EXPECT_THROW(keyboard.Wait(), InputEnded);
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

TEST_F(TerminalKeyboardTest, PollNeverWaits) {
  FdKeyboard keyboard(input[0]);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
  EXPECT_LT(MsSince(start), 20);
  // Both keys arrive in one write, so taking the x must not lose the y.
  Send("xy");
  EXPECT_EQ(keyboard.Poll(), Key("x"));
  EXPECT_EQ(keyboard.Poll(), Key("y"));
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

TEST_F(TerminalKeyboardTest, LoneEscapeArrivesAfterItsWait) {
  FdKeyboard keyboard(input[0]);
  Send("\x1b");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(keyboard.Wait(), Key("\x1b"));
  const long waited = MsSince(start);
  // An escape may begin a sequence such as "\x1b[B", so it counts as a key after the timeout. The
  // 5 ms of slack allow for MsSince cutting off fractions.
  EXPECT_GE(waited, KeyDecoder::kEscapeTimeoutMs - 5);
  EXPECT_LT(waited, 2000);
}

TEST_F(TerminalKeyboardTest, WakeInterruptsAWait) {
  int wakes = 0;
  FdKeyboard keyboard(input[0], wake[0], [&] {
    ++wakes;
    Send("k");  // what a redraw would do, then the key the user presses
  });
  // Without O_NONBLOCK, a read of the emptied wake pipe would block, as its write end stays open.
  ASSERT_EQ(fcntl(wake[0], F_SETFL, O_NONBLOCK), 0);
  // Two bytes waiting together must lead to one callback. The input is empty until that callback
  // sends k, so Wait has to go back to the input afterwards.
  ASSERT_EQ(write(wake[1], "ww", 2), 2);
  EXPECT_EQ(keyboard.Wait(), Key("k"));
  EXPECT_EQ(wakes, 1) << "the wake pipe is drained";
}

}  // namespace
}  // namespace tolvenar
