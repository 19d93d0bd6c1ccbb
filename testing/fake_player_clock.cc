#include "testing/fake_player_clock.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace tolvenar {

namespace {

/// The longest a test may hold a clock or wait for a held wait.
constexpr std::chrono::seconds kHoldLimit{10};
/// How often a held wait looks at its wake fd.
constexpr std::chrono::milliseconds kWakeCheck{1};

/// Whether fd is readable now.
bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd wake{fd, POLLIN, 0};
  return poll(&wake, 1, 0) > 0;
}

}  // namespace

int64_t FakePlayerClock::NowUs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_us_;
}

void FakePlayerClock::WaitUntil(int64_t until_us, int wake_fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto give_up = std::chrono::steady_clock::now() + kHoldLimit;
  bool held = false;
  for (;;) {
    if (Readable(wake_fd)) break;  // woken: the time stays where it is
    if (until_us <= hold_us_) {
      now_us_ = std::max(now_us_, until_us);
      break;
    }
    now_us_ = std::max(now_us_, hold_us_);
    if (!held) {
      held = true;
      ++held_waits_;
      changed_.notify_all();
    }
    if (std::chrono::steady_clock::now() >= give_up) hold_us_ = kNoHold;
    changed_.wait_for(lock, kWakeCheck);
  }
  if (held) --held_waits_;
}

void FakePlayerClock::Advance(int64_t us) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_us_ += us;
}

void FakePlayerClock::HoldAt(int64_t us) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_us_ = us;
  changed_.notify_all();
}

bool FakePlayerClock::AwaitHeld() {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kHoldLimit, [this] { return held_waits_ > 0; });
}

}  // namespace tolvenar
