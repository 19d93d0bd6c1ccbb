#include "common/terminal/renderer.h"

#include <algorithm>

#include "common/screen/cp437.h"

namespace tolvenar {

namespace {

/// Hides the cursor while drawing.
constexpr std::string_view kHideCursor = "\x1b[?25l";
/// Shows the cursor again.
constexpr std::string_view kShowCursor = "\x1b[?25h";
/// Homes the cursor and blanks the whole terminal.
constexpr std::string_view kClear = "\x1b[H\x1b[2J";
/// Blanks from the cursor to the end of its row.
constexpr std::string_view kEraseToEnd = "\x1b[K";

/// Where the terminal's cursor is, as far as the bytes written so far tell.
struct RealCursor {
  int row = 0;
  int col = 0;
  bool known = false;
  /// True when the cursor is known to stand at row r, column c.
  bool At(int r, int c) const { return known && row == r && col == c; }
};

/// Writes the bytes that bring cells [from, to) of one row from before to next.
class RowWriter {
 public:
  /// Appends to out, keeping track of the cursor.
  RowWriter(std::string& out, RealCursor& cursor, TerminalSize size)
      : out_(out), cursor_(cursor), size_(size) {}

  /// Writes the changed cells of the span.
  void WriteChanged(const std::array<unsigned char, kScreenCols>& before,
                    const std::array<unsigned char, kScreenCols>& next, int row, int from, int to) {
    for (int col = from; col < to; ++col) {
      if (before[col] == next[col]) continue;
      MoveTo(row, col, next);
      Put(next[col]);
    }
  }

  /// Moves to a cell; a short run of unchanged cells on the way is rewritten
  /// when that takes fewer bytes than a cursor move.
  void MoveTo(int row, int col, const std::array<unsigned char, kScreenCols>& next) {
    if (cursor_.At(row, col)) return;
    const std::string jump = CursorTo(row, col);
    if (cursor_.known && cursor_.row == row && cursor_.col < col) {
      std::string gap;
      for (int c = cursor_.col; c < col; ++c) AppendCp437AsUtf8(gap, next[c]);
      if (gap.size() <= jump.size()) {
        for (int c = cursor_.col; c < col; ++c) Put(next[c]);
        return;
      }
    }
    out_ += jump;
    cursor_ = {row, col, true};
  }

  /// Writes one glyph at the cursor.
  void Put(unsigned char c) {
    AppendCp437AsUtf8(out_, c);
    // In the terminal's last column the cursor waits to wrap; where it goes
    // next depends on the terminal, so the next write moves it first.
    if (++cursor_.col >= size_.cols) cursor_.known = false;
  }

 private:
  std::string& out_;
  RealCursor& cursor_;
  TerminalSize size_;
};

}  // namespace

Frame::Frame() {
  for (auto& row : cells) row.fill(' ');
}

Frame Frame::Of(const Screen& screen) {
  Frame frame;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) frame.cells[r][c] = screen.At(r + 1, c + 1);
  }
  frame.cursor_row = screen.CursorRow() - 1;
  frame.cursor_col = screen.CursorCol() - 1;
  return frame;
}

Viewport::Viewport(TerminalSize size) {
  clipped_ = size.rows < kScreenRows || size.cols < kScreenCols;
  cols = std::clamp(size.cols, 0, kScreenCols);
  // The warning takes the terminal's bottom row when that row would show the model.
  rows =
      std::clamp(clipped_ && size.rows <= kScreenRows ? size.rows - 1 : size.rows, 0, kScreenRows);
}

std::string CursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

std::string NewFrame(const Frame* last, const Frame& next, TerminalSize size) {
  const Viewport view(size);
  static const Frame kBlank;
  const Frame& before = last ? *last : kBlank;
  std::string body;
  RealCursor cursor;
  if (last) {
    cursor = {std::min(last->cursor_row, std::max(view.rows - 1, 0)),
              std::min(last->cursor_col, std::max(view.cols - 1, 0)), true};
  } else {
    body += kClear;
    if (view.clipped() && size.rows > 0 && size.cols > 1) {
      body += CursorTo(size.rows - 1, 0);
      // The warning stops short of the last column so that it never wraps.
      body += kSmallTerminalWarning.substr(0, size.cols - 1);
    } else {
      cursor = {0, 0, true};
    }
  }

  for (int r = 0; r < view.rows; ++r) {
    const auto& old_row = before.cells[r];
    const auto& new_row = next.cells[r];
    if (std::equal(old_row.begin(), old_row.begin() + view.cols, new_row.begin())) continue;

    // Either every changed cell is written, or the row's trailing blanks are
    // made by one "erase to end of line"; the shorter wins.
    std::string plain;
    RealCursor plain_cursor = cursor;
    RowWriter(plain, plain_cursor, size).WriteChanged(old_row, new_row, r, 0, view.cols);

    int tail = view.cols;
    while (tail > 0 && new_row[tail - 1] == ' ') --tail;
    int first_erased = tail;
    while (first_erased < view.cols && old_row[first_erased] == ' ') ++first_erased;
    if (first_erased < view.cols) {
      std::string erased;
      RealCursor erased_cursor = cursor;
      RowWriter writer(erased, erased_cursor, size);
      writer.WriteChanged(old_row, new_row, r, 0, tail);
      writer.MoveTo(r, first_erased, new_row);
      erased += kEraseToEnd;
      if (erased.size() < plain.size()) {
        body += erased;
        cursor = erased_cursor;
        continue;
      }
    }
    body += plain;
    cursor = plain_cursor;
  }

  const int target_row = std::min(next.cursor_row, std::max(view.rows - 1, 0));
  const int target_col = std::min(next.cursor_col, std::max(view.cols - 1, 0));
  const std::string place =
      cursor.At(target_row, target_col) ? "" : CursorTo(target_row, target_col);
  if (body.empty()) return place;
  std::string out(kHideCursor);
  out += body;
  out += place;
  out += kShowCursor;
  return out;
}

LeavePlace LeavePlaceOf(const Frame& frame, TerminalSize size) {
  const Viewport view(size);
  return {std::min(frame.cursor_row, std::max(view.rows - 1, 0)), frame.cursor_col != 0};
}

std::string LeaveFrame(const Frame& frame, TerminalSize size) {
  const LeavePlace place = LeavePlaceOf(frame, size);
  std::string out = CursorTo(place.row, 0);
  if (place.next_row) out += "\r\n";
  out += kShowCursor;
  return out;
}

}  // namespace tolvenar
