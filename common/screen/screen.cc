/*
 * Turns printed text into cell writes, wraps and scrolls around a zero-based cursor. PrintItem and
 * Echo both write through Put, which wraps as soon as column 80 is filled, so the cursor never
 * rests past the row. The just_wrapped_ flag carries that wrap to EndRow, which then adds no
 * second row end.
 */
#include "common/screen/screen.h"

#include <algorithm>

namespace tolvenar {

Screen::Screen() {
  for (auto& row : cells_) row.fill(' ');
}

std::string Screen::Row(int row) const {
  const auto& cells = cells_[row - 1];
  return std::string(cells.begin(), cells.end());
}

std::string Screen::TrimmedRow(int row) const {
  std::string text = Row(row);
  // In a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::Text() const {
  int last = kScreenRows;
  while (last > 0 && TrimmedRow(last).empty()) --last;
  std::string text;
  for (int row = 1; row <= last; ++row) {
    if (row > 1) text += '\n';
    text += TrimmedRow(row);
  }
  return text;
}

void Screen::NewRow() {
  col_ = 0;
  // row_ 22 steps to 23; from 23 or 24 the rows scroll, and row 25 keeps its cells.
  if (row_ + 1 < kScrollRows) {
    ++row_;
  } else {
    // Below row 24 (or from row 25) rows 1 to 24 scroll up; the cursor stays on row 24.
    std::move(cells_.begin() + 1, cells_.begin() + kScrollRows, cells_.begin());
    cells_[kScrollRows - 1].fill(' ');
    row_ = kScrollRows - 1;
  }
  if (listener_) listener_->OnNewRow();
}

void Screen::Put(unsigned char c) {
  cells_[row_][col_] = c;
  if (listener_) listener_->OnChar(c);
  if (++col_ == kScreenCols) {
    NewRow();
    just_wrapped_ = true;
  } else {
    just_wrapped_ = false;
  }
}

void Screen::PrintItem(std::string_view item) {
  if (item.empty()) return;
  // With col_ at 70, ten characters still fit and eleven start a new row.
  if (col_ > 0 && static_cast<int>(item.size()) > kScreenCols - col_) {
    NewRow();
  }
  for (char c : item) Put(static_cast<unsigned char>(c));
}

void Screen::EndRow() {
  if (just_wrapped_) {
    just_wrapped_ = false;
    return;
  }
  NewRow();
}

void Screen::Echo(unsigned char c) { Put(c); }

void Screen::Erase() {
  // Stepping back undoes the wrap, so the next EndRow has to move down itself.
  just_wrapped_ = false;
  if (col_ > 0) {
    --col_;
  } else if (row_ > 0) {
    --row_;
    col_ = kScreenCols - 1;
  } else {
    return;
  }
  cells_[row_][col_] = ' ';
  if (listener_) listener_->OnErase();
}

void Screen::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kScreenRows) - 1;
  col_ = std::clamp(col, 1, kScreenCols) - 1;
  just_wrapped_ = false;
  // The listener gets the clamped position: Locate(30, 0) reports 25, 1.
  if (listener_) listener_->OnLocate(row_ + 1, col_ + 1);
}

void Screen::Clear() {
  for (auto& row : cells_) row.fill(' ');
  row_ = 0;
  col_ = 0;
  just_wrapped_ = false;
  if (listener_) listener_->OnClear();
}

}  // namespace tolvenar
