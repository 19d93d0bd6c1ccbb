#pragma once
// The display of a run on a terminal that has asked nothing of the terminal
// yet: the screen model's rows as lines, handed over to the terminal's own
// display at the first thing that lines cannot show.

#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/terminal/byte_sink.h"
#include "common/terminal/display.h"

namespace tolvenar {

/// What ends a row on a terminal whose output modes are oflag, so that the
/// terminal shows the bytes CR LF as a display in raw mode writes them: "\n"
/// where the terminal turns it into CR LF, "\r\n" where CR and LF pass
/// unchanged. nullopt where the terminal would change the text in another way
/// (letters made capitals, CR turned into LF or dropped at column 1): such a
/// terminal is put into raw mode for the report as for everything else.
std::optional<std::string_view> RowEndFor(tcflag_t oflag);

/// The display of a report on a terminal, for as long as the run prints only
/// rows: the model's characters in UTF-8, each row ended by row_end, held
/// until the model is shown (Present) and then written in one call, so that
/// the run needs neither raw mode nor the terminal's type nor its size.
///
/// A cursor move, a clear or an erase needs the terminal's own display:
/// before passing one on, the line display calls need_display, which must
/// call HandOver with that display. HandOver gives it every character and row
/// end not yet written, then every later event, so that it shows the run as
/// it would have from the start.
class DeferredTerminalDisplay : public Display {
 public:
  /// A display writing to sink.
  DeferredTerminalDisplay(ByteSink& sink, std::string_view row_end,
                          std::function<void()> need_display);

  void OnChar(unsigned char c) override;
  void OnNewRow() override;
  void OnLocate(int row, int col) override;
  void OnClear() override;
  void OnErase() override;
  void Present(const Screen& screen) override;

  /// From now on next shows the model; it hears what has not been written yet.
  void HandOver(Display& next);
  /// True once HandOver has been called.
  bool handed_over() const { return next_ != nullptr; }
  /// Writes what is held, or finishes the display it was handed over to.
  void Finish() override;

 private:
  /// The display that shows the model now, asked for when there is none.
  Display& Next();
  /// Writes the rows held.
  void Flush();

  ByteSink& sink_;
  std::string_view row_end_;
  std::function<void()> need_display_;
  Display* next_ = nullptr;
  std::string unwritten_;         // code page 437 text not yet written ...
  std::vector<size_t> row_ends_;  // ... and where in it rows end
};

}  // namespace tolvenar
