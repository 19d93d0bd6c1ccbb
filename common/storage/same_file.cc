#include "common/storage/same_file.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <string_view>
#include <vector>

#include "common/base/ascii.h"
#include "common/base/path.h"
#include "common/base/unique_fd.h"
#include "common/storage/file_system.h"

namespace tolvenar {

namespace {

/// The path of an entry of a directory.
std::string Join(const std::string& directory, std::string_view entry) {
  std::string path = directory.empty() ? "." : directory;
  if (path.back() != '/') path += '/';
  path += entry;
  return path;
}

/// The paths of the directory's entries called name in any letter case, the
/// exact spelling first.
std::vector<std::string> EntriesCalled(const std::string& directory, std::string_view name) {
  std::vector<std::string> paths = {Join(directory, name)};
  if (const UniqueDir dir(opendir(directory.empty() ? "." : directory.c_str())); dir) {
    const std::string wanted(name);
    while (dirent* item = readdir(dir.get())) {
      if (wanted != item->d_name && AsciiEqualIgnoringCase(wanted, item->d_name)) {
        paths.push_back(Join(directory, item->d_name));
      }
    }
  }
  return paths;
}

/// True when path, links followed, names the file that info describes.
bool SameFile(const struct stat& info, const std::string& path) {
  struct stat other;
  return stat(path.c_str(), &other) == 0 && other.st_dev == info.st_dev &&
         other.st_ino == info.st_ino;
}

}  // namespace

bool IsEventFileOrLock(const struct stat& info, const std::string& directory) {
  // The lock stands beside the file that a rewrite replaces (a link's final
  // target); beside the name too, where runs have locked it.
  std::vector<std::string> locks = {Join(directory, kLockFileName)};
  for (const std::string& event_file : EntriesCalled(directory, kEventFileName)) {
    if (SameFile(info, event_file)) return true;
    char target[PATH_MAX];
    if (realpath(event_file.c_str(), target) != nullptr) {
      locks.push_back(Join(DirectoryOf(target), kLockFileName));
    }
  }
  for (const std::string& lock : locks) {
    if (SameFile(info, lock)) return true;
  }
  return false;
}

bool NamedAsEventFileOrLock(std::string_view path) {
  const std::string_view name = BaseNameOf(path);
  return AsciiEqualIgnoringCase(name, kEventFileName) ||
         AsciiEqualIgnoringCase(name, kLockFileName);
}

}  // namespace tolvenar
