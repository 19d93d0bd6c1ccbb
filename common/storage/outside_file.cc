#include "common/storage/outside_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/storage/file_system.h"
#include "common/storage/same_file.h"

namespace tolvenar {

namespace {

std::string Refusal(const std::string& path, bool exists) {
  return path + (exists ? " is " : " would be ") + std::string(kEventFileName) +
         " or its lock file under another name";
}

/// The refusal of a regular file of more than one name: one of them may be
/// a data file or its lock anywhere, and neither a printer's port nor a
/// calendar needs a second name.
std::string SeveralNamesRefusal(const std::string& path) {
  return path + " is a file of several names (hard links), one of which may be " +
         std::string(kEventFileName) + " or its lock file";
}

bool HasSeveralNames(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink > 1; }

}  // namespace

bool IsFileOfSeveralNames(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && HasSeveralNames(info);
}

bool IsDataFileOrLockFile(int fd) {
  struct stat info;
  if (fstat(fd, &info) == 0 && IsEventFileOrLock(info)) return true;
  char opened[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), opened, sizeof opened - 1);
  return length > 0 && opened[0] == '/' &&
         NamedAsEventFileOrLock(std::string_view(opened, static_cast<size_t>(length)));
}

namespace {

/// OutsideFileRefusal for the file open at fd.
std::string OpenedFileRefusal(const std::string& path, int fd) {
  if (IsDataFileOrLockFile(fd)) return Refusal(path, true);
  if (IsFileOfSeveralNames(fd)) return SeveralNamesRefusal(path);
  return {};
}

}  // namespace

std::string OutsideFileRefusal(const std::string& path) {
  std::string target;
  // A link that cannot be followed: the open fails and says why.
  if (!FollowLinks(path, target)) return {};
  struct stat info;
  if (NamedAsEventFileOrLock(target)) return Refusal(path, lstat(target.c_str(), &info) == 0);
  if (stat(path.c_str(), &info) != 0) return {};
  if (IsEventFileOrLock(info)) return Refusal(path, true);
  if (HasSeveralNames(info)) return SeveralNamesRefusal(path);
  return {};
}

OutsideFile OpenOutsideFile(const std::string& path, int flags) {
  OutsideFile file;
  file.refusal = OutsideFileRefusal(path);
  if (!file.refusal.empty()) return file;
  // Opening a directory for writing fails (EISDIR); O_NOCTTY: a terminal
  // named by mistake does not become the controlling one; O_NONBLOCK: a FIFO
  // that no program reads fails at once (ENXIO) instead of waiting.
  file.fd.reset(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | flags, 0666));
  if (!file.fd) {
    const int error = errno;
    struct stat info;
    file.cause = error == ENXIO && stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)
                     ? "no program reads from it"
                     : std::strerror(error);
    return file;
  }
  file.refusal = OpenedFileRefusal(path, file.fd.get());
  if (!file.refusal.empty()) {
    file.fd.reset();
    return file;
  }
  // The writes wait for a slow device or reader, as a printer's or a pipe's do.
  const int open_flags = fcntl(file.fd.get(), F_GETFL);
  if (open_flags < 0 || fcntl(file.fd.get(), F_SETFL, open_flags & ~O_NONBLOCK) != 0) {
    file.cause = std::strerror(errno);
    file.fd.reset();
  }
  return file;
}

}  // namespace tolvenar
