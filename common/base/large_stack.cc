#include "common/base/large_stack.h"

#include <pthread.h>

#include <exception>
#include <optional>

#include "common/base/signals.h"

namespace tolvenar {

namespace {

struct Job {
  const std::function<void()>* fn;
  const sigset_t* mask;  ///< the signal mask the thread runs fn with
  std::exception_ptr error;
};

void* RunJob(void* arg) {
  Job* job = static_cast<Job*>(arg);
  pthread_sigmask(SIG_SETMASK, job->mask, nullptr);
  try {
    (*job->fn)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& fn, size_t stack_bytes) {
  pthread_t thread;
  std::exception_ptr error;
  {
    // The new thread is born with the block and lifts it at once; until the
    // join, the session's signals can only go to it.
    std::optional<SessionSignalsBlocked> blocked(std::in_place);
    Job job{&fn, &blocked->previous(), nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    const int rc = pthread_create(&thread, &attr, RunJob, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      // Without a thread the program still runs, with the ordinary stack.
      blocked.reset();
      fn();
      return;
    }
    pthread_join(thread, nullptr);
    error = job.error;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace tolvenar
