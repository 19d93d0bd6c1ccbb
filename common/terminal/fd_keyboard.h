#pragma once
// The keyboard on a file descriptor: a terminal in raw mode or a pipe, its
// bytes decoded into the programs' keys.

#include <functional>
#include <optional>
#include <vector>

#include "common/terminal/key_decoder.h"
#include "common/terminal/keyboard.h"
#include "common/time/stopwatch.h"

namespace tolvenar {

/// The keyboard on a file descriptor (a terminal in raw mode or a pipe). It
/// waits in poll(2), so an idle program uses no CPU.
class FdKeyboard : public Keyboard {
 public:
  /// Reads keys from fd. When wake_fd (or -1) becomes readable, it is drained
  /// and on_wake is called, even in the middle of a wait.
  explicit FdKeyboard(int fd, int wake_fd = -1, std::function<void()> on_wake = {});
  std::optional<Key> Poll() override;
  Key Wait() override;
  /// In line mode, takes the rest of the key's line with it.
  Key WaitKeyPress() override;

  /// Line mode, for a terminal that edits and echoes each line itself: a key
  /// press is a whole typed line, and on_typed hears every key taken, with
  /// whether it ends its line.
  void ReadLines(std::function<void(bool ends_line)> on_typed);

 private:
  /// Waits up to timeout_ms (-1 for ever) for input and decodes what comes.
  void Read(int timeout_ms);
  /// Queues decoded keys.
  void Add(const std::vector<Key>& keys);
  /// Hands out the next queued key.
  Key Take();
  /// Real time in milliseconds since the first read, for the escape wait.
  int64_t NowMs();

  int fd_;
  int wake_fd_;
  std::function<void()> on_wake_;
  std::function<void(bool)> on_typed_;  // set in line mode
  KeyDecoder decoder_;
  std::optional<Stopwatch> watch_;  // started on the first read
  std::vector<Key> keys_;
  size_t next_key_ = 0;
  bool ended_ = false;
};

}  // namespace tolvenar
