#pragma once
// The display on a pipe or a file: the screen model's changes as plain lines.

#include <string>

#include "common/terminal/byte_sink.h"
#include "common/terminal/display.h"

namespace tolvenar {

/// The display on a pipe or file: the model's changes as plain text lines, so
/// that the output reads like the screen from top to bottom. A clear or a
/// cursor move ends the current line; an erase takes back the last character
/// of the line while it is still held.
class PipeOrFileDisplay : public Display {
 public:
  /// A display writing to sink. With show_partial_line (someone types at a
  /// terminal) Present also writes the unfinished line, so a prompt shows
  /// before the wait; otherwise a line is held until it ends.
  PipeOrFileDisplay(ByteSink& sink, bool show_partial_line);

  void OnChar(unsigned char c) override;
  void OnNewRow() override;
  void OnLocate(int row, int col) override;
  void OnClear() override;
  void OnErase() override;
  void Present(const Screen& screen) override;

  /// Ends the current line if it has text and writes everything held.
  void Finish() override;

 private:
  /// Ends the current line when it has text.
  void EndLine();
  /// Writes the finished lines.
  void Flush();

  ByteSink& sink_;
  bool show_partial_line_;
  std::string done_;           // finished lines not yet written
  std::string line_;           // the held part of the current line
  bool line_written_ = false;  // part of the current line is already out
};

}  // namespace tolvenar
