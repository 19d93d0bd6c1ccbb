#pragma once
// A folder of calendar files, read and written relative to one open
// descriptor of it: no step of a read, a write or a removal follows a link
// that stands at a name in the folder, so a link planted there (by another
// user of a shared directory, while the run goes on) never sends a write out
// of the folder.

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/unique_fd.h"

namespace tolvenar::ical {

/// A file of a folder as read: its bytes, or why they could not be read.
struct FolderFile {
  bool exists = false;  ///< false: no entry of that name (any more)
  std::string bytes;
  std::string problem;  ///< empty when bytes hold the whole file
};

/// True for the names the folder gives its temporary files: hidden, and not
/// ending in ".ics", so that no sync engine or calendar program reads them.
bool IsFolderTemporary(std::string_view name);

/// An open directory whose entries are read, replaced and removed by name.
class Folder {
 public:
  /// Opens the directory at path (the path itself may be a link the user
  /// made: it is followed), making it first when missing and create is true
  /// (one level). Throws Failure.
  static Folder Open(const std::string& path, bool create);

  Folder(Folder&&) = default;
  Folder& operator=(Folder&&) = default;

  /// The path the folder was opened by, as messages name it.
  const std::string& path() const { return path_; }

  /// Takes an exclusive lock on the folder for as long as this object lives;
  /// false when another run holds it. Throws Failure for other errors.
  bool Lock();

  /// The names of the folder's entries, sorted, without "." and "..". Throws
  /// Failure when it cannot be read or holds more than max_entries entries.
  std::vector<std::string> Names(size_t max_entries) const;

  /// The entry's status, links not followed; nullopt when there is none.
  /// Throws Failure for other errors.
  std::optional<struct stat> Status(const std::string& name) const;

  /// The bytes of a regular file of the folder, at most max_bytes; a link, a
  /// FIFO or a device is not opened or read (the problem says so).
  FolderFile Read(const std::string& name, size_t max_bytes) const;

  /// Writes content to a new temporary file of the folder and returns its
  /// name; nothing is at the final name yet. Throws Failure (the temporary
  /// file removed).
  std::string Stage(std::string_view content);

  /// Makes the staged files' bytes durable, before they are put in place.
  /// Throws Failure.
  void Flush(const std::vector<std::string>& staged);

  /// Puts a staged file at name, replacing whatever entry is there (a link
  /// itself, never its target). Throws Failure.
  void Install(const std::string& staged, const std::string& name);

  /// Removes a staged file; errors are ignored (it is the folder's own).
  void Discard(const std::string& staged) noexcept;

  /// Removes the entry called name, which must be a regular file that is
  /// neither the event file nor its lock under another name (the entry
  /// itself: a link put there meanwhile is removed, its target left alone).
  /// False, with nothing removed, when it is something else; true when it is
  /// gone. Throws Failure.
  bool Remove(const std::string& name);

  /// Makes the folder's changed entries durable. A file system that cannot
  /// flush a directory has nothing to flush.
  void FlushEntries();

  /// Removes the temporary files that earlier runs, ended while they wrote,
  /// left behind. Call it while holding Lock.
  void RemoveLeftovers();

  /// For tests: called before each step that uses a name of the folder
  /// (reading, replacing, removing), with that name, so that a test can put
  /// something else there between any two steps.
  std::function<void(const std::string& name)> before_step;

 private:
  Folder(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  void Step(const std::string& name) const {
    if (before_step) before_step(name);
  }

  std::string path_;
  UniqueFd fd_;
};

}  // namespace tolvenar::ical
