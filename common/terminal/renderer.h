#pragma once
// Drawing the screen model on a terminal by difference.
//
// A Frame is what the owned area of the terminal (its top-left 80x25 cells)
// shows. NewFrame compares the frame drawn last with the next one and answers
// with the bytes that turn the one into the other: the cursor hidden while
// drawing, a move and the UTF-8 glyph for each changed cell, "erase to end of
// line" where a row ends in blanks, and the cursor put where the model has it.
// Rows and columns are 0-based here; the escape sequences count from 1.

#include <array>
#include <string>
#include <string_view>

#include "common/screen/screen.h"

namespace tolvenar {

/// The cells of the owned area and the cursor, 0-based.
struct Frame {
  Frame();
  /// The frame that shows a screen model.
  static Frame Of(const Screen& screen);
  bool operator==(const Frame&) const = default;

  std::array<std::array<unsigned char, kScreenCols>, kScreenRows> cells;
  int cursor_row = 0;
  int cursor_col = 0;
};

/// The size of the terminal window.
struct TerminalSize {
  int rows = kScreenRows;
  int cols = kScreenCols;
  bool operator==(const TerminalSize&) const = default;
};

/// The part of the owned area a terminal of some size can show.
struct Viewport {
  explicit Viewport(TerminalSize size);
  /// True when the terminal is smaller than 80x25 and its bottom row warns of it.
  bool clipped() const { return clipped_; }
  int rows = 0;  ///< rows of the owned area shown
  int cols = 0;  ///< columns of the owned area shown

 private:
  bool clipped_ = false;
};

/// The warning shown on the bottom row of a terminal smaller than 80x25.
inline constexpr std::string_view kSmallTerminalWarning =
    "The terminal is smaller than 80x25: part of the screen is hidden.";

/// The bytes that move the cursor to row, col (0-based).
std::string CursorTo(int row, int col);

/// The bytes that turn the terminal from showing last into showing next.
/// Without a last frame the terminal's content is unknown: it is cleared and
/// everything is drawn (with the warning row of a small terminal). The bytes
/// are empty when nothing changed.
std::string NewFrame(const Frame* last, const Frame& next, TerminalSize size);

/// Where the shell takes over from a drawn frame.
struct LeavePlace {
  int row = 0;            ///< the model cursor's row (0-based), clipped to the rows shown
  bool next_row = false;  ///< the cursor is not in column 0: go on to the next row
  bool operator==(const LeavePlace&) const = default;
};

/// Where the shell takes over from a frame on a terminal of the size.
LeavePlace LeavePlaceOf(const Frame& frame, TerminalSize size);

/// The bytes that leave a drawn frame for the shell: the cursor at the start
/// of the model cursor's row when it stands in column 0, else at the start of
/// the next row, and shown.
std::string LeaveFrame(const Frame& frame, TerminalSize size);

}  // namespace tolvenar
