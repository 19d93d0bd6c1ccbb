#pragma once
// The file system as the programs see it: whole files in one directory, names
// matched without regard to letter case, every rewrite atomic, and one lock
// that a run which may write the data file holds for its whole run.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tolvenar
