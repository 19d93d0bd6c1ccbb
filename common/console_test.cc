/*
 * Checks answer parsing and the console's printing, line editing and key reading against fake
 * devices. Tests of typed input queue keys on the fake keyboard first, then call a reading method
 * and compare its result with the text and cursor of the screen model. The order matters, because
 * a read that finds the queue empty sees the end of input instead of waiting. Answers from
 * AskQuestion and AskPlain pass through ParseAnswer, ReadLine returns the edited line itself, and
 * ReadText and AskText may refuse a line.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base/failure.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

TEST(ParseAnswerTest, DropsBlanksAndReadsQuotes) {
  struct Case {
    const char* line;
    std::optional<std::string> answer;
  };
  // Quotes protect what a plain answer loses or may not hold: the quoted a, b keeps its comma and
  // last blank. After a closing quote only blanks may follow, and a missing one lets the answer
  // run to the end of the line.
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

// The fakes are a base of the fixture, so they outlive a Console local to a test body, which keeps
// references to them.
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
  // The items are " 5 ", "-12 " and " 0 "; the blank after the 0 is printed too, but TrimmedRow
  // drops it.
  EXPECT_EQ(con.screen().TrimmedRow(1), "[ 5 ][-12 ][ 0");
  EXPECT_EQ(con.screen().CursorRow(), 2);
}

TEST_F(ConsoleTest, AskQuestionLeavesTheCursorBehindTheAnswer) {
  Console con = MakeConsole();
  keyboard.TypeLine("  yes  ");
  EXPECT_EQ(con.AskQuestion("Ready"), "yes");
  EXPECT_EQ(con.screen().TrimmedRow(1), "Ready?   yes");
  EXPECT_EQ(con.screen().CursorRow(), 1);
  // "Ready? " fills columns 1 to 7 and the seven typed characters 8 to 14. Trimming the answer
  // does not move the cursor back.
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
  // Each refused answer uses two rows, its question and the message, so the third question stands
  // on row 5 and the cursor stays there.
  EXPECT_EQ(con.screen().CursorRow(), 5);
}

TEST_F(ConsoleTest, ReadLineKeepsTheLineAsTypedAndEndsTheRow) {
  Console con = MakeConsole();
  keyboard.TypeLine("  a, \"b\"  ");
  // No ParseAnswer here: the blanks, the comma and the quotes all come back, and nothing is asked
  // again.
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
  // An empty line sends Enter alone, which ends the line built up by the single keys before it.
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
  // The input ends after "n" without Enter. EditLine returns the line because it is not empty; the
  // next read has nothing typed and passes InputEnded on.
  EXPECT_EQ(con.AskQuestion("Two"), "n");
  EXPECT_THROW(con.AskQuestion("Three"), InputEnded);
  EXPECT_EQ(con.screen().Text(), "One? firstTwo? nThree?");
}

TEST_F(ConsoleTest, EndOfInputWithNothingTypedThrows) {
  // What counts is the line after editing, not whether keys were pressed: two Backspaces or one
  // Escape empty it, and the end of input then throws.
  const char* endings[] = {"", "ab\x08\x08", "abc\x1b"};  // nothing left of the line
  for (const char* typed : endings) {
    Console con = MakeConsole();
    keyboard.Type(typed);
    EXPECT_THROW(con.ReadLine("? "), InputEnded) << "typed: " << typed;
  }
}

// A text for the data file: the first key the file cannot hold is named, and
// the caller is told to ask again.
TEST_F(ConsoleTest, ATextHoldingWhatTheFileCannotHoldIsRefused) {
  const std::string tail = " cannot be stored in the data file. Please type it again.";
  struct Case {
    const char* typed;  // UTF-8, as a terminal sends it
    // The typed row in code page 437, where é is the byte 0x82. A refused key shows as '?', except
    // Tab, which shows as a blank.
    const char* echo;
    std::string said;
  } const cases[] = {
      {"\xc5\x81ukasz", "?ukasz", "The character U+0141" + tail},          // Łukasz
      {"\xe6\x9d\x8e\xe9\x9b\xb7", "??", "The character U+674E" + tail},   // 李雷
      {"5 \xe2\x82\xac", "5 ?", "The character U+20AC" + tail},            // €
      {"\xf0\x9f\x98\x80!", "?!", "The character U+1F600" + tail},         // an emoji
      {"Jos\xc3\xa9\xc5\x81", "Jos\x82?", "The character U+0141" + tail},  // José, then Ł
      {"a\tb", "a b", "The character Tab" + tail},
      {"\x01x\xc5\x81", "?x?", "The character Ctrl-A" + tail},  // the first is named
      {"\xc2\x85", "?", "The character U+0085" + tail},
      // The page draws these at control bytes.
      {"\xc2\xa7 3", "? 3",
       "The character U+00A7 is a control byte (0x15) in code page 437. Type it again."},
      {"\xc2\xb6", "?",
       "The character U+00B6 is a control byte (0x14) in code page 437. Type it again."},
      {"a \xe2\x80\xa2 b", "a ? b",
       "The character U+2022 is a control byte (0x07) in code page 437. Type it again."},
      {"\xe2\x8c\x82", "?",
       "The character U+2302 is a control byte (0x7F) in code page 437. Type it again."},
      {"\xe2\x98\xba", "?",
       "The character U+263A is a control byte (0x01) in code page 437. Type it again."},
      {"Ren\xe9z", "Ren?z",
       "The typed byte 0xE9 is not UTF-8 and cannot be stored. Please type it again."},
      {"\xe2\x82", "?",
       "The typed byte 0xE2 is not UTF-8 and cannot be stored. Please type it again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new console for each case gives an empty screen, so the prompt is on row 1, the refusal on
    // row 2 and the cursor on row 3.
    Console con = MakeConsole();
    keyboard.TypeUtf8Line(c.typed);
    EXPECT_EQ(con.ReadText("> "), std::nullopt);
    EXPECT_EQ(con.screen().Text(), "> " + std::string(c.echo) + "\n" + c.said);
    EXPECT_EQ(con.screen().CursorRow(), 3);
    EXPECT_EQ(con.screen().CursorCol(), 1);
  }
}

TEST_F(ConsoleTest, ATextOfThePagesCharactersIsKeptAsCodePage437) {
  Console con = MakeConsole();
  keyboard.TypeUtf8Line("José Zoë Ñúñez ╔½");
  // The expected literal is split after \xa4 because the e that follows would otherwise be read as
  // another hexadecimal digit.
  EXPECT_EQ(con.ReadText("> "),
            "Jos\x82 Zo\x89 \xa5\xa3\xa4"
            "ez \xc9\xab");
  // Erased before Enter, what the file cannot hold is no longer there.
  keyboard.Type("a\t");
  keyboard.Press(ForeignKey("\xc5\x81"));
  // Tab stands at position 1 and the foreign key at 2. Each Backspace shortens the line to the
  // position of the last refused key, to 2 and then to 1, which also drops the record of that key.
  keyboard.Press("\x08");
  keyboard.Press("\x08");
  keyboard.Type("b");
  keyboard.Press(ForeignKey("\xe2\x82\xac"));
  // Escape erases key by key in the same way, so the record of the euro sign goes too and the line
  // "c" is accepted.
  keyboard.Press("\x1b");
  keyboard.TypeLine("c");
  EXPECT_EQ(con.ReadText("> "), "c");
  EXPECT_EQ(con.screen().TrimmedRow(2), "> c");
}

TEST_F(ConsoleTest, AQuestionForATextEndsTheRowBeforeTheRefusal) {
  Console con = MakeConsole();
  keyboard.TypeUtf8Line("\xe2\x82\xac");
  keyboard.TypeUtf8Line("\xc2\xa3");  // £ is on the page
  // A refusal returns to the caller instead of repeating the prompt, so the second "Name: " comes
  // from the second call. That accepted answer leaves its row open.
  EXPECT_EQ(con.AskText("Name: "), std::nullopt);
  EXPECT_EQ(con.AskText("Name: "), "\x9c");
  EXPECT_EQ(con.screen().Text(),
            "Name: ?\nThe character U+20AC cannot be stored in the data file. Please type it "
            "again.\nName: \x9c");
}

// Outside a text, answers are taken as before: Tab stays, what the page lacks
// is left out.
TEST_F(ConsoleTest, AnAnswerLeavesOutWhatThePageLacks) {
  Console con = MakeConsole();
  keyboard.TypeUtf8Line("y\xe2\x82\xac");
  keyboard.TypeUtf8Line("\ta\x01\tb");
  EXPECT_EQ(con.AskQuestion("Q"), "y");
  // ReadLine shows the leading Tab, which ParseAnswer would strip. The control character 0x01
  // matches no branch of the editor and leaves neither text nor echo.
  EXPECT_EQ(con.ReadLine(""), "\ta\tb");
}

TEST_F(ConsoleTest, PollKeyNeverWaits) {
  Console con = MakeConsole();
  EXPECT_EQ(con.PollKey(), "");
  keyboard.Press(ExtendedKey(scan::kUp));
  // An extended key begins with a zero byte, so the length is given; without it the string would
  // end before that byte and be empty.
  EXPECT_EQ(con.PollKey(), std::string("\0H", 2));
  EXPECT_EQ(con.PollKey(), "");
}

TEST_F(ConsoleTest, CommandTailDropsLeadingBlanksAndRaisesLetters) {
  EXPECT_EQ(MakeConsole("  a /b-Cz9").CommandTail(), "A /B-CZ9");
}

}  // namespace
}  // namespace tolvenar
