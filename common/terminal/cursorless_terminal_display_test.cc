#include "common/terminal/cursorless_terminal_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/terminal/fd_keyboard.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

/// A plain display, and a console that shows its model on it.
class CursorlessTerminalDisplayTest : public ::testing::Test {
 protected:
  /// What the display has written so far.
  std::string Out() const { return sink.Text(); }

  FakeDevices devices;
  StringSink sink;
  CursorlessTerminalDisplay display{sink};
  Console con = devices.MakeConsole(display);
};

TEST_F(CursorlessTerminalDisplayTest, ScreensGoOutAsLinesWithABlankLineForEachClear) {
  con.PrintText("First", true);
  con.PrintText("", true);
  con.PrintText("", true);
  con.PrintText(std::string(85, '-'), true);  // wraps at column 80
  con.PrintText("\x82t\x82", true);
  con.ClearScreen();
  con.ClearScreen();  // a blank line below a blank line is not written
  con.PrintText("Second page", true);
  con.Present();
  display.Finish();
  EXPECT_EQ(Out(),
            "First\n\n\n" + std::string(80, '-') + "\n-----\n\xc3\xa9t\xc3\xa9\n\nSecond page\n");
}

// The display's copy of the model follows every kind of change: shown only
// at the end, the rows come out as the model has them.
TEST_F(CursorlessTerminalDisplayTest, TheCopyFollowsTheModelThroughWrapsErasesAndRow25) {
  Screen screen;
  screen.SetListener(&display);
  screen.PrintItem(std::string(78, 'a'));
  for (unsigned char c : {'b', 'c', 'd'}) screen.Echo(c);  // wraps after c
  for (int i = 0; i < 3; ++i) screen.Erase();              // back over the wrap
  screen.Echo('e');
  screen.EndRow();
  screen.Locate(25, 3);
  screen.PrintItem("bottom");
  screen.Locate(3, 1);
  screen.PrintItem("third");
  screen.EndRow();
  display.Finish();
  EXPECT_EQ(Out(), screen.Text() + "\n");
  EXPECT_EQ(screen.TrimmedRow(1), std::string(78, 'a') + "e");
}

TEST_F(CursorlessTerminalDisplayTest, TextPutOverSentRowsComesAgainBelowThem) {
  con.PrintText("Press U or D.", true);
  con.Locate(6, 1);
  con.PrintText("Date:   01/10", true);
  con.PrintText("Person: One", true);
  con.Present();
  const std::string first = "Press U or D.\n\n\n\n\nDate:   01/10\nPerson: One\n";
  EXPECT_EQ(Out(), first);
  // The same rows blanked and written again, as the editor shows its next event.
  con.Locate(6, 1);
  con.PrintText(std::string(45, ' '), true);
  con.PrintText(std::string(45, ' '), true);
  con.Locate(6, 1);
  con.PrintText("Date:   01/20", true);
  con.PrintText("Person: One", true);
  con.Present();
  EXPECT_EQ(Out(), first + "Date:   01/20\nPerson: One\n");
  // Moving about without changing anything sends nothing.
  con.Locate(2, 1);
  con.Locate(8, 1);
  con.Present();
  EXPECT_EQ(Out(), first + "Date:   01/20\nPerson: One\n");
  // Rows blanked out go out again as one blank line.
  con.Locate(6, 1);
  for (int row = 6; row <= 20; ++row) con.PrintText(std::string(75, ' '), true);
  con.PrintText("Please wait.", true);
  display.Finish();
  EXPECT_EQ(Out(), first + "Date:   01/20\nPerson: One\n\nPlease wait.\n");
}

// A mark put up on the top row and blanked again, as the converter's progress
// is, leaves the cursor at the start of a row already sent: nothing comes again.
TEST_F(CursorlessTerminalDisplayTest, ACursorMovedBackToTheStartOfASentRowSendsNothing) {
  con.PrintText("First", true);
  con.PrintText("Second", true);
  con.Present();
  for (int step = 0; step < 3; ++step) {
    con.Locate(1, 78);
    con.PrintText(" ", true);
    con.Present();
  }
  display.Finish();
  EXPECT_EQ(Out(), "First\nSecond\n");
}

