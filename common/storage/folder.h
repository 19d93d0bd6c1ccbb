#pragma once
// A folder of files that a run lists, reads, replaces and removes by name:
// the directory of event files that the sync and the export write. Most code
// needs only this interface; DiskFolder (disk_folder.h) is the folder on
// disk, and the tests have one in memory.

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvenar {

/// A file of a folder as read: its bytes, or why they could not be read.
struct FolderFile {
  bool exists = false;  ///< false: no entry of that name (any more)
  std::string bytes;
  std::string problem;  ///< empty when bytes hold the whole file
};

/// A directory whose entries are read, replaced and removed by name. Every
/// write is staged: the bytes go to a temporary file of the folder first,
/// are made durable, and only then take their names.
class Folder {
 public:
  virtual ~Folder() = default;

  /// The path the folder was opened by, as messages name it.
  virtual const std::string& path() const = 0;

  /// Takes an exclusive lock on the folder for as long as this object lives;
  /// false when another run holds it. Throws Failure for other errors.
  virtual bool Lock() = 0;

  /// The names of the folder's entries, sorted, without "." and "..". Throws
  /// Failure when it cannot be read or holds more than max_entries entries.
  virtual std::vector<std::string> Names(size_t max_entries) const = 0;

  /// The entry's status, links not followed; nullopt when there is none.
  /// "." is the folder itself. Throws Failure for other errors.
  virtual std::optional<struct stat> Status(const std::string& name) const = 0;

  /// The bytes of a regular file of the folder, at most max_bytes; a link, a
  /// FIFO or a device is not opened or read (the problem says so).
  virtual FolderFile Read(const std::string& name, size_t max_bytes) const = 0;

  /// Writes content to a new temporary file of the folder and returns its
  /// name; nothing is at the final name yet. Throws Failure (the temporary
  /// file removed).
  virtual std::string Stage(std::string_view content) = 0;

  /// Makes the staged files' bytes durable, before they are put in place.
  /// Throws Failure.
  virtual void Flush(const std::vector<std::string>& staged) = 0;

  /// Puts a staged file at name, replacing whatever entry is there (a link
  /// itself, never its target). Throws Failure.
  virtual void Install(const std::string& staged, const std::string& name) = 0;

  /// Removes a staged file; errors are ignored (it is the folder's own).
  virtual void Discard(const std::string& staged) noexcept = 0;

  /// Removes the entry called name, which must be a regular file that is
  /// neither the event file nor its lock under another name (the entry
  /// itself: a link put there meanwhile is removed, its target left alone).
  /// False, with nothing removed, when it is something else; true when it is
  /// gone. Throws Failure.
  virtual bool Remove(const std::string& name) = 0;

  /// Makes the folder's changed entries durable. A file system that cannot
  /// flush a directory has nothing to flush.
  virtual void FlushEntries() = 0;

  /// Removes the temporary files that earlier runs, ended while they wrote,
  /// left behind. Call it while holding Lock.
  virtual void RemoveLeftovers() = 0;
};

/// Files of a folder written whole and made durable under temporary names,
/// with one flush, before any takes its name: the one way the folder's files
/// are written. Those not given their names are removed when it ends, so a
/// failure at any point leaves no temporary file behind.
class StagedFiles {
 public:
  /// Stages every file (name and content) and flushes them. Throws Failure,
  /// with none left staged.
  StagedFiles(Folder& folder, const std::vector<std::pair<std::string, std::string>>& files)
      : folder_(folder) {
    try {
      for (const auto& [name, content] : files) {
        staged_.push_back(folder_.Stage(content));
        names_.push_back(name);
      }
      folder_.Flush(staged_);
    } catch (...) {
      DiscardStaged();  // a constructor that throws runs no destructor
      throw;
    }
  }
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() { DiscardStaged(); }

  /// Gives the file at index its name. Throws Failure.
  void Install(size_t index) {
    folder_.Install(staged_[index], names_[index]);
    staged_[index].clear();
  }

 private:
  void DiscardStaged() noexcept {
    for (const std::string& temporary : staged_) {
      if (!temporary.empty()) folder_.Discard(temporary);
    }
  }

  Folder& folder_;
  std::vector<std::string> staged_;  ///< temporary names; empty once installed
  std::vector<std::string> names_;
};

}  // namespace tolvenar
