#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "reminder/program.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

constexpr const char* kInstructions[] = {
    "Press UP or DOWN arrow keys to scroll through the data file.",
    "When you find the item you want to edit, press ENTER.",
};
/// A long type and a long person: 37 characters each, as far as browsing
/// blanks them.
constexpr const char* kLongType = "a type as long as a type can be: 37ch";
constexpr const char* kLongPerson = "a person as long as one can be: 37 ch";
constexpr const char* kAnotherQuestion = "Do you want to work on another event (default is <y>es)";
/// The last row that can end in a new row without scrolling the screen.
constexpr int kLastUnscrolledRow = 23;

class ScreenHelpersTest : public ::testing::Test, protected FakeDevices {
 protected:
  /// Shows the widest text of every region ClearRegion blanks, on one
  /// screen: the browsing instructions on rows 1 and 2, an event with a long
  /// type and person on rows 6 to 8, the longest question of the editor's
  /// question row with a seven-letter answer on row 10, and an entry form
  /// question with its bracket in column 75 on row 12. The other rows are
  /// labelled with their number, and rows 1 to 23 hold a mark in the last
  /// column, outside every region.
  void ShowEveryRegion() {
    con.ClearScreen();
    for (int row = 1; row <= kScreenRows; ++row) {
      con.Locate(row, 1);
      con.PrintText("row " + std::to_string(row), false);
    }
    con.Locate(1, 1);
    for (const char* line : kInstructions) con.PrintText(line, true);
    con.Locate(6, 1);
    program.ShowEvent("12/31", kLongType, kLongPerson);
    con.Locate(10, 1);
    keyboard.TypeLine("perhaps");
    con.AskQuestion(kAnotherQuestion);
    con.Locate(12, 1);
    con.PrintText("Whose event is this?" + std::string(54, ' ') + "]", true);
    for (int row = 1; row <= kLastUnscrolledRow; ++row) {
      con.Locate(row, kScreenCols);
      con.PrintText("|", false);
    }
  }

  /// A row's text as ShowEveryRegion leaves it around: with the mark in the
  /// last column of rows 1 to 23.
  static std::string Marked(int row, std::string text) {
    if (row > kLastUnscrolledRow) return text;
    text.resize(kScreenCols - 1, ' ');
    return text + '|';
  }

  ScreenHelpersTest() : FakeDevices("07-04-2027") {}

  Console con = MakeConsole();
  Program program{con};
};

TEST_F(ScreenHelpersTest, ClearRegionBlanksTheTextOfItsRegionOnly) {
  struct Case {
    ClearMode mode;
    std::map<int, std::string> changed;  ///< rows that show something else after the call
    int cursor_row;                      ///< where the next text goes, in column 1
  };
  ShowEveryRegion();  // what the cases start from
  EXPECT_EQ(con.screen().TrimmedRow(1), Marked(1, kInstructions[0]));
  EXPECT_EQ(con.screen().TrimmedRow(6), Marked(6, "Date:   12/31"));
  EXPECT_EQ(con.screen().TrimmedRow(8), Marked(8, std::string("Person: ") + kLongPerson));
  EXPECT_EQ(con.screen().TrimmedRow(9), Marked(9, "row 9"));
  EXPECT_EQ(con.screen().TrimmedRow(10), Marked(10, std::string(kAnotherQuestion) + "? perhaps"));
  EXPECT_EQ(con.screen().TrimmedRow(12),
            Marked(12, "Whose event is this?" + std::string(54, ' ') + "]"));
  EXPECT_EQ(con.screen().TrimmedRow(13), Marked(13, "row 13"));
  EXPECT_EQ(con.screen().TrimmedRow(25), "row 25");

  std::map<int, std::string> below_instructions;
  for (int row = 6; row <= 23; ++row) below_instructions[row] = "";
  const Case cases[] = {
      {ClearMode::kQuestionRow, {{10, ""}}, 10},
      // The date row is blanked as far as its label: the next event's date,
      // always five characters, covers the rest.
      {ClearMode::kShownEvent, {{6, "          /31"}, {7, ""}, {8, ""}}, 6},
      {ClearMode::kBelowInstructions, below_instructions, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ShowEveryRegion();
    std::vector<std::string> expected;
    for (int row = 1; row <= kScreenRows; ++row) {
      auto changed = c.changed.find(row);
      expected.push_back(changed == c.changed.end() ? con.screen().TrimmedRow(row)
                                                    : Marked(row, changed->second));
    }
    program.ClearRegion(c.mode);
    for (int row = 1; row <= kScreenRows; ++row) {
      EXPECT_EQ(con.screen().TrimmedRow(row), expected[row - 1]) << "row " << row;
    }
    EXPECT_EQ(con.screen().CursorRow(), c.cursor_row);
    EXPECT_EQ(con.screen().CursorCol(), 1);
  }
  ShowEveryRegion();
  program.ClearRegion(ClearMode::kWholeScreen);
  EXPECT_EQ(con.screen().Text(), "");
  EXPECT_EQ(con.screen().CursorRow(), 1);
  EXPECT_EQ(con.screen().CursorCol(), 1);
}

TEST_F(ScreenHelpersTest, AnyOtherClearModeIsAnInternalFailure) {
  for (ClearMode mode : {ClearMode::kNone, static_cast<ClearMode>(5), static_cast<ClearMode>(-1)}) {
    try {
      program.ClearRegion(mode);
      ADD_FAILURE() << "mode " << static_cast<int>(mode);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kInternal);
    }
  }
}

