#include "ical/vdir_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/path.h"
#include "common/base/signals.h"
#include "common/storage/same_file.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kTemporaryPrefix = ".tolvenar-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandom = 8;
constexpr std::string_view kTemporaryLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

/// A fresh temporary name: the prefix, random letters and the suffix. The
/// letters come from one seed of the kernel's random bytes per run, stirred
/// anew for each name (the exclusive create makes any name safe; the seed
/// only makes a name unlikely to be taken).
std::string TemporaryName() {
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
  random ^= random >> 31;
  std::string name(kTemporaryPrefix);
  for (size_t i = 0; i < kTemporaryRandom; ++i) {
    name += kTemporaryLetters[(random >> (8 * i) & 0xff) % kTemporaryLetters.size()];
  }
  name += kTemporarySuffix;
  return name;
}

/// The permissions a new file gets: 0666 less the process's umask, read
/// once (nothing in the program changes it).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

bool IsFolderTemporary(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandom + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view random = name.substr(kTemporaryPrefix.size(), kTemporaryRandom);
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return kTemporaryLetters.find(c) != std::string_view::npos; });
}

Folder Folder::Open(const std::string& path, bool create) {
  if (create && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw FileFailure(path, "made", errno);
  }
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw FileFailure(path, "read", errno);
  return Folder(path, std::move(fd));
}

bool Folder::Lock() {
  for (;;) {
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw FileFailure(path_, "locked", errno);
  }
}

std::vector<std::string> Folder::Names(size_t max_entries) const {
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

std::optional<struct stat> Folder::Status(const std::string& name) const {
  struct stat info;
  if (fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
  if (errno == ENOENT) return std::nullopt;
  throw FileFailure(JoinPath(path_, name), "read", errno);
}

FolderFile Folder::Read(const std::string& name, size_t max_bytes) const {
  Step(name);
  FolderFile file;
  const UniqueFd fd(
      openat(fd_.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return file;
    file.exists = true;
    file.problem = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return file;
  }
  file.exists = true;
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    file.problem = std::strerror(errno);
    return file;
  }
  const std::string bound = std::to_string(max_bytes) + " bytes";
  if (!S_ISREG(info.st_mode)) {
    file.problem = "it is not a regular file";
    return file;
  }
  if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
    file.problem = "it is larger than " + bound;
    return file;
  }
  try {
    file.bytes = ReadAtMost(fd.get(), ReadBound{max_bytes, bound}, name, "read",
                            static_cast<size_t>(info.st_size));
  } catch (const Failure& failure) {
    // What went wrong, for the line that names the file.
    file.problem = failure.file() ? failure.file()->reason : failure.what();
  }
  return file;
}

std::string Folder::Stage(std::string_view content) {
  std::string name;
  UniqueFd fd;
  // O_EXCL never follows a link: a name someone else took is passed over.
  for (int attempt = 0; !fd; ++attempt) {
    name = TemporaryName();
    fd.reset(openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    NewFileMode()));
    if (!fd && (errno != EEXIST || attempt == 100)) throw FileFailure(path_, "written", errno);
  }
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

void Folder::Flush(const std::vector<std::string>& staged) {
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

void Folder::Install(const std::string& staged, const std::string& name) {
  Step(name);
  // A rename over a name replaces the entry, whatever it is, and never
  // writes where a link there points.
  if (renameat(fd_.get(), staged.c_str(), fd_.get(), name.c_str()) != 0) {
    throw FileFailure(JoinPath(path_, name), "written", errno);
  }
}

void Folder::Discard(const std::string& staged) noexcept { unlinkat(fd_.get(), staged.c_str(), 0); }

bool Folder::Remove(const std::string& name) {
  const std::optional<struct stat> info = Status(name);
  if (!info) return true;
  if (!S_ISREG(info->st_mode) || IsEventFileOrLock(*info)) return false;
  Step(name);
  if (unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw FileFailure(JoinPath(path_, name), "removed", errno);
  }
  return true;
}

void Folder::FlushEntries() { fsync(fd_.get()); }

void Folder::RemoveLeftovers() {
  for (const std::string& name : Names(SIZE_MAX)) {
    if (IsFolderTemporary(name)) Discard(name);
  }
}

}  // namespace tolvenar::ical
