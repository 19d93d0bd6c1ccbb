#pragma once
// Real time gone by, measured by the kernel, for the waits that must end on
// time whatever the clocks say: the tunes' timing and the keyboard's escape
// wait. The clocks a program reads can be set, frozen or faked (a test runs
// the programs under a date-shifting library that moves the monotonic clock
// too); a kernel timer armed for a span counts that span down in real time.

#include <cstdint>

#include "common/unique_fd.h"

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

/// Sleeps for a span of real time (nothing when us is not positive).
void SleepUs(int64_t us);

}  // namespace tolvenar