TEST_F(ScreenHelpersTest, WaitForKeyConsumesOneKeyAndClearsUnlessTheReportTunePlayed) {
  for (BeepFlag beep :
       {BeepFlag::kOff, BeepFlag::kAsked, BeepFlag::kNothingDue, BeepFlag::kPlayed}) {
    SCOPED_TRACE(static_cast<int>(beep));
    con.ClearScreen();
    con.PrintText("report", false);
    keyboard.Press(ExtendedKey(scan::kF1));
    keyboard.Type("z");
    program.set_beep(beep);
    program.WaitForKey();
    EXPECT_EQ(keyboard.Pending(), 1u);
    keyboard.Poll();
    if (beep == BeepFlag::kPlayed) {
      // The empty line only ends the row "report" stands on.
      EXPECT_EQ(con.screen().Text(), "report\nPress any key to continue.");
    } else {
      EXPECT_EQ(con.screen().Text(), "");
      EXPECT_EQ(program.region_in_force(), ClearMode::kWholeScreen);
    }
  }
}

TEST_F(ScreenHelpersTest, ShowEventLabelsItsThreeLines) {
  con.Locate(5, 3);
  program.ShowEvent("", "", "");
  EXPECT_EQ(con.screen().TrimmedRow(5), "  Date:");
  EXPECT_EQ(con.screen().Row(5).substr(0, 10), "  Date:   ");
  EXPECT_EQ(con.screen().Row(6).substr(0, 8), "Type:   ");
  EXPECT_EQ(con.screen().Row(7).substr(0, 8), "Person: ");
  EXPECT_EQ(con.screen().CursorRow(), 8);
}

TEST(AnswerRuleTest, DefaultsHelpAnswersAndYes) {
  struct Case {
    const char* answer;
    AnswerRule rule;
    Reply reply;
  };
  const AnswerRule normal{};
  const AnswerRule another{.empty_is_yes = true, .short_help = false};
  const AnswerRule no_default{.empty_is_yes = false, .short_help = true};
  const Case cases[] = {
      {"", normal, Reply::kYes},       {"y", normal, Reply::kYes},     {"Y", normal, Reply::kYes},
      {"yes", normal, Reply::kNo},     {"n", normal, Reply::kNo},      {"Help", normal, Reply::kNo},
      {"help", normal, Reply::kHelp},  {"HELP", normal, Reply::kHelp}, {"h", normal, Reply::kHelp},
      {"H", normal, Reply::kHelp},     {"h", another, Reply::kNo},     {"H", another, Reply::kNo},
      {"help", another, Reply::kHelp}, {"", another, Reply::kYes},     {"", no_default, Reply::kNo},
      {"y", no_default, Reply::kYes},  {"hELP", normal, Reply::kNo},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeAnswer(c.answer, c.rule), c.reply) << "[" << c.answer << "]";
  }
}

}  // namespace
}  // namespace tolvenar
