#include "common/base/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tolvenar {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

Failure FileFailure(std::string_view name, std::string_view verb, int errno_value) {
  return Failure(
      FileFault{std::string(name), std::string(verb), std::strerror(errno_value), errno_value});
}

Failure RefusedFile(std::string_view name, std::string_view verb, std::string_view reason) {
  return Failure(FileFault{std::string(name), std::string(verb), std::string(reason)});
}

Failure TooLarge(std::string_view name, std::string_view verb, const ReadBound& bound) {
  return RefusedFile(name, verb, "it is larger than " + std::string(bound.text));
}

std::string RegularFile::Reason(const ReadBound& bound) const {
  if (error != 0) return std::strerror(error);
  if (directory) return std::strerror(EISDIR);
  if (irregular) return "it is not a regular file";
  if (too_large) return "it is larger than " + std::string(bound.text);
  return "";
}

Failure RegularFile::FailureOf(std::string_view name, std::string_view verb,
                               const ReadBound& bound) const {
  if (error != 0) return FileFailure(name, verb, error);
  if (directory) return FileFailure(name, verb, EISDIR);
  return RefusedFile(name, verb, Reason(bound));
}

RegularFile OpenRegularFile(int directory_fd, const char* path, const ReadBound& bound, int flags,
                            mode_t mode) {
  RegularFile file;
  // O_NONBLOCK: a FIFO or a device must not wait for a writer; O_NOCTTY: a
  // terminal does not become the run's own. Neither is read.
  UniqueFd fd(openat(directory_fd, path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd) {
    file.error = errno;
    return file;
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    file.error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    file.directory = true;
  } else if (!S_ISREG(info.st_mode)) {
    file.irregular = true;
  } else if (static_cast<uintmax_t>(info.st_size) > bound.bytes) {
    file.too_large = true;
  } else {
    file.fd = std::move(fd);
    file.size = static_cast<size_t>(info.st_size);
  }
  return file;
}

std::string ReadAtMost(int fd, const ReadBound& bound, std::string_view name, std::string_view verb,
                       size_t size_hint) {
  // Read straight into the text, with room for one byte more than the size
  // so that the end shows on the second read; a file that grows meanwhile
  // gets more room, up to one byte past the bound.
  std::string content(std::min(size_hint, bound.bytes) + 1, '\0');
  size_t size = 0;
  for (;;) {
    if (size > bound.bytes) throw TooLarge(name, verb, bound);
    if (size == content.size()) content.resize(std::min(2 * size, bound.bytes + 1));
    const ssize_t got = read(fd, content.data() + size, content.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileFailure(name, verb, errno);
    }
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  content.resize(size);
  return content;
}

void ReadPiecesAtMost(int fd, const ReadBound& bound, std::string_view name, size_t size_hint,
                      const std::function<void(std::string_view)>& take) {
  // One page: the memory a run touches costs more than the few extra reads.
  char buffer[4096];
  size_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileFailure(name, "read", errno);
    }
    if (got == 0) return;
    // A file that has grown past the bound since it was opened.
    total += static_cast<size_t>(got);
    if (total > bound.bytes) throw TooLarge(name, "read", bound);
    take(std::string_view(buffer, static_cast<size_t>(got)));
    // A short read that brings the text to the size the file had when it was
    // opened is its end. A file that has changed its size meanwhile is read
    // until a read finds nothing more.
    if (static_cast<size_t>(got) < sizeof buffer && total == size_hint) return;
  }
}

}  // namespace tolvenar
