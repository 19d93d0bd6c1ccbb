#include "common/console.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

TEST(ParseAnswerTest, DropsBlanksAndReadsQuotes) {
  struct Case {
    const char* line;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  abc  ", "abc"},
      {"\t \tx", "x"},
      {"a b", "a b"},
      {"Help", "Help"},
      {"\"a, b \"", "a, b "},
      {"  \"quoted\"  ", "quoted"},
      {"\"open to the end", "open to the end"},
      {"\"\"", ""},
      {"a,b", std::nullopt},
      {",", std::nullopt},
      {"\"ab\"c", std::nullopt},
      {"\"ab\",", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnswer(c.line), c.answer) << "line: [" << c.line << "]";
  }
}

class ConsoleTest : public ::testing::Test, protected FakeDevices {
 protected:
  ConsoleTest() : FakeDevices("03-07-1991") {}
};

TEST_F(ConsoleTest, PrintNumberHasASignPositionAndATrailingBlank) {
  Console con = MakeConsole();
  con.PrintText("[", false);
  con.PrintNumber(5, false);
  con.PrintText("][", false);
  con.PrintNumber(-12, false);
  con.PrintText("][", false);
  con.PrintNumber(0, true);
  EXPECT_EQ(con.screen().TrimmedRow(1), "[ 5 ][-12 ][ 0");
  EXPECT_EQ(con.screen().CursorRow(), 2);
}

TEST_F(ConsoleTest, AskQuestionLeavesTheCursorBehindTheAnswer) {
  Console con = MakeConsole();
  keyboard.TypeLine("  yes  ");
  EXPECT_EQ(con.AskQuestion("Ready"), "yes");
  EXPECT_EQ(con.screen().TrimmedRow(1), "Ready?   yes");
  EXPECT_EQ(con.screen().CursorRow(), 1);
  EXPECT_EQ(con.screen().CursorCol(), 15);  // after the typed blanks, where Enter was pressed
  con.PrintText("", true);
  EXPECT_EQ(con.screen().CursorRow(), 2);
}

TEST_F(ConsoleTest, AnswerRowEndsInTheUpdater) {
  Console con = MakeConsole("", AnswerRow::kEnd);
  keyboard.TypeLine("n");
  EXPECT_EQ(con.AskPlain("Name: "), "n");
  EXPECT_EQ(con.screen().CursorRow(), 2);
  EXPECT_EQ(con.screen().CursorCol(), 1);
}

TEST_F(ConsoleTest, CommaOutsideQuotesAsksAgainAfterRedoFromStart) {
  Console con = MakeConsole();
  keyboard.TypeLine("a,b");
  keyboard.TypeLine("\"x\"y");
  keyboard.TypeLine("\"a,b\"");
  EXPECT_EQ(con.AskQuestion("Q"), "a,b");
  EXPECT_EQ(con.screen().Text(), "Q? a,b\nRedo from start\nQ? \"x\"y\nRedo from start\nQ? \"a,b\"");
  EXPECT_EQ(con.screen().CursorRow(), 5);
}

TEST_F(ConsoleTest, ReadLineKeepsTheLineAsTypedAndEndsTheRow) {
  Console con = MakeConsole();
  keyboard.TypeLine("  a, \"b\"  ");
  EXPECT_EQ(con.ReadLine("> "), "  a, \"b\"  ");
  EXPECT_EQ(con.screen().CursorRow(), 2);
  EXPECT_EQ(con.screen().CursorCol(), 1);
}

TEST_F(ConsoleTest, BackspaceAndEscapeEditTheLine) {
  Console con = MakeConsole();
  keyboard.Type("abx");
  keyboard.Press("\x08");
  keyboard.Type("c");
  keyboard.Press(ExtendedKey(scan::kLeft));  // ignored
  keyboard.TypeLine("");
  EXPECT_EQ(con.ReadLine(""), "abc");
  keyboard.Type("wrong");
  keyboard.Press("\x1b");
  keyboard.TypeLine("right");
  EXPECT_EQ(con.ReadLine(""), "right");
  EXPECT_EQ(con.screen().Text(), "abc\nright");
}

TEST_F(ConsoleTest, ALastLineWithoutItsEndIsALineThenTheInputEnds) {
  Console con = MakeConsole();
  keyboard.TypeLine("first");
  keyboard.Type("n");
  EXPECT_EQ(con.AskQuestion("One"), "first");
  EXPECT_EQ(con.AskQuestion("Two"), "n");
  EXPECT_THROW(con.AskQuestion("Three"), InputEnded);
  EXPECT_EQ(con.screen().Text(), "One? firstTwo? nThree?");
}

TEST_F(ConsoleTest, EndOfInputWithNothingTypedThrows) {
  const char* endings[] = {"", "ab\x08\x08", "abc\x1b"};  // nothing left of the line
  for (const char* typed : endings) {
    Console con = MakeConsole();
    keyboard.Type(typed);
    EXPECT_THROW(con.ReadLine("? "), InputEnded) << "typed: " << typed;
  }
}

TEST_F(ConsoleTest, PollKeyNeverWaits) {
  Console con = MakeConsole();
  EXPECT_EQ(con.PollKey(), "");
  keyboard.Press(ExtendedKey(scan::kUp));
  EXPECT_EQ(con.PollKey(), std::string("\0H", 2));
  EXPECT_EQ(con.PollKey(), "");
}

TEST_F(ConsoleTest, CommandTailDropsLeadingBlanksAndRaisesLetters) {
  EXPECT_EQ(MakeConsole("  a /b-Cz9").CommandTail(), "A /B-CZ9");
}

}  // namespace
}  // namespace tolvenar
