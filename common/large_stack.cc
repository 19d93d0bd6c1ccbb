/*
 * Runs a function to its end on a thread with a stack of the requested size and rethrows in the
 * caller what it threw.
 */
#include "common/large_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

#include "common/failure.h"

namespace tolvenar {

namespace {

struct Job {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void* RunJob(void* arg) {
  Job* job = static_cast<Job*>(arg);
  // An exception that left the thread's start routine would call std::terminate.
  try {
    (*job->fn)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& fn, size_t stack_bytes) {
  Job job{&fn, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, RunJob, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // Without a thread the program still runs, with the ordinary stack.
    fn();
    return;
  }
  // job lives on this stack, so it must outlast the thread.
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace tolvenar
