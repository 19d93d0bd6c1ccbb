#include "common/time/stopwatch.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace tolvenar {

namespace {

/// How long the stopwatch's timer is armed for: it measures up to ten years.
constexpr time_t kArmedSeconds = time_t{10} * 365 * 24 * 3600;

/// The monotonic clock in microseconds.
int64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace

Stopwatch::Stopwatch() {
  // The timer is relative: the kernel counts its span down in real time, and
  // the time it has used up is the time gone by.
  timer_fd_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
  itimerspec span{};
  span.it_value.tv_sec = kArmedSeconds;
  if (timer_fd_ && timerfd_settime(timer_fd_.get(), 0, &span, nullptr) != 0) timer_fd_.reset();
  if (!timer_fd_) start_us_ = MonotonicUs();
}

int64_t Stopwatch::ElapsedUs() const {
  itimerspec left{};
  if (!timer_fd_ || timerfd_gettime(timer_fd_.get(), &left) != 0) return MonotonicUs() - start_us_;
  const int64_t left_us = int64_t{left.it_value.tv_sec} * 1'000'000 + left.it_value.tv_nsec / 1000;
  return int64_t{kArmedSeconds} * 1'000'000 - left_us;
}

void SystemPlayerClock::WaitUntil(int64_t until_us, int wake_fd) {
  for (;;) {
    const int64_t left_us = until_us - watch_.ElapsedUs();
    if (left_us <= 0) return;
    // A relative timeout, measured by the kernel whatever the clocks read;
    // poll passes over a negative wake_fd. A signal ends it early, and the
    // time left is waited again, as is the rest of a wait longer than poll
    // can take at once.
    const int64_t left_ms =
        std::min<int64_t>((left_us + 999) / 1000, std::numeric_limits<int>::max());
    pollfd wake{wake_fd, POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(left_ms)) > 0) return;
  }
}

}  // namespace tolvenar
