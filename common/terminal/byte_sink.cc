/*
 * Writes bytes to a descriptor until none are left, dropping what each call accepted.
 */
#include "common/terminal/byte_sink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/base/failure.h"

namespace tolvenar {

void FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A full non-blocking descriptor is waited for without a time limit; retrying at once would
      // spin the CPU.
      pollfd out{fd_, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (errno != EINTR) {
      throw Failure(FailureKind::kConsole,
                    std::string("the screen cannot be written: ") + std::strerror(errno));
    }
  }
}

}  // namespace tolvenar
