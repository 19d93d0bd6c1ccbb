#pragma once
// Real time gone by, measured by the kernel, for the waits that must end on
// time whatever the clocks say: the tunes' timing (through a PlayerClock) and
// the keyboard's escape wait. The clocks a program reads can be set, frozen
// or faked (a test runs the programs under a date-shifting library that moves
// the monotonic clock too); a kernel timer armed for a span counts that span
// down in real time.

#include <cstdint>

#include "common/base/unique_fd.h"

namespace tolvenar {

/// Measures the real time since it was started.
class Stopwatch {
 public:
  /// Starts the stopwatch now.
  Stopwatch();
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

  /// Microseconds since the start.
  int64_t ElapsedUs() const;

 private:
  UniqueFd timer_fd_;     ///< a timer armed at the start, or none where there is none
  int64_t start_us_ = 0;  ///< the monotonic clock at the start, where there is no timer
};

/// Real time as the tune players keep it: a reading, and a wait for a
/// reading that another thread can cut short. The programs use
/// SystemPlayerClock; tests pass a fake whose time moves only as they say.
class PlayerClock {
 public:
  virtual ~PlayerClock() = default;
  /// Microseconds since the clock was made.
  virtual int64_t NowUs() const = 0;
  /// Waits until NowUs() reads until_us or more, or less long once wake_fd is
  /// readable; -1 for no wake_fd.
  virtual void WaitUntil(int64_t until_us, int wake_fd) = 0;
};

/// Real time measured by the kernel: a Stopwatch started when the clock is
/// made, and waits the kernel measures as relative timeouts.
class SystemPlayerClock : public PlayerClock {
 public:
  int64_t NowUs() const override { return watch_.ElapsedUs(); }
  void WaitUntil(int64_t until_us, int wake_fd) override;

 private:
  Stopwatch watch_;
};

}  // namespace tolvenar
