#pragma once
// A player clock for tests: its time moves only when a player waits on it,
// so tests check exact lengths, and it can be held to catch a player mid-tune.

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "common/time/stopwatch.h"

namespace tolvenar {

/// A clock whose waits take no real time: a wait moves it on to the wait's
/// end at once. Held at a time, it goes no further: a wait past that time
/// stops there until its wake fd is readable or the hold moves. Players may
/// wait on it from a thread of their own.
class FakePlayerClock : public PlayerClock {
 public:
  /// No hold.
  static constexpr int64_t kNoHold = std::numeric_limits<int64_t>::max();

  int64_t NowUs() const override;
  void WaitUntil(int64_t until_us, int wake_fd) override;

  /// Real time going by outside any wait: moves the clock on by us.
  void Advance(int64_t us);
  /// Holds the clock at us (kNoHold lets it run). A wait held for 10 s of
  /// real time, the sign of a test that holds a player for good, lifts the hold.
  void HoldAt(int64_t us);
  /// Waits, for 10 s of real time at most, until a wait has stopped at the
  /// hold; false when none has.
  bool AwaitHeld();

 private:
  mutable std::mutex mutex_;         ///< guards the fields below
  std::condition_variable changed_;  ///< tells of a held wait and of a moved hold
  int64_t now_us_ = 0;               ///< the time
  int64_t hold_us_ = kNoHold;        ///< the time the clock stops at
  int held_waits_ = 0;               ///< waits stopped at the hold now
};

}  // namespace tolvenar
