#include "common/storage/disk_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/path.h"
#include "common/storage/same_file.h"
#include "common/storage/staged_write.h"

namespace tolvenar {

namespace {

/// The pattern of the folder's temporary files (staged_write.h): hidden,
/// and not ending in ".ics".
constexpr std::string_view kTemporaryPattern = ".tolvenar-XXXXXXXX.tmp";
constexpr size_t kTemporarySuffix = std::string_view(".tmp").size();

/// The lock file that stands in for the folder's own lock where the file
/// system takes none on a directory.
constexpr const char* kFolderLockName = ".tolvenar-lock";

}  // namespace

bool IsFolderTemporary(std::string_view name) {
  return IsTemporaryOf(kTemporaryPattern, kTemporarySuffix, name);
}

DiskFolder DiskFolder::Open(const std::string& path, bool create) {
  if (create && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw FileFailure(path, "made", errno);
  }
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw FileFailure(path, "read", errno);
  return DiskFolder(path, std::move(fd));
}

// The rule of the event file's lock: the directory where the file system
// locks it, else a lock file in it.
bool DiskFolder::Lock() {
  if (lock_fd_) return true;
  switch (TryLock(fd_.get(), path_)) {
    case LockResult::kHeld:
      return true;
    case LockResult::kBusy:
      return false;
    case LockResult::kUnsupported:
      break;
  }
  // O_NOFOLLOW: a link planted under the lock file's name is refused, never
  // followed; O_NONBLOCK: a FIFO there does not hang the open.
  const std::string lock_path = JoinPath(path_, kFolderLockName);
  RegularFile lock =
      OpenRegularFile(fd_.get(), kFolderLockName, kAnySize, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (lock.error == EACCES || lock.error == EPERM || lock.error == EROFS) {
    // Made by another user, or on a file system that is read-only: it is
    // locked as it is, as the event file's lock file is.
    lock = OpenRegularFile(fd_.get(), kFolderLockName, kAnySize, O_RDONLY | O_NOFOLLOW);
  }
  if (lock.error != 0) throw FileFailure(lock_path, "opened", lock.error);
  if (!lock.fd) throw RefusedFile(lock_path, "opened", "it is not a regular file");
  UniqueFd fd = std::move(lock.fd);
  switch (TryLock(fd.get(), lock_path)) {
    case LockResult::kHeld:
      lock_fd_ = std::move(fd);
      return true;
    case LockResult::kBusy:
      return false;
    case LockResult::kUnsupported:
      break;
  }
  throw FileFailure(path_, "locked", errno);
}

std::vector<std::string> DiskFolder::Names(size_t max_entries) const {
  // A descriptor of its own: the directory stream takes it over.
  UniqueFd copy(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) throw FileFailure(path_, "read", errno);
  const UniqueDir dir(fdopendir(copy.get()));
  if (!dir) throw FileFailure(path_, "read", errno);
  copy.release();
  // The copy shares its offset with the folder's descriptor: start at the top.
  rewinddir(dir.get());
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      if (names.size() == max_entries) {
        throw FileInState(path_, "holds more than " + std::to_string(max_entries) + " files");
      }
      names.emplace_back(name);
    }
    errno = 0;
  }
  if (errno != 0) throw FileFailure(path_, "read", errno);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<struct stat> DiskFolder::Status(const std::string& name) const {
  struct stat info;
  if (fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
  if (errno == ENOENT) return std::nullopt;
  throw FileFailure(JoinPath(path_, name), "read", errno);
}

FolderFile DiskFolder::Read(const std::string& name, size_t max_bytes) const {
  Step(name);
  FolderFile file;
  const std::string bound_text = std::to_string(max_bytes) + " bytes";
  const ReadBound bound{max_bytes, bound_text};
  const RegularFile opened = OpenRegularFile(fd_.get(), name.c_str(), bound, O_RDONLY | O_NOFOLLOW);
  if (opened.error == ENOENT) return file;
  file.exists = true;
  if (!opened.fd) {
    file.problem = opened.error == ELOOP ? "it is a symbolic link"
                   : opened.directory    ? "it is not a regular file"
                                         : opened.Reason(bound);
    return file;
  }
  try {
    file.bytes = ReadAtMost(opened.fd.get(), bound, name, "read", opened.size);
  } catch (const Failure& failure) {
    // What went wrong, for the line that names the file.
    file.problem = failure.file() ? failure.file()->reason : failure.what();
  }
  return file;
}

std::string DiskFolder::Stage(std::string_view content) {
  std::string name(kTemporaryPattern);
  UniqueFd fd(CreateTemporary(fd_.get(), name.data(), kTemporarySuffix, NewFileMode()));
  if (!fd) throw FileFailure(path_, "written", errno);
  if (!WriteAll(fd.get(), content)) {
    const int error = errno;
    fd.reset();
    Discard(name);
    throw FileFailure(path_, "written", error);
  }
  if (fd.Close() != 0) {
    const int error = errno;
    Discard(name);
    throw FileFailure(path_, "written", error);
  }
  return name;
}

void DiskFolder::Flush(const std::vector<std::string>& staged) {
  if (staged.empty()) return;
  // One flush of the whole file system costs less than a flush of every file
  // once there are more than a few.
  constexpr size_t kFilesForOneFlush = 8;
  if (staged.size() >= kFilesForOneFlush) {
    if (syncfs(fd_.get()) != 0) throw FileFailure(path_, "written", errno);
    return;
  }
  for (const std::string& name : staged) {
    const UniqueFd fd(openat(fd_.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || fsync(fd.get()) != 0) throw FileFailure(path_, "written", errno);
  }
}

void DiskFolder::Install(const std::string& staged, const std::string& name) {
  Step(name);
  // A rename over a name replaces the entry, whatever it is, and never
  // writes where a link there points.
  if (renameat(fd_.get(), staged.c_str(), fd_.get(), name.c_str()) != 0) {
    throw FileFailure(JoinPath(path_, name), "written", errno);
  }
}

void DiskFolder::Discard(const std::string& staged) noexcept {
  unlinkat(fd_.get(), staged.c_str(), 0);
}

bool DiskFolder::Remove(const std::string& name) {
  const std::optional<struct stat> info = Status(name);
  if (!info) return true;
  if (!S_ISREG(info->st_mode) || IsEventFileOrLock(*info)) return false;
  Step(name);
  if (unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw FileFailure(JoinPath(path_, name), "removed", errno);
  }
  return true;
}

void DiskFolder::FlushEntries() { FlushDirectory(fd_.get()); }

void DiskFolder::RemoveLeftovers() {
  RemoveLeftoverTemporaries(fd_.get(), kTemporaryPattern, kTemporarySuffix);
}

}  // namespace tolvenar
