#pragma once
// Owners of an open file descriptor and of an open directory stream: each
// closes what it holds when it goes out of scope, on every way out.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tolvenar {

/// Owns a file descriptor (-1 for none) and closes it at the end of its life.
/// Move-only. The close at the end keeps errno, so a failure read from errno
/// just before is not changed by the clean-up.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  /// Gives up ownership: the caller closes the descriptor.
  int release() noexcept { return std::exchange(fd_, -1); }

  /// Closes the descriptor held (keeping errno) and holds fd instead.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) {
      const int saved_errno = errno;
      ::close(old);
      errno = saved_errno;
    }
  }

  /// Closes now, for a caller that must know whether the close failed (a
  /// write's last error can show only there): close(2)'s result, with errno
  /// set by it; 0 when nothing is held.
  int Close() noexcept {
    const int old = release();
    return old >= 0 ? ::close(old) : 0;
  }

 private:
  int fd_ = -1;
};

/// Owns a directory stream from opendir (nullptr for none) and closes it at
/// the end of its life. Move-only; the close at the end keeps errno.
class UniqueDir {
 public:
  UniqueDir() = default;
  explicit UniqueDir(DIR* dir) noexcept : dir_(dir) {}
  ~UniqueDir() { reset(); }
  UniqueDir(UniqueDir&& other) noexcept : dir_(other.release()) {}
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;

  DIR* get() const noexcept { return dir_; }
  explicit operator bool() const noexcept { return dir_ != nullptr; }

  /// Gives up ownership: the caller closes the stream.
  DIR* release() noexcept { return std::exchange(dir_, nullptr); }

  /// Closes the stream held (keeping errno) and holds dir instead.
  void reset(DIR* dir = nullptr) noexcept {
    DIR* const old = std::exchange(dir_, dir);
    if (old != nullptr) {
      const int saved_errno = errno;
      ::closedir(old);
      errno = saved_errno;
    }
  }

 private:
  DIR* dir_ = nullptr;
};

}  // namespace tolvenar
