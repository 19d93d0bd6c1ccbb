#include "common/storage/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/path.h"
#include "common/base/signals.h"
#include "common/base/unique_fd.h"
#include "common/storage/staged_write.h"

namespace tolvenar {

namespace {

/// The bound of every read of the event file.
constexpr ReadBound kFileBound = {kMaxFileSize, "4 MiB"};
/// True when the file's mode bits let the running user write it: the owner's,
/// the group's or the others' bits, whichever class the user falls in. Root is
/// held to the bits like every other user.
bool ModeAllowsWriting(const struct stat& info) {
  if (info.st_uid == geteuid()) return info.st_mode & S_IWUSR;
  bool in_group = info.st_gid == getegid();
  if (!in_group) {
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<size_t>(count));
      const int got = getgroups(count, groups.data());
      for (int i = 0; i < got && !in_group; ++i) in_group = groups[i] == info.st_gid;
    }
  }
  return info.st_mode & (in_group ? S_IWGRP : S_IWOTH);
}

/// The CreateTemporary pattern of a rewrite's temporary file in directory: a
/// dot, the file's name, a dot and six letters. A long name is cut, so that the
/// temporary fits wherever the file's own name does: within the longest name
/// the directory takes and the longest path.
std::string TemporaryPattern(const std::string& directory, std::string_view name) {
  constexpr size_t kAdded = std::string_view("..XXXXXX").size();
  const long longest_name = pathconf(directory.c_str(), _PC_NAME_MAX);
  size_t room = longest_name > 0 ? static_cast<size_t>(longest_name) : size_t{NAME_MAX};
  room = room > kAdded ? room - kAdded : 0;
  const size_t path_room = PATH_MAX - 1 - (directory.size() + 1);
  room = std::min(room, path_room > kAdded ? path_room - kAdded : 0);
  return directory + "/." + std::string(name.substr(0, std::min(name.size(), room))) + ".XXXXXX";
}

/// The pattern of the temporary files of a rewrite of the event file (see
/// TemporaryPattern): a dot, the event file's name, a dot and six letters or
/// digits.
constexpr std::string_view kEventFileTemporary = ".TOLVENAR.DAT.XXXXXX";
static_assert(kEventFileTemporary.substr(1, kEventFileName.size()) == kEventFileName);

}  // namespace

bool DiskFileSystem::FindEntry(std::string_view name, std::optional<std::string>& entry) const {
  entry.reset();
  const UniqueDir dir(opendir(directory_.c_str()));
  if (!dir) return false;
  errno = 0;
  while (dirent* item = readdir(dir.get())) {
    std::string_view item_name = item->d_name;
    if (item_name == name) {
      entry = std::string(item_name);
      break;
    }
    if (!entry && AsciiEqualIgnoringCase(item_name, name)) entry = std::string(item_name);
    errno = 0;
  }
  // readdir's errno is the caller's cause: closing the stream keeps it.
  return errno == 0;
}

std::string DiskFileSystem::PathOf(std::string_view entry) const {
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry;
  return path;
}

std::string DiskFileSystem::PathOfExisting(std::string_view name, const char* what) const {
  // The exact name is the usual case and needs no scan of the directory.
  const std::string exact = PathOf(name);
  struct stat info;
  if (exact_names_ || lstat(exact.c_str(), &info) == 0) return exact;
  if (errno != ENOENT) throw FileFailure(name, what, errno);
  std::optional<std::string> entry;
  if (!FindEntry(name, entry)) throw FileFailure(name, what, errno);
  return entry ? PathOf(*entry) : exact;
}

UniqueFd DiskFileSystem::OpenForReading(std::string_view name, size_t& size) const {
  RegularFile file = OpenRegularFile(AT_FDCWD, PathOf(name).c_str(), kFileBound);
  if (file.error == ENOENT && !exact_names_) {
    std::optional<std::string> entry;
    if (!FindEntry(name, entry)) throw FileFailure(name, "read", errno);
    if (!entry || *entry == name) return UniqueFd();
    file = OpenRegularFile(AT_FDCWD, PathOf(*entry).c_str(), kFileBound);
  }
  if (file.error == ENOENT) return UniqueFd();  // removed since the directory was read
  if (!file.fd) throw file.FailureOf(name, "read", kFileBound);
  size = file.size;
  return std::move(file.fd);
}

std::optional<std::string> DiskFileSystem::Read(std::string_view name) {
  size_t file_size = 0;
  const UniqueFd fd = OpenForReading(name, file_size);
  if (!fd) return std::nullopt;
  return ReadAtMost(fd.get(), kFileBound, name, "read", file_size);
}

bool DiskFileSystem::ReadPieces(std::string_view name,
                                const std::function<void(std::string_view)>& take) {
  size_t file_size = 0;
  const UniqueFd fd = OpenForReading(name, file_size);
  if (!fd) return false;
  ReadPiecesAtMost(fd.get(), kFileBound, name, file_size, take);
  return true;
}

bool DiskFileSystem::WriteAll(int fd, std::string_view data) {
  return tolvenar::WriteAll(fd, data);
}

