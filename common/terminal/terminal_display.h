#pragma once
// The display on a terminal: line mode until the first clear, then the screen
// model drawn full screen by difference, code page 437 shown as UTF-8.

#include <functional>
#include <optional>
#include <string>

#include "common/terminal/byte_sink.h"
#include "common/terminal/display.h"
#include "common/terminal/renderer.h"

namespace tolvenar {

/// The display on a terminal. It starts in line mode, writing the model's
/// changes as they come, so that output before the first clear sits in the
/// terminal's scrollback like a plain program's. From the first clear on it
/// draws full screen: the terminal is cleared and each Present draws the
/// model by difference in one write. In line mode a Locate moves the real
/// cursor, and the end of the row written there takes it back to where the
/// line output had got to (the converter's progress mark on row 1).
class TerminalDisplay : public Display {
 public:
  /// Asks the terminal's current size.
  using SizeSource = std::function<TerminalSize()>;
  /// Hears, whenever it may have changed, whether the display draws full
  /// screen and where the shell would take over from what is drawn.
  using ModeListener = std::function<void(bool full_screen, LeavePlace leave)>;

  /// A display writing to sink.
  TerminalDisplay(ByteSink& sink, SizeSource size, ModeListener on_mode = {});

  void OnChar(unsigned char c) override;
  void OnNewRow() override;
  void OnLocate(int row, int col) override;
  void OnClear() override;
  void OnErase() override;
  void Present(const Screen& screen) override;

  /// Draws everything again (after a resize, or a return from a stop).
  void Redraw();
  /// Leaves the terminal to the shell: in full-screen mode the cursor goes to
  /// the start of the model cursor's row (the next row when the cursor is not
  /// in column 1) and is shown; in line mode pending output is written.
  void Finish() override;
  /// True once the first clear switched to full-screen drawing.
  bool full_screen() const { return full_screen_; }

 private:
  /// Writes the pending line-mode output.
  void Flush();
  /// Draws the model by difference from what the terminal shows.
  void Draw();
  /// Tells the mode listener the current mode and leave place.
  void Notify();

  ByteSink& sink_;
  SizeSource size_source_;
  ModeListener on_mode_;
  std::string line_;  // line-mode output not yet written
  bool full_screen_ = false;
  bool located_ = false;        // line mode: the cursor stands at a located place
  std::optional<Frame> model_;  // the model as last presented
  std::optional<Frame> drawn_;  // what the terminal shows, when known
  TerminalSize size_;
};

}  // namespace tolvenar
