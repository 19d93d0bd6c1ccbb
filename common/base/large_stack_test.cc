/*
 * Runs small functions through RunOnLargeStack and checks the thread and signal mask they ran
 * with, what they threw and how deep they could recurse. The signal test shares two atomics with
 * its handler, which stores its thread and raises a count that the function polls. Other results
 * leave the functions through captured locals, read once the call has returned or thrown.
 */
#include "common/base/large_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/base/failure.h"

namespace tolvenar {
namespace {

/// The thread that ran the test's signal handler last.
std::atomic<pthread_t> g_handled_on{};
std::atomic<int> g_handled{0};

void RecordThread(int) {
  g_handled_on = pthread_self();
  // Raised after the thread is stored, so whoever sees the new count also reads the matching
  // thread.
  ++g_handled;
}

/// Whether the calling thread blocks a signal.
bool Blocked(int signal_number) {
  sigset_t mask;
  // With no new set given, the call changes nothing and only reports the mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST(LargeStackTest, SignalsSentToTheProcessArriveOnTheThreadThatRunsTheFunction) {
  struct sigaction action {
  }, old{};
  action.sa_handler = RecordThread;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGWINCH, SIGCONT}) {
    SCOPED_TRACE(signal_number);
    ASSERT_EQ(sigaction(signal_number, &action, &old), 0);
    for (int i = 0; i < 20; ++i) {
      pthread_t runner{};
      RunOnLargeStack([&] {
        runner = pthread_self();
        // Read before the kill, so that a handler running at once still changes the count. The
        // wait is bounded to keep a lost signal from hanging the test.
        const int before = g_handled;
        kill(getpid(), signal_number);  // to the process, not to a thread
        for (int wait = 0; wait < 2000 && g_handled == before; ++wait) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      ASSERT_NE(runner, pthread_self()) << "the function ran on a thread of its own";
      ASSERT_TRUE(pthread_equal(g_handled_on.load(), runner)) << "delivery " << i;
    }
    sigaction(signal_number, &old, nullptr);
  }
}

TEST(LargeStackTest, TheFunctionHasTheCallersMaskAndTheCallerGetsItBack) {
  sigset_t usr1, before, after;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &before);  // a mask of the caller's own
  // Each flag starts opposite to its expected value, so a function that never ran fails the
  // checks.
  bool usr1_blocked = false, int_blocked = true;
  EXPECT_THROW(RunOnLargeStack([&] {
                 usr1_blocked = Blocked(SIGUSR1);
                 int_blocked = Blocked(SIGINT);
                 throw Failure(FailureKind::kFile, "thrown on the large stack");
               }),
               Failure);
  EXPECT_TRUE(usr1_blocked);
  EXPECT_FALSE(int_blocked);
  // One call both restores the test's first mask and fetches the one that RunOnLargeStack left.
  pthread_sigmask(SIG_SETMASK, &before, &after);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) {
    EXPECT_FALSE(sigismember(&after, signal_number)) << signal_number << " left blocked";
  }
  EXPECT_TRUE(sigismember(&after, SIGUSR1));
}

TEST(LargeStackTest, TheProgramsExceptionsComeThrough) {
  EXPECT_THROW(RunOnLargeStack([] { throw ProgramEnd{}; }), ProgramEnd);
  EXPECT_THROW(RunOnLargeStack([] { throw InputEnded{}; }), InputEnded);
  try {
    RunOnLargeStack([] { throw Failure(FailureKind::kDataFile, "line 2: bad"); });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kDataFile);
    EXPECT_STREQ(failure.what(), "line 2: bad");
  }
}

/// Recursion as deep as help nesting can go, which the ordinary stack would not hold.
int Depth(int levels) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(levels);
  // Counts back up from 0, so Depth(2) is 0 + 1 + 1. Only level 0 returns its byte, so the
  // narrowing to char higher up does not matter.
  return levels == 0 ? frame[0] : Depth(levels - 1) + 1;
}

TEST(LargeStackTest, HoldsDeepRecursion) {
  int depth = 0;
  RunOnLargeStack([&] { depth = Depth(100'000); });  // about 100 MB of frames
  EXPECT_EQ(depth, 100'000);
}

}  // namespace
}  // namespace tolvenar
