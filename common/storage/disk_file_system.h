#pragma once
// The file system on disk: the files of one directory, the atomic rewrite
// and the writers' lock. Most code needs only the FileSystem interface of
// file_system.h.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/base/signals.h"
#include "common/base/unique_fd.h"
#include "common/storage/file_system.h"

namespace tolvenar {

/// The files of one directory on disk. Replace writes a temporary file in the
/// same directory and renames it over the old one.
class DiskFileSystem : public FileSystem {
 public:
  /// A file system rooted at a directory ("." for the current one). With
  /// exact_names, a name stands only for its own spelling: no other letter
  /// case is looked for (a file that is no event file, such as an export).
  /// guard, when given, is called before each write.
  explicit DiskFileSystem(std::string directory, bool exact_names = false,
                          WriteGuard* guard = nullptr)
      : directory_(std::move(directory)), exact_names_(exact_names), guard_(guard) {}
  DiskFileSystem(const DiskFileSystem&) = delete;
  DiskFileSystem& operator=(const DiskFileSystem&) = delete;

  std::optional<std::string> Read(std::string_view name) override;
  /// Reads through one small buffer, so that the whole file never has to be
  /// held in memory.
  bool ReadPieces(std::string_view name,
                  const std::function<void(std::string_view)>& take) override;
  void Replace(std::string_view name, std::string_view content) override;
  /// Locks, with flock, the directory of the file that a rewrite of the event
  /// file writes (the final target of a symbolic link, so that every name of
  /// one file shares one lock), and then kLockFileName in it, creating it
  /// when missing. The directory is passed over where it cannot be opened or
  /// takes no lock; the lock file where it neither exists nor can be made,
  /// when the directory is locked. Every run takes the same locks that way,
  /// whoever runs it. Once locked, removes the temporary files that earlier
  /// runs ended during a rewrite of the event file left behind there.
  bool LockForWriting() override;

 protected:
  /// Writes all of data to fd, retrying short writes and interruptions; returns
  /// false with errno set when a write fails.
  virtual bool WriteAll(int fd, std::string_view data);
  /// Flushes a directory's entries to disk; returns false with errno set when
  /// that fails.
  virtual bool SyncDirectory(const std::string& directory);
  /// Cuts the file open at fd to length bytes; returns false with errno set
  /// when that fails.
  virtual bool Truncate(int fd, size_t length);
  /// Creates the temporary file of a rewrite from a pattern ending in six
  /// 'X's, which it fills in (staged_write.h's CreateTemporary, mode 0600),
  /// and returns its descriptor, or -1 with errno set.
  virtual int CreateTemporary(char* pattern);

 private:
  /// The spelling of the directory entry that matches name without regard to
  /// letter case (an exact match first), or nullopt; returns false with errno
  /// set when the directory cannot be read.
  bool FindEntry(std::string_view name, std::optional<std::string>& entry) const;
  /// Opens the file called name (the exact spelling first, else the entry that
  /// matches it without regard to case) for reading and returns the descriptor,
  /// with the file's size in size, or none when there is no such file. Throws
  /// Failure, also for what is not a regular file.
  UniqueFd OpenForReading(std::string_view name, size_t& size) const;
  /// The path of an entry of the directory.
  std::string PathOf(std::string_view entry) const;
  /// The path of the file called name: the exact spelling when it exists, else
  /// the entry that matches it without regard to case, else the exact spelling.
  std::string PathOfExisting(std::string_view name, const char* what) const;
  /// Rewrites an existing file in its place, for a directory that takes no
  /// new file. The old bytes are put back when the rewrite fails or an ending
  /// signal comes while it runs.
  void RewriteInPlace(std::string_view name, const std::string& path, std::string_view content);
  /// Removes the event file's temporary files in a directory that no run is
  /// writing any more.
  static void RemoveLeftoverTemporaryFiles(const std::string& directory);

  std::string directory_;
  bool exact_names_ = false;
  WriteGuard* guard_ = nullptr;
  UniqueFd lock_fd_;            // the locked lock file, while the lock is held
  UniqueFd directory_lock_fd_;  // the locked directory that holds it, likewise
};

/// The real file system, rooted at a directory ("." for the current one).
/// guard, when given, is called before each write.
std::unique_ptr<FileSystem> MakeDiskFileSystem(std::string directory = ".",
                                               WriteGuard* guard = nullptr);

}  // namespace tolvenar
