#include "common/time/stopwatch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace tolvenar {
namespace {

/// A handler that does nothing: the signal only interrupts a wait.
void Interrupted(int) {}

// The system's player clock measures real time, so these tests wait for
// real: each bound is one-sided where the kernel guarantees it and generous
// where the machine's load decides.

TEST(SystemPlayerClockTest, AWaitLastsItsTimeThroughASignal) {
  struct sigaction interrupt {};
  interrupt.sa_handler = Interrupted;  // no SA_RESTART: the signal ends poll early
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &before), 0);
  const pthread_t waiter = pthread_self();
  std::thread signaller([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(waiter, SIGUSR1);
  });

  SystemPlayerClock clock;
  const int64_t until_us = clock.NowUs() + 60'000;
  clock.WaitUntil(until_us, -1);
  EXPECT_GE(clock.NowUs(), until_us);
  EXPECT_LT(clock.NowUs(), until_us + 5'000'000);
  signaller.join();
  sigaction(SIGUSR1, &before, nullptr);
}

TEST(SystemPlayerClockTest, AReadableWakeFdEndsAWaitEarly) {
  const int wake_fd = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(wake_fd, 0);
  std::thread waker([wake_fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t one = 1;
    EXPECT_EQ(write(wake_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  });
  SystemPlayerClock clock;
  clock.WaitUntil(clock.NowUs() + 20'000'000, wake_fd);
  EXPECT_LT(clock.NowUs(), 10'000'000);
  waker.join();
  close(wake_fd);
}

TEST(SystemPlayerClockTest, AWaitForAPastTimeReturnsAtOnce) {
  SystemPlayerClock clock;
  clock.WaitUntil(-1'000'000, -1);
  EXPECT_LT(clock.NowUs(), 5'000'000);
}

}  // namespace
}  // namespace tolvenar
