#pragma once
// The folder on disk, read and written relative to one open descriptor of
// it: no step of a read, a write or a removal follows a link that stands at
// a name in the folder, so a link planted there (by another
// user of a shared directory, while the run goes on) never sends a write out
// of the folder.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/unique_fd.h"
#include "common/storage/folder.h"

namespace tolvenar {

/// True for the names the folder gives its temporary files: hidden, and not
/// ending in ".ics", so that no sync engine or calendar program reads them.
bool IsFolderTemporary(std::string_view name);

/// An open directory on disk whose entries are read, replaced and removed by
/// name.
class DiskFolder : public Folder {
 public:
  /// Opens the directory at path (the path itself may be a link the user
  /// made: it is followed), making it first when missing and create is true
  /// (one level). Throws Failure.
  static DiskFolder Open(const std::string& path, bool create);

  DiskFolder(DiskFolder&&) = default;
  DiskFolder& operator=(DiskFolder&&) = default;

  const std::string& path() const override { return path_; }
  /// flock on the folder's descriptor; where the file system takes no lock on
  /// a directory, on the lock file ".tolvenar-lock" in it (made when missing),
  /// as the event file's lock falls back to its lock file.
  bool Lock() override;
  std::vector<std::string> Names(size_t max_entries) const override;
  std::optional<struct stat> Status(const std::string& name) const override;
  FolderFile Read(const std::string& name, size_t max_bytes) const override;
  /// The temporary file is made exclusively, never through a link.
  std::string Stage(std::string_view content) override;
  /// Each file's fsync, or one syncfs for many files.
  void Flush(const std::vector<std::string>& staged) override;
  void Install(const std::string& staged, const std::string& name) override;
  void Discard(const std::string& staged) noexcept override;
  bool Remove(const std::string& name) override;
  void FlushEntries() override;
  void RemoveLeftovers() override;

  /// For tests: called before each step that uses a name of the folder
  /// (reading, replacing, removing), with that name, so that a test can put
  /// something else there between any two steps.
  std::function<void(const std::string& name)> before_step;

 private:
  DiskFolder(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  void Step(const std::string& name) const {
    if (before_step) before_step(name);
  }

  std::string path_;
  UniqueFd fd_;
  UniqueFd lock_fd_;  // the lock file, where it stands in for the folder's lock
};

}  // namespace tolvenar