int DiskFileSystem::CreateTemporary(char* pattern) {
  return tolvenar::CreateTemporary(AT_FDCWD, pattern, 0, 0600);
}

bool DiskFileSystem::SyncDirectory(const std::string& directory) {
  const UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && FlushDirectory(fd.get());
}

void DiskFileSystem::Replace(std::string_view name, std::string_view content) {
  // A symbolic link is written through: the file it names is replaced.
  std::string target;
  if (!FollowLinks(PathOfExisting(name, "written"), target)) {
    throw FileFailure(name, "written", errno);
  }

  mode_t mode = NewFileMode();
  struct stat old_file;
  const bool exists = lstat(target.c_str(), &old_file) == 0;
  if (exists) {
    if (!S_ISREG(old_file.st_mode)) throw RefusedFile(name, "written", "it is not a regular file");
    if (!ModeAllowsWriting(old_file)) throw RefusedFile(name, "written", "it is write-protected");
    mode = old_file.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw FileFailure(name, "written", errno);
  }

  const std::string directory = DirectoryOf(target);
  std::string temporary = TemporaryPattern(directory, name);
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  if (guard_) guard_->BeforeWriting();
  int fd;
  {
    // A signal between creating the file and recording it for removal would
    // leave it behind: the ending signals wait until it is recorded.
    EndingSignalsHeld held;
    fd = CreateTemporary(pattern.data());
    if (fd >= 0) SetPendingTemporary(pattern.data());
    const int create_errno = errno;
    held.Release();
    errno = create_errno;
  }
  if (fd < 0) {
    // A directory that takes no new file, holding a file that may be written.
    if (exists && (errno == EACCES || errno == EPERM)) {
      RewriteInPlace(name, target, content);
      return;
    }
    throw FileFailure(name, "written", errno);
  }
  temporary = pattern.data();

  // Until the rename, every failure removes the temporary file and leaves the
  // old file alone.
  UniqueFd owned(fd);
  auto abandon = [&](int errno_value) {
    owned.reset();
    unlink(temporary.c_str());
    ClearPendingTemporary();
    return FileFailure(name, "written", errno_value);
  };
  if (!WriteAll(fd, content)) throw abandon(errno);
  if (fsync(fd) != 0) throw abandon(errno);
  // The old file's owner and group are kept where the user may set them
  // (always for root). Any other user's new file is the user's own, in the
  // old file's group where the user belongs to it, so that a file shared by
  // a group stays the group's.
  if (exists && fchown(fd, old_file.st_uid, old_file.st_gid) != 0) {
    if (errno != EPERM) throw abandon(errno);
    if (fchown(fd, static_cast<uid_t>(-1), old_file.st_gid) != 0 && errno != EPERM) {
      throw abandon(errno);
    }
  }
  if (fchmod(fd, mode) != 0) throw abandon(errno);
  if (owned.Close() != 0) throw abandon(errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) throw abandon(errno);
  ClearPendingTemporary();

  // The new file is in place: the save has happened. Flushing the directory
  // makes the rename survive a crash, but a failure to do so is no failure of
  // the save (the file system will write the entry in its own time).
  SyncDirectory(directory);
}

// The rewrite in place overwrites the file from its start, cuts it to the new
// length and flushes it. Without a temporary file it is not atomic, so the old
// bytes are read first and written back when a write, the cut or the flush
// fails (a full disk, the file-size limit, an I/O error). Only the part that
// the new bytes reached is written back: it fits where it was, and it reaches
// no further than the failed write did, so neither a full disk nor the
// file-size limit can refuse it. Every ending signal waits while it runs; one
// that came during the writing has the old bytes put back before it ends the
// run, as a run ended before a rename leaves the old file; one that comes
// after the writing ends it with the save done.
// Only what no signal handler sees (SIGKILL, a crash) can leave a mixture.
void DiskFileSystem::RewriteInPlace(std::string_view name, const std::string& path,
                                    std::string_view content) {
  RegularFile file = OpenRegularFile(AT_FDCWD, path.c_str(), kFileBound, O_RDWR | O_NOFOLLOW);
  if (!file.fd) throw file.FailureOf(name, "written", kFileBound);
  UniqueFd owned = std::move(file.fd);
  const int fd = owned.get();

  // The old bytes, read just before they are written over; the new ones are
  // written from the start.
  const std::string old_content = ReadAtMost(fd, kFileBound, name, "written", file.size);
  if (lseek(fd, 0, SEEK_SET) != 0) throw FileFailure(name, "written", errno);

  EndingSignalsHeld held;
  // How many bytes from the start may differ from the old ones: as far as the
  // writing reached, and all of them once the file has been cut.
  size_t changed = 0;
  // Writes the changed old bytes back and cuts the file to its old length;
  // false when that fails too.
  auto put_back = [&] {
    const std::string_view back = std::string_view(old_content).substr(0, changed);
    const bool restored = lseek(fd, 0, SEEK_SET) == 0 && tolvenar::WriteAll(fd, back) &&
                          ftruncate(fd, static_cast<off_t>(old_content.size())) == 0 &&
                          fsync(fd) == 0;
    held.DiscardRaisedBy(errno);
    return restored;
  };
  auto failed = [&](int error) {
    held.DiscardRaisedBy(error);
    const bool restored = put_back();
    return Failure(FileFault{
        std::string(name), "rewritten in place",
        std::strerror(error) +
            std::string(restored ? "; nothing was changed" : "; its content may be incomplete"),
        error});
  };
  if (!WriteAll(fd, content)) {
    const int error = errno;
    const off_t reached = lseek(fd, 0, SEEK_CUR);
    changed = reached < 0 ? old_content.size() : static_cast<size_t>(reached);
    throw failed(error);
  }
  changed = content.size();
  // A signal that came while the bytes were written: the old ones go back
  // before the cut, while all of their room is still the file's.
  if (held.Arrived()) {
    const bool restored = put_back();
    const Failure ended(
        FileFault{std::string(name), "rewritten in place",
                  std::string("the run was ended") +
                      (restored ? "; nothing was changed" : "; its content may be incomplete")});
    held.Release();  // the signal ends the run here
    throw ended;
  }
  changed = std::max(content.size(), old_content.size());
  if (!Truncate(fd, content.size())) throw failed(errno);
  if (fsync(fd) != 0) throw failed(errno);
  // A signal that comes from here on ends the run with the save done.
  held.Release();
  if (owned.Close() != 0) {
    const int error = errno;
    throw Failure(FileFault{std::string(name), "rewritten in place",
                            std::strerror(error) + std::string("; its content may be incomplete"),
                            error});
  }
}

