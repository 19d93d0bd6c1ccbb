#include "common/terminal/terminal_display.h"

#include "common/screen/cp437.h"

namespace tolvenar {

TerminalDisplay::TerminalDisplay(ByteSink& sink, SizeSource size, ModeListener on_mode)
    : sink_(sink), size_source_(std::move(size)), on_mode_(std::move(on_mode)) {}

void TerminalDisplay::Flush() {
  if (line_.empty()) return;
  std::string bytes;
  bytes.swap(line_);
  sink_.Write(bytes);
}

void TerminalDisplay::OnChar(unsigned char c) {
  if (!full_screen_) AppendCp437AsUtf8(line_, c);
}

void TerminalDisplay::OnNewRow() {
  if (full_screen_) return;
  // A row written at a located place ends where the line output had got to
  // (DECRC), not below the located row, so the next lines and the shell's
  // prompt come after the program's own lines.
  line_ += located_ ? "\x1b"
                      "8"
                    : "\r\n";
  located_ = false;
  Flush();
}

void TerminalDisplay::OnLocate(int row, int col) {
  if (full_screen_) return;
  // The place the line output has reached is kept (DECSC) for the end of the
  // located row.
  if (!located_)
    line_ +=
        "\x1b"
        "7";
  located_ = true;
  line_ += CursorTo(row - 1, col - 1);
  Flush();
}

void TerminalDisplay::OnErase() {
  if (!full_screen_) line_ += "\b \b";
}

void TerminalDisplay::OnClear() {
  if (full_screen_) return;
  Flush();
  full_screen_ = true;
  drawn_.reset();  // the first drawing clears the terminal
  size_ = size_source_();
  Notify();
}

void TerminalDisplay::Present(const Screen& screen) {
  if (!full_screen_) {
    Flush();
    return;
  }
  model_ = Frame::Of(screen);
  Draw();
}

void TerminalDisplay::Redraw() {
  if (!full_screen_ || !model_) return;
  drawn_.reset();
  Draw();
}

void TerminalDisplay::Draw() {
  const TerminalSize size = size_source_();
  if (size != size_) {
    size_ = size;
    drawn_.reset();
  }
  const std::string bytes = NewFrame(drawn_ ? &*drawn_ : nullptr, *model_, size_);
  // If the write fails the terminal's content is unknown: the next drawing starts over.
  drawn_.reset();
  if (!bytes.empty()) sink_.Write(bytes);
  drawn_ = model_;
  Notify();
}

void TerminalDisplay::Notify() {
  if (on_mode_) on_mode_(full_screen_, model_ ? LeavePlaceOf(*model_, size_) : LeavePlace{});
}

void TerminalDisplay::Finish() {
  if (!full_screen_) {
    Flush();
    return;
  }
  if (model_) {
    Draw();
    sink_.Write(LeaveFrame(*model_, size_));
  }
  full_screen_ = false;
  Notify();
}

}  // namespace tolvenar
