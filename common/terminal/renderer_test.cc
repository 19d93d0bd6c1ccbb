/*
 * Plays the bytes of NewFrame into a small model of a terminal and compares its glyphs and cursor
 * with the frame they should show. A difference is right only on top of the frame it was computed
 * from, so a test applies the bytes of successive frames in order to one MiniTerminal, starting
 * with a drawing that has no last frame. FrameSequence makes repeatable input, and ExpectShows
 * judges the result within the part the terminal can show. Exact bytes are compared where the
 * amount written matters, and for LeaveFrame, whose line end MiniTerminal would reject.
 */
#include "common/terminal/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/screen/cp437.h"

namespace tolvenar {
namespace {

/// A terminal that understands exactly the bytes the renderer writes: cursor
/// position, erase to end of line, clear, cursor hide and show, and UTF-8 text.
/// Anything else fails the test.
class MiniTerminal {
 public:
  // The fill stands for unknown earlier content. The tests put '?' in no frame, so a cell that the
  // first drawing neither clears nor writes shows up as a mismatch.
  explicit MiniTerminal(TerminalSize size, char32_t fill = U'?')
      : size_(size), cells_(size.rows, std::vector<char32_t>(size.cols, fill)) {}

  // Screen and cursor carry over between calls, but parsing does not: each call needs whole
  // sequences and whole glyphs. A failed ASSERT in Control or Print leaves only that helper, and
  // this loop goes on.
  void Apply(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
        // The parameters run up to the first byte in 0x40..0x7E. For "\x1b[4;10H" at i = 0, end
        // stops at 6, the parameters are "4;10", and i goes on at 7.
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size()) << "unfinished sequence at " << i;
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else {
        ASSERT_GE(b, 0x20) << "control byte at " << i;
        size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_LE(i + length, bytes.size());
        // The shift keeps the payload bits of the lead byte. For E2 95 90 the length is 3, so cp
        // starts as 0xE2 & 0x0F = 2, then becomes 0x95 and at last 0x2550.
        char32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        Print(cp);
        i += length;
      }
    }
  }

  /// The glyph at row, col (0-based).
  char32_t At(int row, int col) const { return cells_[row][col]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return visible_; }
  /// Number of glyphs printed so far.
  int printed() const { return printed_; }

 private:
  void Control(const std::string& params, char final) {
    if (final == 'l' || final == 'h') {
      ASSERT_EQ(params, "?25");
      visible_ = final == 'h';
    } else if (final == 'H') {
      // Both stay 1 for a bare "\x1b[H", which is the home position.
      int row = 1, col = 1;
      if (!params.empty()) {
        ASSERT_EQ(sscanf(params.c_str(), "%d;%d", &row, &col), 2);
      }
      // Real terminals clamp a position outside the window, which would hide a wrong move, so here
      // it fails.
      ASSERT_TRUE(row >= 1 && row <= size_.rows && col >= 1 && col <= size_.cols) << params;
      row_ = row - 1;
      col_ = col - 1;
      // Only a move lifts the pending wrap, so after a row filled to its last column the renderer
      // must place the cursor before the next glyph.
      wrap_pending_ = false;
    } else if (final == 'K') {
      ASSERT_EQ(params, "");
      // The erase takes in the cursor's own cell. After a glyph in the last column col_ still
      // points at it, so an erase sent then would wipe that glyph.
      for (int c = col_; c < size_.cols; ++c) cells_[row_][c] = U' ';
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      // Clearing leaves the cursor where it is, so a drawing that starts at the top must also home
      // it.
      for (auto& row : cells_) std::fill(row.begin(), row.end(), U' ');
    } else {
      FAIL() << "unexpected sequence " << params << final;
    }
  }

