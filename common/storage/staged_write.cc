#include "common/storage/staged_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/base/fd_io.h"
#include "common/base/unique_fd.h"

namespace tolvenar {

namespace {

constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

/// How many names are tried before a create gives up.
constexpr int kAttempts = 100;

/// The next of the run's random numbers. They come from one seed of the
/// kernel's random bytes per run, stirred anew for each name (the exclusive
/// create makes any name safe; the seed only makes a name unlikely to be
/// taken).
uint64_t NextRandom() {
  static uint64_t state = [] {
    uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    size_t got = 0;
    while (got < sizeof seed) {
      const ssize_t n = getrandom(bytes + got, sizeof seed - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Without the kernel's random bytes, the process and the time.
        return (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(time(nullptr));
      }
      got += static_cast<size_t>(n);
    }
    return seed;
  }();
  // splitmix64: every name of the run from the next value of the state.
  state += 0x9e3779b97f4a7c15ULL;
  uint64_t random = state;
  random = (random ^ (random >> 30)) * 0xbf58476d1ce4e5b9ULL;
  random = (random ^ (random >> 27)) * 0x94d049bb133111ebULL;
  return random ^ (random >> 31);
}

/// Where the pattern's run of 'X's starts, with its length in length.
size_t RandomRun(std::string_view pattern, size_t suffix_length, size_t& length) {
  const size_t end = pattern.size() >= suffix_length ? pattern.size() - suffix_length : 0;
  size_t start = end;
  while (start > 0 && pattern[start - 1] == 'X') --start;
  length = end - start;
  return start;
}

}  // namespace

int CreateTemporary(int directory_fd, char* pattern, size_t suffix_length, mode_t mode) {
  size_t length = 0;
  const size_t start = RandomRun(pattern, suffix_length, length);
  for (int attempt = 0;; ++attempt) {
    // Eight letters a number, each from one of its bytes.
    uint64_t random = NextRandom();
    for (size_t i = 0; i < length; ++i) {
      if (i % 8 == 0 && i > 0) random = NextRandom();
      pattern[start + i] = kLetters[(random >> (8 * (i % 8)) & 0xff) % kLetters.size()];
    }
    const int fd =
        openat(directory_fd, pattern, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST || attempt == kAttempts) return fd;
  }
}

bool IsTemporaryOf(std::string_view pattern, size_t suffix_length, std::string_view name) {
  if (name.size() != pattern.size()) return false;
  size_t length = 0;
  const size_t start = RandomRun(pattern, suffix_length, length);
  for (size_t i = 0; i < name.size(); ++i) {
    const bool random = i >= start && i < start + length;
    if (random ? kLetters.find(name[i]) == std::string_view::npos : name[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

void RemoveLeftoverTemporaries(int directory_fd, std::string_view pattern, size_t suffix_length) {
  // A descriptor of its own: the directory stream takes it over.
  UniqueFd copy(fcntl(directory_fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return;
  const UniqueDir dir(fdopendir(copy.get()));
  if (!dir) return;
  copy.release();
  // The copy shares its offset with the directory's descriptor: start at the top.
  rewinddir(dir.get());
  while (const dirent* item = readdir(dir.get())) {
    if (!IsTemporaryOf(pattern, suffix_length, item->d_name)) continue;
    struct stat info;
    if (fstatat(directory_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(directory_fd, item->d_name, 0);
    }
  }
}

bool FlushDirectory(int directory_fd) { return fsync(directory_fd) == 0 || errno == EINVAL; }

LockResult TryLock(int fd, std::string_view name) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockResult::kBusy;
    if (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
      return LockResult::kUnsupported;
    }
    throw FileFailure(name, "locked", errno);
  }
  return LockResult::kHeld;
}

mode_t NewFileMode() {
  // umask can only be read by setting it; the old value is put back at once.
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace tolvenar
