#include "common/terminal/pipe_or_file_display.h"

#include "common/base/utf8.h"
#include "common/screen/cp437.h"

namespace tolvenar {

PipeOrFileDisplay::PipeOrFileDisplay(ByteSink& sink, bool show_partial_line)
    : sink_(sink), show_partial_line_(show_partial_line) {
  // Room for a row in UTF-8 and for a report's worth of rows, so that the
  // texts do not grow a step at a time.
  line_.reserve(256);
  done_.reserve(1024);
}

void PipeOrFileDisplay::OnChar(unsigned char c) {
  // Printable ASCII, nearly every character, stands for itself.
  if (c >= 0x20 && c < 0x7F) {
    line_ += static_cast<char>(c);
  } else {
    AppendCp437AsUtf8(line_, c);
  }
}

void PipeOrFileDisplay::OnNewRow() {
  done_ += line_;
  done_ += '\n';
  line_.clear();
  line_written_ = false;
  if (done_.size() >= 4096) Flush();
}

void PipeOrFileDisplay::EndLine() {
  if (!line_.empty() || line_written_) OnNewRow();
}

void PipeOrFileDisplay::OnLocate(int, int) { EndLine(); }

void PipeOrFileDisplay::OnClear() { EndLine(); }

void PipeOrFileDisplay::OnErase() {
  // Drop the last UTF-8 character: its continuation bytes, then its lead.
  while (!line_.empty() && IsUtf8Continuation(line_.back())) line_.pop_back();
  if (!line_.empty()) line_.pop_back();
}

void PipeOrFileDisplay::Flush() {
  if (done_.empty()) return;
  std::string bytes;
  bytes.swap(done_);
  sink_.Write(bytes);
}

void PipeOrFileDisplay::Present(const Screen&) {
  if (show_partial_line_ && !line_.empty()) {
    done_ += line_;
    line_.clear();
    line_written_ = true;
  }
  Flush();
}

void PipeOrFileDisplay::Finish() {
  EndLine();
  Flush();
}

}  // namespace tolvenar
