#pragma once
// The keyboard the console reads keys from.

#include <optional>

#include "common/terminal/key.h"

namespace tolvenar {

/// The keyboard.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// A waiting key, consumed; nullopt when none is waiting. Never blocks.
  virtual std::optional<Key> Poll() = 0;
  /// Blocks (without using the CPU) until a key comes; throws InputEnded when
  /// the input has ended.
  virtual Key Wait() = 0;
  /// Waits as Wait does for a key pressed for its own sake, not as part of a
  /// typed line. A keyboard that gets whole lines from the terminal takes the
  /// rest of that line with it.
  virtual Key WaitKeyPress() { return Wait(); }
};

}  // namespace tolvenar
