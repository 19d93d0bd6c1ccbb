#include "common/stopwatch.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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

void SleepUs(int64_t us) {
  if (us <= 0) return;
  // A relative sleep: the kernel measures it, whatever the clocks read.
  timespec left{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tolvenar
