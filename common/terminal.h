#pragma once
// The real console devices: a POSIX terminal (raw mode, key decoding, drawing
// the screen model by difference, code page 437 shown as UTF-8) or, when
// standard input or output is not a terminal, plain byte streams.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/key_decoder.h"
#include "common/renderer.h"

namespace tolvenar {

/// Runs a program on the real devices of this process, on a thread with a
/// large stack, and returns its exit status. The terminal is restored on every
/// way out (signals included). ProgramEnd gives status 0; the end of standard
/// input gives a message on stderr and status 1.
int RunOnTerminal(const std::string& command_tail, AnswerRow answer_row,
                  const std::function<int(Console&)>& program);

/// Where a display's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all of the bytes; throws Failure(kConsole) when that fails.
  virtual void Write(std::string_view bytes) = 0;
};

/// Writes to a file descriptor, retrying interrupted and short writes.
class FdSink : public ByteSink {
 public:
  /// A sink on fd, which stays open.
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

/// The keyboard on a file descriptor (a terminal in raw mode or a pipe). It
/// waits in poll(2), so an idle program uses no CPU.
class FdKeyboard : public Keyboard {
 public:
  /// Reads keys from fd. When wake_fd (or -1) becomes readable, it is drained
  /// and on_wake is called, even in the middle of a wait.
  explicit FdKeyboard(int fd, int wake_fd = -1, std::function<void()> on_wake = {});
  std::optional<Key> Poll() override;
  Key Wait() override;

 private:
  /// Waits up to timeout_ms (-1 for ever) for input and decodes what comes.
  void Read(int timeout_ms);
  /// Queues decoded keys.
  void Add(const std::vector<Key>& keys);

  int fd_;
  int wake_fd_;
  std::function<void()> on_wake_;
  KeyDecoder decoder_;
  std::vector<Key> keys_;
  size_t next_key_ = 0;
  bool ended_ = false;
};

/// The display on a terminal. It starts in line mode, writing the model's
/// changes as they come, so that output before the first clear sits in the
/// terminal's scrollback like a plain program's. From the first clear on it
/// draws full screen: the terminal is cleared and each Present draws the
/// model by difference in one write.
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
  void Finish();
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
  std::string line_;                // line-mode output not yet written
  bool full_screen_ = false;
  std::optional<Frame> model_;      // the model as last presented
  std::optional<Frame> drawn_;      // what the terminal shows, when known
  TerminalSize size_;
};

/// The display on a pipe or file: the model's changes as plain text lines, so
/// that the output reads like the screen from top to bottom. A clear or a
/// cursor move ends the current line; an erase takes back the last character
/// of the line while it is still held.
class StreamDisplay : public Display {
 public:
  /// A display writing to sink. With show_partial_line (someone types at a
  /// terminal) Present also writes the unfinished line, so a prompt shows
  /// before the wait; otherwise a line is held until it ends.
  StreamDisplay(ByteSink& sink, bool show_partial_line);

  void OnChar(unsigned char c) override;
  void OnNewRow() override;
  void OnLocate(int row, int col) override;
  void OnClear() override;
  void OnErase() override;
  void Present(const Screen& screen) override;

  /// Ends the current line if it has text and writes everything held.
  void Finish();

 private:
  /// Ends the current line when it has text.
  void EndLine();
  /// Writes the finished lines.
  void Flush();

  ByteSink& sink_;
  bool show_partial_line_;
  std::string done_;          // finished lines not yet written
  std::string line_;          // the held part of the current line
  bool line_written_ = false; // part of the current line is already out
};

}  // namespace tolvenar