  void Print(char32_t cp) {
    ASSERT_FALSE(visible_) << "drawing with the cursor shown";
    // A glyph after the last column would wrap in a way that differs between terminals.
    ASSERT_FALSE(wrap_pending_) << "glyph written past the last column";
    cells_[row_][col_] = cp;
    ++printed_;
    if (col_ + 1 < size_.cols) {
      ++col_;
    } else {
      wrap_pending_ = true;
    }
  }

  TerminalSize size_;
  std::vector<std::vector<char32_t>> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrap_pending_ = false;
  bool visible_ = true;
  int printed_ = 0;
};

/// Expects the terminal to show the frame in its top-left corner, clipped to view.
void ExpectShows(const MiniTerminal& term, const Frame& frame, const Viewport& view,
                 const std::string& context) {
  // Cells outside the view, such as the warning row, are not compared.
  for (int r = 0; r < view.rows; ++r) {
    for (int c = 0; c < view.cols; ++c) {
      ASSERT_EQ(term.At(r, c), Cp437ToUnicode(frame.cells[r][c]))
          << context << " at row " << r << ", column " << c;
    }
  }
  // A cursor outside the view is expected at its nearest edge: with 9 rows shown, row 24 becomes
  // row 8.
  EXPECT_EQ(term.row(), std::min(frame.cursor_row, view.rows - 1)) << context;
  EXPECT_EQ(term.col(), std::min(frame.cursor_col, view.cols - 1)) << context;
  EXPECT_TRUE(term.cursor_visible()) << context;
}

/// Frames that differ from each other in the ways screens do: rows of text of
/// any length, a box, a scroll by one row, a few changed cells, a clear.
std::vector<Frame> FrameSequence(unsigned seed) {
  // The engine's numbers are fixed by the standard, and the plain remainder keeps them so, where a
  // library distribution may differ. The same seed thus repeats a failure.
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const unsigned char alphabet[] = {'a',  'Q',  '7',  ' ',  ' ',  '.', 0x82,
                                    0xC9, 0xCD, 0xB0, 0xDB, 0x01, 0xFF};
  std::vector<Frame> frames;
  Frame frame;
  // The frame carries over, so each step alters the picture of the one before, and each of the
  // four kinds comes three times.
  for (int step = 0; step < 12; ++step) {
    switch (step % 4) {
      case 0:  // text rows ending at random columns
        for (auto& row : frame.cells) {
          row.fill(' ');
          // The + 1 lets the length reach 80, so that full rows can occur as well as empty ones.
          const int length = pick(kScreenCols + 1);
          for (int c = 0; c < length; ++c) row[c] = alphabet[pick(sizeof alphabet)];
        }
        break;
      case 1:  // a scroll by one row
        std::rotate(frame.cells.begin(), frame.cells.begin() + 1, frame.cells.end());
        frame.cells.back().fill(' ');
        break;
      case 2:  // a few cells changed, some rows cut short
        for (int k = 0; k < 30; ++k)
          frame.cells[pick(kScreenRows)][pick(kScreenCols)] = alphabet[pick(sizeof alphabet)];
        for (int k = 0; k < 5; ++k) {
          auto& row = frame.cells[pick(kScreenRows)];
          std::fill(row.begin() + pick(kScreenCols), row.end(), ' ');
        }
        break;
      case 3:  // mostly cleared, a box left
        frame = Frame();
        for (int c = 10; c < 70; ++c) frame.cells[3][c] = frame.cells[9][c] = 0xCD;
        // A glyph in the last column behind blanks: this row does not end in blanks, so erasing to
        // its end cannot finish it.
        frame.cells[6][79] = 'Z';
        break;
    }
    frame.cursor_row = pick(kScreenRows);
    frame.cursor_col = pick(kScreenCols);
    frames.push_back(frame);
  }
  return frames;
}

