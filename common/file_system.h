#pragma once
// The file system as the programs see it: whole files in one directory, names
// matched without regard to letter case, every rewrite atomic.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvenar {

/// Reads and replaces whole files by name.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The file's bytes, or nullopt when no file of that name (in any letter case) exists.
  /// Throws Failure for every other error.
  virtual std::optional<std::string> Read(std::string_view name) = 0;
  /// Replaces the file's content atomically: on failure the old file stays as it
  /// was. An existing file keeps its name's spelling and its permissions.
  /// Throws Failure.
  virtual void Replace(std::string_view name, std::string_view content) = 0;
};

/// The files of one directory on disk. Replace writes a temporary file in the
/// same directory and renames it over the old one.
class DiskFileSystem : public FileSystem {
 public:
  /// A file system rooted at a directory ("." for the current one).
  explicit DiskFileSystem(std::string directory) : directory_(std::move(directory)) {}
  std::optional<std::string> Read(std::string_view name) override;
  void Replace(std::string_view name, std::string_view content) override;

 protected:
  /// Writes all of data to fd, retrying short writes and interruptions; returns
  /// false with errno set when a write fails.
  virtual bool WriteAll(int fd, std::string_view data);

 private:
  /// The spelling of the directory entry that matches name without regard to
  /// letter case (an exact match first), or nullopt; returns false with errno
  /// set when the directory cannot be read.
  bool FindEntry(std::string_view name, std::optional<std::string>& entry) const;
  /// The path of an entry of the directory.
  std::string PathOf(std::string_view entry) const;

  std::string directory_;
};

/// Removes the temporary file of a rewrite that is under way, if any. Safe to
/// call from a signal handler, so that a run ended by a signal leaves no
/// half-written file behind.
void RemovePendingTemporaryFile();

/// The real file system, rooted at a directory ("." for the current one).
std::unique_ptr<FileSystem> MakeDiskFileSystem(std::string directory = ".");

}  // namespace tolvenar