TEST_F(CursorlessTerminalDisplayTest, ARowThatGrowsIsContinuedOnItsLine) {
  con.PrintText("This date cannot be used: ", false);
  con.Present();
  EXPECT_EQ(Out(), "This date cannot be used: ");
  con.PrintText("13/01", true);
  con.PrintText("Continue? ", false);
  con.Present();
  display.Finish();
  EXPECT_EQ(Out(), "This date cannot be used: 13/01\nContinue? \n");
}

TEST_F(CursorlessTerminalDisplayTest, RowsThatScrollAwayBeforeAPresentStillGoOut) {
  std::string expected;
  for (int i = 1; i <= 30; ++i) {
    con.PrintText("Line " + std::to_string(i), true);
    expected += "Line " + std::to_string(i) + "\n";
  }
  con.Present();
  display.Finish();
  EXPECT_EQ(Out(), expected);
}

TEST_F(CursorlessTerminalDisplayTest, AnswersFromAPipeAreShownAsTheModelEchoesThem) {
  devices.keyboard.Type("Bob\n");
  EXPECT_EQ(con.AskQuestion("Name"), "Bob");
  con.PrintText("", true);
  // An erased character cannot be taken back on the line: the line comes again.
  devices.keyboard.Type("Ax\x08l\n");
  EXPECT_EQ(con.ReadLine("Who? "), "Al");
  display.Finish();
  EXPECT_EQ(Out(), "Name? Bob\nWho? Ax\nWho? Al\n");
}

/// A pipe, open while it lives.
struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

/// A plain display whose keyboard is a terminal that edits and echoes each
/// line itself, played by a pipe: the test writes what the user types.
class TypedLinesTest : public CursorlessTerminalDisplayTest {
 protected:
  void SetUp() override {
    keyboard.ReadLines([this](bool ends_line) { display.Typed(ends_line); });
  }
  /// The user types text; the terminal shows it at once.
  void TypeAtTerminal(const std::string& text) {
    ASSERT_EQ(write(input.fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  Pipe input;
  FdKeyboard keyboard{input.fds[0]};
  Console typed{{keyboard, display, devices.clock, devices.tunes, devices.files, "",
                 AnswerRow::kStay, &devices.printer, false}};
};

TEST_F(TypedLinesTest, TypedLinesAreNotSentAgainAndPromptsFollowThem) {
  TypeAtTerminal("1/5\n");
  EXPECT_EQ(typed.ReadLine("Date? "), "1/5");
  typed.PrintText("Type: anniversary", true);
  TypeAtTerminal("y\n");
  EXPECT_EQ(typed.AskQuestion("Is this right"), "y");
  typed.PrintText("", true);
  typed.PrintText("Done.", true);
  typed.Present();
  display.Finish();
  // The terminal itself showed "1/5", "y" and the line end after each.
  EXPECT_EQ(Out(), "Date? Type: anniversary\nIs this right? Done.\n");
}

TEST_F(TypedLinesTest, AKeyPressTakesItsWholeLine) {
  typed.PrintText("Press any key to continue.", true);
  TypeAtTerminal("xyz\n");
  EXPECT_EQ(typed.WaitKey(), "x");
  typed.ClearScreen();
  typed.PrintText("Press any key to continue.", true);
  TypeAtTerminal("\n");
  EXPECT_EQ(typed.WaitKey(), "\r");
  typed.ClearScreen();  // Enter alone left a blank line already
  TypeAtTerminal("next\n");
  EXPECT_EQ(typed.ReadLine("> "), "next");
  display.Finish();
  EXPECT_EQ(Out(), "Press any key to continue.\n\nPress any key to continue.\n> ");
}

TEST_F(TypedLinesTest, AQuestionAskedAgainOnItsRowComesOnANewLine) {
  TypeAtTerminal("x\n");
  EXPECT_EQ(typed.AskPlain("<h>elp or <c>ontinue? "), "x");
  typed.Locate(typed.CursorRow(), 1);
  TypeAtTerminal("c\n");
  EXPECT_EQ(typed.AskPlain("<h>elp or <c>ontinue? "), "c");
  typed.PrintText("", true);
  display.Finish();
  EXPECT_EQ(Out(), "<h>elp or <c>ontinue? <h>elp or <c>ontinue? ");
}

}  // namespace
}  // namespace tolvenar