bool DiskFileSystem::Truncate(int fd, size_t length) {
  return ftruncate(fd, static_cast<off_t>(length)) == 0;
}

// Every run takes the same locks in the same order, whoever runs it and
// whatever the directory allows it, so that two runs always meet at one of
// them: first the directory that holds the file (wherever it can be opened
// and locked), then the lock file in it (wherever it exists or can be made).
// A run that may not make the lock file locks the directory alone; a run that
// makes it (root, in a directory others may not write) has taken the
// directory first, so the two cannot both go on. A lock file is never
// removed, so a run that finds one meets every later run there too.
bool DiskFileSystem::LockForWriting() {
  if (lock_fd_ || directory_lock_fd_) return true;
  // The lock and the rewrites' temporary files live beside the file that
  // Replace writes, wherever the links to it are.
  std::string target;
  if (!FollowLinks(PathOfExisting(kEventFileName, "locked"), target)) {
    throw FileFailure(kEventFileName, "locked", errno);
  }
  const std::string directory = DirectoryOf(target);

  UniqueFd directory_fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Why the directory is not locked, when it is not.
  int directory_errno = errno;
  if (directory_fd) {
    switch (TryLock(directory_fd.get(), kLockFileName)) {
      case LockResult::kBusy:
        return false;
      case LockResult::kUnsupported:
        directory_errno = errno;
        directory_fd.reset();
        break;
      case LockResult::kHeld:
        break;
    }
  }

  // O_NOFOLLOW: a link planted under the lock file's name is refused, never
  // followed; O_NONBLOCK: a FIFO there does not hang the open.
  const std::string lock_path = JoinPath(directory, kLockFileName);
  RegularFile lock =
      OpenRegularFile(AT_FDCWD, lock_path.c_str(), kAnySize, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (lock.error == EACCES || lock.error == EPERM || lock.error == EROFS) {
    // No lock file can be made or written here: an existing one is locked as
    // it is; without one, the directory's lock is the lock.
    lock = OpenRegularFile(AT_FDCWD, lock_path.c_str(), kAnySize, O_RDONLY | O_NOFOLLOW);
    if (lock.error == ENOENT && directory_fd) {
      directory_lock_fd_ = std::move(directory_fd);
      RemoveLeftoverTemporaryFiles(directory);
      return true;
    }
  }
  if (lock.error != 0) {
    // Without a lock file, the directory's own error says more.
    throw FileFailure(kLockFileName, "opened",
                      lock.error == ENOENT && !directory_fd ? directory_errno : lock.error);
  }
  if (!lock.fd) throw RefusedFile(kLockFileName, "opened", "it is not a regular file");
  UniqueFd owned = std::move(lock.fd);
  switch (TryLock(owned.get(), kLockFileName)) {
    case LockResult::kBusy:
      return false;
    case LockResult::kUnsupported:
      throw FileFailure(kLockFileName, "locked", errno);
    case LockResult::kHeld:
      break;
  }
  lock_fd_ = std::move(owned);
  directory_lock_fd_ = std::move(directory_fd);
  RemoveLeftoverTemporaryFiles(directory);
  return true;
}

void DiskFileSystem::RemoveLeftoverTemporaryFiles(const std::string& directory) {
  // Every run that writes the event file holds the lock while it writes, so
  // the holder sees only temporary files of runs that were ended part-way.
  const UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) RemoveLeftoverTemporaries(fd.get(), kEventFileTemporary, 0);
}

std::unique_ptr<FileSystem> MakeDiskFileSystem(std::string directory, WriteGuard* guard) {
  return std::make_unique<DiskFileSystem>(std::move(directory), /*exact_names=*/false, guard);
}

}  // namespace tolvenar