TEST(RendererTest, DrawingByDifferenceReproducesEachNextFrame) {
  // The exact size, a larger one where only the corner is owned, and a smaller one that clips.
  for (TerminalSize size : {TerminalSize{25, 80}, TerminalSize{40, 132}, TerminalSize{20, 60}}) {
    const Viewport view(size);
    for (unsigned seed : {1u, 2u, 3u}) {
      const std::vector<Frame> frames = FrameSequence(seed);
      MiniTerminal term(size);
      const std::string context = std::to_string(size.rows) + "x" + std::to_string(size.cols) +
                                  " seed " + std::to_string(seed);
      term.Apply(NewFrame(nullptr, frames[0], size));
      ExpectShows(term, frames[0], view, context + " first frame");
      for (size_t i = 1; i < frames.size(); ++i) {
        term.Apply(NewFrame(&frames[i - 1], frames[i], size));
        ExpectShows(term, frames[i], view, context + " frame " + std::to_string(i));
        // Later differences would build on a wrong screen and only repeat the failure.
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RendererTest, UnchangedFrameWritesNoCells) {
  Frame frame = FrameSequence(7)[0];
  frame.cursor_row = 0;
  frame.cursor_col = 0;
  EXPECT_EQ(NewFrame(&frame, frame, {}), "");
  Frame moved = frame;
  moved.cursor_row = 3;
  moved.cursor_col = 9;
  EXPECT_EQ(NewFrame(&frame, moved, {}), "\x1b[4;10H") << "only the cursor moves";
}

TEST(RendererTest, ChangesAreWrittenSparingly) {
  Frame before;
  for (int c = 0; c < kScreenCols; ++c) before.cells[5][c] = 'x';
  Frame after = before;
  std::fill(after.cells[5].begin() + 10, after.cells[5].end(), ' ');  // the row cut at column 10
  after.cells[8][0] = 'y';
  MiniTerminal term({25, 80});
  term.Apply(NewFrame(nullptr, before, {}));
  // Counted after the full drawing, so that the subtraction below leaves the glyphs of the
  // difference alone: the 'y', and none for the 70 cells blanked in row 5.
  const int printed = term.printed();
  const std::string bytes = NewFrame(&before, after, {});
  term.Apply(bytes);
  ExpectShows(term, after, Viewport({}), "cut row");
  EXPECT_EQ(term.printed() - printed, 1) << "the cut row is erased, not overwritten with blanks";
  EXPECT_NE(bytes.find("\x1b[6;11H\x1b[K"), std::string::npos) << bytes;
}

TEST(RendererTest, SmallTerminalShowsTheCornerAndAWarning) {
  Frame frame;
  for (auto& row : frame.cells) row.fill('#');
  frame.cursor_row = 24;
  frame.cursor_col = 79;
  const TerminalSize size{10, 30};
  MiniTerminal term(size);
  term.Apply(NewFrame(nullptr, frame, size));
  const Viewport view(size);
  // One of the 10 rows goes to the warning.
  ASSERT_EQ(view.rows, 9);
  ASSERT_EQ(view.cols, 30);
  ExpectShows(term, frame, view, "small terminal");
  std::u32string bottom;
  for (int c = 0; c < 29; ++c) bottom += term.At(9, c);
  EXPECT_EQ(bottom, U"The terminal is smaller than ");
}

TEST(RendererTest, LeavingPutsTheCursorWhereTheShellCanWrite) {
  Frame frame;
  frame.cursor_row = 6;
  frame.cursor_col = 0;
  EXPECT_EQ(LeaveFrame(frame, {}), "\x1b[7;1H\x1b[?25h");
  frame.cursor_col = 12;
  EXPECT_EQ(LeaveFrame(frame, {}), "\x1b[7;1H\r\n\x1b[?25h");
  // With 10 rows, 9 show the model, so row 24 is clipped to row 8, sent as 9. The line end then
  // steps onto the warning row.
  frame.cursor_row = 24;
  EXPECT_EQ(LeaveFrame(frame, {10, 80}), "\x1b[9;1H\r\n\x1b[?25h") << "clipped to the rows shown";
}

}  // namespace
}  // namespace tolvenar
