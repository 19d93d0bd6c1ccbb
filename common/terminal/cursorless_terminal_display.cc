#include "common/terminal/cursorless_terminal_display.h"

#include <algorithm>

#include "common/screen/cp437.h"

namespace tolvenar {

namespace {

/// A text without its trailing blanks, which a terminal shows as nothing.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

CursorlessTerminalDisplay::CursorlessTerminalDisplay(ByteSink& sink) : sink_(sink) {
  for (auto& row : cells_) row.fill(' ');
}

// The copy of the model follows the changes as Screen makes them.

void CursorlessTerminalDisplay::OnChar(unsigned char c) {
  // A character in the last column is followed at once by the new row it wraps to.
  if (col_ < kScreenCols) cells_[row_][col_++] = c;
}

void CursorlessTerminalDisplay::OnNewRow() {
  col_ = 0;
  if (row_ + 1 < kScrollRows) {
    ++row_;
    return;
  }
  // Rows 1 to 24 scroll up: the top row goes out before it is gone.
  Send(0, std::string::npos);
  std::move(cells_.begin() + 1, cells_.begin() + kScrollRows, cells_.begin());
  cells_[kScrollRows - 1].fill(' ');
  std::move(shown_.begin() + 1, shown_.begin() + kScrollRows, shown_.begin());
  shown_[kScrollRows - 1].clear();
  // An open last row moves up with the rest; row 25 does not scroll, so
  // whatever was shown of it and below it counts as not shown.
  if (shown_rows_ > kScrollRows || shown_rows_ <= 1) last_open_ = false;
  shown_rows_ = std::max(0, std::min(shown_rows_, kScrollRows) - 1);
  row_ = kScrollRows - 1;
}

void CursorlessTerminalDisplay::OnLocate(int row, int col) {
  row_ = row - 1;
  col_ = col - 1;
}

void CursorlessTerminalDisplay::OnErase() {
  if (col_ > 0) {
    --col_;
  } else if (row_ > 0) {
    --row_;
    col_ = kScreenCols - 1;
  }
  cells_[row_][col_] = ' ';
}

void CursorlessTerminalDisplay::OnClear() {
  // The screen as it stood goes out first, then a blank line stands for the clear.
  if (!typing_) Send(row_, static_cast<size_t>(col_));
  if (mid_line_) EndLine();
  EndLine(true);
  for (auto& row : cells_) row.fill(' ');
  row_ = col_ = 0;
  shown_rows_ = 0;
  last_open_ = false;
}

void CursorlessTerminalDisplay::Present(const Screen&) {
  // While a typed line is being taken, the terminal already shows it.
  if (!typing_) Send(row_, static_cast<size_t>(col_));
}

void CursorlessTerminalDisplay::Typed(bool ends_line) {
  if (!ends_line) {
    typing_ = true;
    return;
  }
  // The line was typed at the end of the last row sent (or below it), and the
  // model holds the echo of it up to the cursor.
  const int first = std::min(last_open_ ? shown_rows_ - 1 : shown_rows_, row_);
  for (int row = std::max(first, 0); row <= row_; ++row) {
    shown_[row] = Trimmed(Text(row, row == row_ ? static_cast<size_t>(col_) : std::string::npos));
  }
  blank_lines_ = shown_[row_].empty() && !typing_ ? blank_lines_ + 1 : 0;
  shown_rows_ = row_ + 1;
  last_open_ = false;
  mid_line_ = false;
  typing_ = false;
}

void CursorlessTerminalDisplay::Finish() {
  int last = kScreenRows - 1;
  while (last >= 0 && Text(last, std::string::npos).empty()) --last;
  if (last >= 0) Send(last, std::string::npos);
  if (mid_line_) EndLine();
}

std::string CursorlessTerminalDisplay::Text(int row, size_t cut) const {
  const auto& cells = cells_[row];
  std::string text(cells.begin(), cells.begin() + std::min<size_t>(cut, kScreenCols));
  return cut == std::string::npos ? Trimmed(std::move(text)) : text;
}

void CursorlessTerminalDisplay::Write(const std::string& cp437) {
  if (cp437.empty()) return;
  std::string bytes;
  for (char c : cp437) AppendCp437AsUtf8(bytes, static_cast<unsigned char>(c));
  sink_.Write(bytes);
  mid_line_ = true;
}

void CursorlessTerminalDisplay::EndLine(bool squeeze) {
  if (squeeze && !mid_line_ && blank_lines_ > 0) return;
  sink_.Write("\n");
  blank_lines_ = mid_line_ ? 0 : blank_lines_ + 1;
  mid_line_ = false;
}

void CursorlessTerminalDisplay::Send(int last_row, size_t cut) {
  // From a changed row on, rows go out again, and a run of blank rows among
  // them is one blank line: what was blanked out cannot be taken back anyway.
  bool again = false;
  for (int row = 0; row <= last_row; ++row) {
    const bool whole = row < last_row || cut == std::string::npos;
    const std::string text = Text(row, whole ? std::string::npos : cut);
    if (row < shown_rows_) {
      std::string& shown = shown_[row];
      const bool open = last_open_ && row == shown_rows_ - 1;
      if (open) {
        // The row's line is still open: what the model added to it follows
        // on the same line (blanks at the end of a line show as nothing).
        std::string padded = text;
        if (padded.size() < shown.size()) padded.resize(shown.size(), ' ');
        if (padded.compare(0, shown.size(), shown) == 0) {
          Write(padded.substr(shown.size()));
          shown = padded;
          if (whole) {
            EndLine(again);
            shown = text;
            last_open_ = false;
          }
          continue;
        }
      } else if (shown == Trimmed(text)) {
        continue;
      } else if (!whole && cut == 0 && shown == Text(row, std::string::npos)) {
        // The cursor at the start of a row the terminal shows already (a
        // mark put up at the top, say, leaves it there) shows nothing new.
        continue;
      }
      // Changed: this row and every one after it go out again as new lines.
      shown_rows_ = row;
      again = true;
    }
    if (mid_line_) EndLine();
    last_open_ = false;
    Write(text);
    shown_[row] = text;
    shown_rows_ = row + 1;
    if (whole) {
      EndLine(again);
    } else {
      last_open_ = true;
    }
  }
}

}  // namespace tolvenar
