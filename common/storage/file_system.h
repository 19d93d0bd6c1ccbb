#pragma once
// The file system as the programs see it: whole files in one directory, names
// matched without regard to letter case, every rewrite atomic, and one lock
// that a run which may write the data file holds for its whole run.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/base/unique_fd.h"

namespace tolvenar {

/// The name of the event file in the current directory.
inline constexpr std::string_view kEventFileName = "TOLVENAR.DAT";
/// The lock file that LockForWriting locks, beside the event file.
inline constexpr std::string_view kLockFileName = ".TOLVENAR.LCK";
/// The largest file that is read: 4 MiB, far more than the event file's 400
/// records take even with long texts. A larger file is refused as soon as the
/// reading passes the bound, so that a stray huge file costs no memory.
inline constexpr size_t kMaxFileSize = size_t{4} << 20;

/// Follows symbolic links from path to the path of the file they name, which
/// need not exist yet. Returns false with errno set when a link cannot be read
/// or the links go round in a loop.
bool FollowLinks(std::string path, std::string& resolved);

/// Reads and replaces whole files by name.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The file's bytes, or nullopt when no file of that name (in any letter case)
  /// exists. Throws Failure for every other error, for anything that is not
  /// a regular file, and for a file larger than kMaxFileSize.
  virtual std::optional<std::string> Read(std::string_view name) = 0;
  /// Reads a file as Read does, but a piece at a time: take is called with
  /// each piece in order, and a piece is valid only during the call. False
  /// when the file does not exist. The same failures as Read. This one reads
  /// the whole file with Read and hands it over as one piece.
  virtual bool ReadPieces(std::string_view name, const std::function<void(std::string_view)>& take);
  /// Replaces the file's content atomically: on failure the old file stays as it
  /// was. An existing file keeps its name's spelling, its permissions and
  /// (where the user may give it) its owner and group; a symbolic link keeps
  /// pointing at the rewritten file. A file whose mode gives the user no write
  /// permission is refused. Throws Failure.
  virtual void Replace(std::string_view name, std::string_view content) = 0;
  /// Takes the lock of the programs that write the event file, for as long as
  /// this object lives (the system releases it when the process ends). True
  /// when it is held (again, on a second call); false when another run holds
  /// it. Throws Failure when it cannot be taken for another reason.
  virtual bool LockForWriting() = 0;
};

/// The files of one directory on disk. Replace writes a temporary file in the
/// same directory and renames it over the old one.
class DiskFileSystem : public FileSystem {
 public:
  /// A file system rooted at a directory ("." for the current one). With
  /// exact_names, a name stands only for its own spelling: no other letter
  /// case is looked for (a file that is no event file, such as an export).
  explicit DiskFileSystem(std::string directory, bool exact_names = false)
      : directory_(std::move(directory)), exact_names_(exact_names) {}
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
  /// Creates the temporary file of a rewrite from a mkostemp pattern (which it
  /// fills in) and returns its descriptor, or -1 with errno set.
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
  UniqueFd lock_fd_;            // the locked lock file, while the lock is held
  UniqueFd directory_lock_fd_;  // the locked directory that holds it, likewise
};

/// The real file system, rooted at a directory ("." for the current one).
std::unique_ptr<FileSystem> MakeDiskFileSystem(std::string directory = ".");

}  // namespace tolvenar
