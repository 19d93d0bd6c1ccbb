#pragma once
// The display on a terminal that cannot move its cursor: the screen model's
// rows as plain lines in reading order, and never an escape byte.

#include <array>
#include <string>

#include "common/terminal/byte_sink.h"
#include "common/terminal/display.h"

namespace tolvenar {

/// The display on a terminal that cannot address its cursor (TERM=dumb, say).
/// It keeps a copy of the 80x25 model from the changes it hears. Whenever the
/// model is shown (Present, a clear, a row about to scroll away), the rows
/// from the top down to the cursor go out as lines: a row the terminal shows
/// already is skipped, a row that only grew is continued on its line, and
/// from the first row that changed in any other way everything is written
/// again as new lines, where a run of blank rows is one blank line. So text
/// that Locate puts over a row already sent comes out again below it, and a
/// cursor row goes out up to the cursor (a prompt stays open for the answer).
/// A clear is a blank line below a line with text.
class CursorlessTerminalDisplay : public Display {
 public:
  /// A display writing to sink.
  explicit CursorlessTerminalDisplay(ByteSink& sink);

  void OnChar(unsigned char c) override;
  void OnNewRow() override;
  void OnLocate(int row, int col) override;
  void OnClear() override;
  void OnErase() override;
  void Present(const Screen& screen) override;

  /// The user typed a key at the terminal, whose own line editing has shown
  /// it already. Until the key that ends the line, what the model echoes of
  /// the line is not sent again; that key leaves the terminal on a new line,
  /// below the row as the model then has it up to the cursor.
  void Typed(bool ends_line);

  /// Sends the model down to its last row with text and ends an open line.
  void Finish() override;

 private:
  /// Brings the terminal up to the model for rows 0 to last_row (0-based);
  /// last_row goes out only up to the column cut when cut is not npos.
  void Send(int last_row, size_t cut);
  /// A row of the model: up to cut as it stands, or whole without trailing blanks.
  std::string Text(int row, size_t cut) const;
  /// Writes model text, shown as UTF-8, on the terminal's current line.
  void Write(const std::string& cp437);
  /// Ends the terminal's current line; with squeeze, an empty line only below one with text.
  void EndLine(bool squeeze = false);

  ByteSink& sink_;

  // The copy of the model.
  std::array<std::array<unsigned char, kScreenCols>, kScreenRows> cells_;
  int row_ = 0;
  int col_ = 0;

  // What the terminal shows of the model.
  std::array<std::string, kScreenRows> shown_;  // each row's text on its line
  int shown_rows_ = 0;      // rows 0 to shown_rows_ - 1 are on the terminal, in order
  bool last_open_ = false;  // the last of them has no line end yet
  bool mid_line_ = false;   // the terminal's cursor stands after text on its line
  int blank_lines_ = 0;     // how many empty lines the terminal's output ends with
  bool typing_ = false;     // keys of a typed line are still being taken
};

}  // namespace tolvenar
