#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "reminder/program.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

class ScreenHelpersTest : public ::testing::Test, protected FakeDevices {
 protected:
  /// Fills the rows with 'x' (rows 24 and 25 up to column 79, as filling
  /// row 24 would scroll).
  void Fill() {
    for (int row = 1; row <= 25; ++row) {
      con.Locate(row, 1);
      con.PrintText(std::string(row >= 24 ? 79 : 80, 'x'), false);
    }
  }
  /// Columns of a row that hold a blank, as a count from column 1.
  int LeadingBlanks(int row) const {
    const std::string text = con.screen().Row(row);
    return static_cast<int>(text.find_first_not_of(' ') == std::string::npos
                                ? text.size()
                                : text.find_first_not_of(' '));
  }

  ScreenHelpersTest() : FakeDevices("07-04-2027") {}

  Console con = MakeConsole();
  Program program{con};
};

TEST_F(ScreenHelpersTest, ClearRegionBlanksTheLeftPartOfItsRows) {
  struct Case {
    int mode;
    int blanks[26];  // leading blanks per row 1..25 (index 0 unused)
    int cursor_row;
  };
  Case cases[] = {{1, {}, 10}, {2, {}, 6}, {3, {}, 24}, {4, {}, 1}};
  cases[0].blanks[10] = 64;
  cases[1].blanks[6] = 10;
  cases[1].blanks[7] = cases[1].blanks[8] = 45;
  for (int row = 6; row <= 23; ++row) cases[2].blanks[row] = 75;
  for (int row = 1; row <= 25; ++row) cases[3].blanks[row] = 80;
  for (const Case& c : cases) {
    Fill();
    program.ClearMode = static_cast<ClearMode>(c.mode);
    program.ClearRegion();
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(LeadingBlanks(row), c.blanks[row]) << "mode " << c.mode << " row " << row;
    }
    EXPECT_EQ(con.screen().CursorRow(), c.cursor_row) << "mode " << c.mode;
    EXPECT_EQ(con.screen().CursorCol(), 1) << "mode " << c.mode;
  }
}

TEST_F(ScreenHelpersTest, AnyOtherClearModeIsAnInternalFailure) {
  for (int16_t mode : {0, 5, -1}) {
    program.ClearMode = static_cast<ClearMode>(mode);
    try {
      program.ClearRegion();
      ADD_FAILURE() << "mode " << mode;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kInternal);
    }
  }
}

TEST_F(ScreenHelpersTest, WaitForKeyConsumesOneKeyAndClearsUnlessTheReportTunePlayed) {
  for (int16_t beep : {0, 1, 2, 3}) {
    con.ClearScreen();
    con.PrintText("report", false);
    keyboard.Press(ExtendedKey(scan::kF1));
    keyboard.Type("z");
    program.BeepFlag = static_cast<BeepFlag>(beep);
    program.WaitForKey();
    EXPECT_EQ(keyboard.Pending(), 1u);
    keyboard.Poll();
    if (beep == 3) {
      // The empty line only ends the row "report" stands on.
      EXPECT_EQ(con.screen().Text(), "report\nPress any key to continue.");
    } else {
      EXPECT_EQ(con.screen().Text(), "") << beep;
      EXPECT_EQ(program.ClearMode, ClearMode::kWholeScreen);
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
