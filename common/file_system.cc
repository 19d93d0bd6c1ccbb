#include "common/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/failure.h"

namespace tolvenar {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

/// The Failure for an operation on a file, with the system's text for errno_value.
Failure FileFailure(std::string_view name, const char* what, int errno_value) {
  return Failure(FailureKind::kFile,
                 std::string(name) + " cannot be " + what + ": " + std::strerror(errno_value));
}

/// Closes a descriptor on every way out unless released.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  /// Gives up ownership; the caller closes the descriptor.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The temporary file of the rewrite under way, for RemovePendingTemporaryFile.
// Written before the flag is raised and read only while it is raised.
char g_pending_temporary[PATH_MAX];
volatile sig_atomic_t g_temporary_pending = 0;

/// Marks a temporary file as the one to remove if the program is ended now.
void SetPendingTemporary(const std::string& path) {
  if (path.size() >= sizeof g_pending_temporary) return;
  std::memcpy(g_pending_temporary, path.c_str(), path.size() + 1);
  g_temporary_pending = 1;
}

/// The permissions a newly created file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  // umask can only be read by setting it; the old value is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool DiskFileSystem::FindEntry(std::string_view name, std::optional<std::string>& entry) const {
  entry.reset();
  DIR* dir = opendir(directory_.c_str());
  if (!dir) return false;
  errno = 0;
  while (dirent* item = readdir(dir)) {
    std::string_view item_name = item->d_name;
    if (item_name == name) {
      entry = std::string(item_name);
      break;
    }
    if (!entry && SameIgnoringCase(item_name, name)) entry = std::string(item_name);
    errno = 0;
  }
  const int read_errno = errno;
  closedir(dir);
  errno = read_errno;
  return read_errno == 0;
}

std::string DiskFileSystem::PathOf(std::string_view entry) const {
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry;
  return path;
}

std::optional<std::string> DiskFileSystem::Read(std::string_view name) {
  std::optional<std::string> entry;
  if (!FindEntry(name, entry)) throw FileFailure(name, "read", errno);
  if (!entry) return std::nullopt;

  const int fd = open(PathOf(*entry).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;  // removed since the directory was read
    throw FileFailure(name, "read", errno);
  }
  FdCloser closer(fd);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileFailure(name, "read", errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

bool DiskFileSystem::WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void DiskFileSystem::Replace(std::string_view name, std::string_view content) {
  std::optional<std::string> entry;
  if (!FindEntry(name, entry)) throw FileFailure(name, "written", errno);
  const std::string target = PathOf(entry ? std::string_view(*entry) : name);

  mode_t mode = NewFileMode();
  struct stat old_file;
  if (stat(target.c_str(), &old_file) == 0) {
    mode = old_file.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw FileFailure(name, "written", errno);
  }

  std::string temporary = PathOf("." + std::string(name) + ".XXXXXX");
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw FileFailure(name, "written", errno);
  temporary = pattern.data();
  SetPendingTemporary(temporary);

  // Until the rename, every failure removes the temporary file and leaves the
  // old file alone.
  FdCloser closer(fd);
  auto abandon = [&](int errno_value) {
    if (int open_fd = closer.Release(); open_fd >= 0) close(open_fd);
    unlink(temporary.c_str());
    g_temporary_pending = 0;
    return FileFailure(name, "written", errno_value);
  };
  if (!WriteAll(fd, content)) throw abandon(errno);
  if (fsync(fd) != 0) throw abandon(errno);
  if (fchmod(fd, mode) != 0) throw abandon(errno);
  if (close(closer.Release()) != 0) throw abandon(errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) throw abandon(errno);
  g_temporary_pending = 0;

  // Makes the rename itself durable.
  const int dir_fd = open(directory_.empty() ? "." : directory_.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) throw FileFailure(name, "written", errno);
  FdCloser dir_closer(dir_fd);
  // A file system that cannot sync directories (EINVAL) has nothing to flush.
  if (fsync(dir_fd) != 0 && errno != EINVAL) throw FileFailure(name, "written", errno);
}

void RemovePendingTemporaryFile() {
  if (g_temporary_pending) {
    g_temporary_pending = 0;
    unlink(g_pending_temporary);
  }
}

std::unique_ptr<FileSystem> MakeDiskFileSystem(std::string directory) {
  return std::make_unique<DiskFileSystem>(std::move(directory));
}

}  // namespace tolvenar
