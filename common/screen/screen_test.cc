/*
 * Checks how the text screen places output and moves its cursor when rows fill, end, scroll or are
 * erased. Each test drives a fresh Screen, then checks its cells, rows, cursor or whole state.
 * Rows and columns count from 1, and row 25 stays out of the scrolling.
 */
#include "common/screen/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvenar {
namespace {

TEST(ScreenTest, TextPastColumn80ContinuesOnTheNextRow) {
  Screen screen;
  screen.PrintItem(std::string(85, 'x'));
  EXPECT_EQ(screen.TrimmedRow(1), std::string(80, 'x'));
  EXPECT_EQ(screen.TrimmedRow(2), std::string(5, 'x'));
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorCol(), 6);
}

TEST(ScreenTest, EndingARowJustFilledMovesDownOneRowOnly) {
  Screen screen;
  screen.PrintItem(std::string(80, 'a'));
  // The full row already sends further output to row 2, so this row end is absorbed and b lands
  // there, not on row 3.
  screen.EndRow();
  screen.PrintItem("b");
  EXPECT_EQ(screen.TrimmedRow(2), "b");
  EXPECT_EQ(screen.CursorRow(), 2);

  // Without the row end the next item also starts on the next row.
  Screen other;
  other.PrintItem(std::string(80, 'a'));
  other.PrintItem("b");
  EXPECT_EQ(other.TrimmedRow(2), "b");

  // A second row end after the consumed one does move down.
  Screen twice;
  twice.PrintItem(std::string(80, 'a'));
  twice.EndRow();
  twice.EndRow();
  EXPECT_EQ(twice.CursorRow(), 3);
}

TEST(ScreenTest, AnItemThatDoesNotFitStartsOnTheNextRow) {
  struct Case {
    int start_col;
    int length;
    int expect_row;
    int expect_col;
  };
  const Case cases[] = {
      {71, 10, 1, 71},  // exactly fills the row: stays
      {71, 11, 2, 1},   // one too long: next row
      {1, 85, 1, 1},    // at column 1 a long item is not moved, it wraps
      {80, 2, 2, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.Locate(1, c.start_col);
    screen.PrintItem(std::string(c.length, 'z'));
    // The scan runs row by row from the top left, so the first z met is where the item began, even
    // if it wraps.
    bool found = false;
    for (int row = 1; row <= 3 && !found; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        if (screen.At(row, col) == 'z') {
          EXPECT_EQ(row, c.expect_row) << c.start_col << "+" << c.length;
          EXPECT_EQ(col, c.expect_col) << c.start_col << "+" << c.length;
          found = true;
          break;
        }
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST(ScreenTest, RowsBelow24ScrollRows1To24AndKeepRow25) {
  Screen screen;
  screen.Locate(25, 1);
  screen.PrintItem("bottom");
  screen.Locate(1, 1);
  for (int i = 1; i <= 30; ++i) {
    screen.PrintItem("line " + std::to_string(i));
    screen.EndRow();
  }
  // 30 lines ended: the last row end leaves row 24 empty for the cursor.
  EXPECT_EQ(screen.TrimmedRow(1), "line 8");
  EXPECT_EQ(screen.TrimmedRow(23), "line 30");
  EXPECT_EQ(screen.TrimmedRow(24), "");
  EXPECT_EQ(screen.TrimmedRow(25), "bottom");
  EXPECT_EQ(screen.CursorRow(), 24);
}

TEST(ScreenTest, RowEndOnRow25ScrollsTheUpperRows) {
  Screen screen;
  screen.PrintItem("top");
  screen.Locate(25, 1);
  screen.PrintItem("last");
  // Rows 1 to 24 move up, which pushes top off row 1, and the cursor goes to row 24.
  screen.EndRow();
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.TrimmedRow(1), "");
  EXPECT_EQ(screen.TrimmedRow(25), "last");
}

TEST(ScreenTest, EraseStepsBackAcrossAWrap) {
  Screen screen;
  screen.Locate(1, 79);
  screen.Echo('a');
  screen.Echo('b');
  screen.Echo('c');
  EXPECT_EQ(screen.CursorRow(), 2);
  // The cursor is at row 2, column 2: the first erase blanks c, the second steps back over the
  // wrap and blanks b.
  screen.Erase();
  screen.Erase();
  EXPECT_EQ(screen.At(1, 80), ' ');
  EXPECT_EQ(screen.At(2, 1), ' ');
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 80);
}

TEST(ScreenTest, ClearBlanksAndHomesTheCursor) {
  Screen screen;
  screen.PrintItem("hello");
  screen.Clear();
  EXPECT_EQ(screen, Screen());
}

}  // namespace
}  // namespace tolvenar
