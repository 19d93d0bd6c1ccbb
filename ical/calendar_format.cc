/*
 * Redirects descriptor 2 itself, so the whole process's standard error is silenced until the saved
 * duplicate is put back.
 */
#include "ical/calendar_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tolvenar::ical {

namespace {

/// How many LibraryChatterSilenced live: only the outermost redirects.
int silenced_depth = 0;

}  // namespace

LibraryChatterSilenced::LibraryChatterSilenced() {
  if (silenced_depth++ > 0) return;
  std::fflush(stderr);
  const UniqueFd null_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_fd) return;
  saved_.reset(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
  // With saved_ empty, the destructor restores nothing.
  if (saved_ && dup2(null_fd.get(), STDERR_FILENO) < 0) saved_.reset();
}

LibraryChatterSilenced::~LibraryChatterSilenced() {
  --silenced_depth;
  if (!saved_) return;
  // Chatter still buffered must drain into /dev/null before the real descriptor returns.
  std::fflush(stderr);
  dup2(saved_.get(), STDERR_FILENO);
}

}  // namespace tolvenar::ical
