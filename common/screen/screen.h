#pragma once
// The 80x25 text screen model: cells of code page 437 characters and a cursor.
//
// Rows and columns are 1-based at this interface, as the programs count them.
// The model does no I/O; a ScreenListener, when attached, hears every change
// as a stream of characters and row ends, which is what the line-mode and
// pipe backends write out.

#include <array>
#include <string>
#include <string_view>

namespace tolvenar {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
/// Rows 1 to kScrollRows scroll; the last row is reached only by Locate.
inline constexpr int kScrollRows = 24;

/// Hears the changes made to a Screen, in order.
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  /// One character was written at the cursor (which then moved right).
  virtual void OnChar(unsigned char c) = 0;
  /// The cursor moved to column 1 of the next row (row end, wrap or scroll).
  virtual void OnNewRow() = 0;
  /// Locate moved the cursor.
  virtual void OnLocate(int row, int col) = 0;
  /// The whole screen was cleared.
  virtual void OnClear() = 0;
  /// The character before the cursor was erased by the line editor.
  virtual void OnErase() = 0;
};

/// The cell model of the screen, comparable with ==.
class Screen {
 public:
  Screen();

  /// The character at row, col (1-based).
  unsigned char At(int row, int col) const { return cells_[row - 1][col - 1]; }
  /// The 80 characters of a row.
  std::string Row(int row) const;
  /// A row with its trailing blanks removed.
  std::string TrimmedRow(int row) const;
  /// The whole screen as 25 trimmed rows joined by '\n', trailing empty rows dropped.
  std::string Text() const;
  /// Cursor row, 1 to 25.
  int CursorRow() const { return row_ + 1; }
  /// Cursor column, 1 to 80.
  int CursorCol() const { return col_ + 1; }

  /// Prints one item at the cursor: an item that does not fit in the rest of the
  /// row starts on the next row unless the cursor is in column 1; text past
  /// column 80 continues on the next row.
  void PrintItem(std::string_view item);
  /// Ends the current row; right after a row was filled to column 80 this only
  /// consumes the wrap that already moved the cursor down.
  void EndRow();
  /// Writes one character at the cursor with wrapping, without the fit rule (echo).
  void Echo(unsigned char c);
  /// Erases the character before the cursor and moves the cursor onto it.
  void Erase();
  /// Moves the cursor; rows 1 to 25, columns 1 to 80 (out-of-range values are clamped).
  void Locate(int row, int col);
  /// Blanks every cell and puts the cursor at row 1, column 1.
  void Clear();

  /// Attaches the listener that hears every change (nullptr detaches).
  void SetListener(ScreenListener* listener) { listener_ = listener; }

  bool operator==(const Screen& other) const {
    return cells_ == other.cells_ && row_ == other.row_ && col_ == other.col_;
  }

 private:
  void Put(unsigned char c);
  void NewRow();

  std::array<std::array<unsigned char, kScreenCols>, kScreenRows> cells_;
  int row_ = 0;
  int col_ = 0;
  bool just_wrapped_ = false;  // the last character filled column 80
  ScreenListener* listener_ = nullptr;
};

}  // namespace tolvenar
