/*
 * Resolves a path link by link without needing its target to exist, and gives FileSystem a default
 * piecewise read built on Read.
 */
#include "common/storage/file_system.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/base/path.h"

namespace tolvenar {

bool FollowLinks(std::string path, std::string& resolved) {
  // As many links as the kernel follows in one path.
  constexpr int kMaxLinks = 40;
  // Pass i examines the path after i links, so 40 links still resolve and a 41st ends in ELOOP.
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      // A missing name is a result: a dangling link yields its target's path.
      if (errno != ENOENT) return false;
      resolved = path;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      resolved = path;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length < 0) return false;
    if (static_cast<size_t>(length) >= sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(link, static_cast<size_t>(length));
    // A relative target counts from the link's own directory, not the current one.
    path = next.front() == '/' ? next : JoinPath(DirectoryOf(path), next);
  }
  errno = ELOOP;
  return false;
}

bool FileSystem::ReadPieces(std::string_view name,
                            const std::function<void(std::string_view)>& take) {
  std::optional<std::string> content = Read(name);
  if (!content) return false;
  // An empty file still gets one call, with an empty piece.
  take(*content);
  return true;
}

}  // namespace tolvenar
