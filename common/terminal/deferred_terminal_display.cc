#include "common/terminal/deferred_terminal_display.h"

#include "common/screen/cp437.h"

namespace tolvenar {

std::optional<std::string_view> RowEndFor(tcflag_t oflag) {
  if ((oflag & OPOST) == 0) return "\r\n";
  if ((oflag & OLCUC) != 0) return std::nullopt;
  // With ONLCR the terminal writes CR LF for LF and looks at nothing else of it.
  if ((oflag & ONLCR) != 0) return "\n";
  if ((oflag & (OCRNL | ONOCR)) != 0) return std::nullopt;
  return "\r\n";
}

DeferredTerminalDisplay::DeferredTerminalDisplay(ByteSink& sink, std::string_view row_end,
                                                 std::function<void()> need_display)
    : sink_(sink), row_end_(row_end), need_display_(std::move(need_display)) {
  // Room for a report's worth of rows, so that the text does not grow a step at a time.
  unwritten_.reserve(1024);
  row_ends_.reserve(32);
}

Display& DeferredTerminalDisplay::Next() {
  if (!next_) need_display_();
  return *next_;
}

void DeferredTerminalDisplay::HandOver(Display& next) {
  next_ = &next;
  size_t start = 0;
  for (size_t end : row_ends_) {
    for (size_t i = start; i < end; ++i) next.OnChar(static_cast<unsigned char>(unwritten_[i]));
    next.OnNewRow();
    start = end;
  }
  for (size_t i = start; i < unwritten_.size(); ++i)
    next.OnChar(static_cast<unsigned char>(unwritten_[i]));
  unwritten_.clear();
  row_ends_.clear();
}

void DeferredTerminalDisplay::OnChar(unsigned char c) {
  if (next_) {
    next_->OnChar(c);
  } else {
    unwritten_ += static_cast<char>(c);
  }
}

void DeferredTerminalDisplay::OnNewRow() {
  if (next_) {
    next_->OnNewRow();
  } else {
    row_ends_.push_back(unwritten_.size());
  }
}

void DeferredTerminalDisplay::OnLocate(int row, int col) { Next().OnLocate(row, col); }

void DeferredTerminalDisplay::OnClear() { Next().OnClear(); }

void DeferredTerminalDisplay::OnErase() { Next().OnErase(); }

void DeferredTerminalDisplay::Present(const Screen& screen) {
  if (next_) {
    next_->Present(screen);
  } else {
    Flush();
  }
}

void DeferredTerminalDisplay::Finish() {
  if (next_) {
    next_->Finish();
  } else {
    Flush();
  }
}

void DeferredTerminalDisplay::Flush() {
  if (unwritten_.empty() && row_ends_.empty()) return;
  std::string bytes;
  bytes.reserve(unwritten_.size() + unwritten_.size() / 2 + row_ends_.size() * row_end_.size());
  size_t start = 0;
  for (size_t end : row_ends_) {
    for (size_t i = start; i < end; ++i) {
      AppendCp437AsUtf8(bytes, static_cast<unsigned char>(unwritten_[i]));
    }
    bytes += row_end_;
    start = end;
  }
  for (size_t i = start; i < unwritten_.size(); ++i) {
    AppendCp437AsUtf8(bytes, static_cast<unsigned char>(unwritten_[i]));
  }
  // What has been tried is gone, whether the write succeeds or not: a failed
  // write is not tried again at the end.
  unwritten_.clear();
  row_ends_.clear();
  sink_.Write(bytes);
}

}  // namespace tolvenar
