#pragma once
// Reading and writing through file descriptors: a regular file opened within
// a bound, a whole file read up to a bound, in one text or a piece at a time,
// and all of a text written. The failures name the file as the caller calls
// it.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/base/failure.h"
#include "common/base/unique_fd.h"

namespace tolvenar {

/// Writes all of data to fd, retrying short writes and interruptions; returns
/// false with errno set when a write fails (EIO for a write that takes
/// nothing).
bool WriteAll(int fd, std::string_view data);

/// The Failure(kFile) "NAME cannot be VERB: CAUSE", with the system's text
/// for errno_value as the cause.
Failure FileFailure(std::string_view name, std::string_view verb, int errno_value);

/// The Failure(kFile) "NAME cannot be VERB: REASON" for a file that is there
/// but may not be used as asked.
Failure RefusedFile(std::string_view name, std::string_view verb, std::string_view reason);

/// The most bytes a read takes, and how a message names that many ("4 MiB").
struct ReadBound {
  size_t bytes;
  std::string_view text;
};

/// No bound: for a file that is opened, never read (a lock file).
inline constexpr ReadBound kAnySize = {SIZE_MAX, ""};

/// The Failure(kFile) "NAME cannot be VERB: it is larger than BOUND".
Failure TooLarge(std::string_view name, std::string_view verb, const ReadBound& bound);

/// A file opened by OpenRegularFile, or why it was not.
struct RegularFile {
  UniqueFd fd;             ///< open when the file is a regular file within the bound
  size_t size = 0;         ///< its size when it was opened
  int error = 0;           ///< errno of the open or fstat that failed (ENOENT: none there)
  bool directory = false;  ///< a directory, not to be read
  bool irregular = false;  ///< a FIFO, a device, a socket: not to be read
  bool too_large = false;  ///< a regular file larger than the bound

  /// Why the file was not opened, as the end of "NAME cannot be VERB: ...":
  /// the system's text for error ("Is a directory" for a directory), "it is
  /// not a regular file" or "it is larger than BOUND".
  std::string Reason(const ReadBound& bound) const;
  /// The Failure(kFile) "NAME cannot be VERB: REASON" for a file not opened.
  Failure FailureOf(std::string_view name, std::string_view verb, const ReadBound& bound) const;
};

/// Opens the file at path (relative to the directory open at directory_fd,
/// AT_FDCWD for the current one) with flags (O_RDONLY, O_RDWR, with
/// O_NOFOLLOW, say), never as the controlling terminal and without waiting
/// (a FIFO opens at once), and keeps it open only when it is a regular file
/// of at most bound.bytes: what is not (a directory, a FIFO, a device) is
/// closed unread. The descriptor is left non-blocking, which changes nothing
/// for a regular file. mode is that of a file that O_CREAT makes.
RegularFile OpenRegularFile(int directory_fd, const char* path, const ReadBound& bound,
                            int flags = O_RDONLY, mode_t mode = 0);

/// Reads fd from where it stands to its end. size_hint (the file's size, when
/// known) gives the text its room at once. Throws FileFailure for a failed
/// read and TooLarge as soon as more than bound.bytes have come, so that a
/// stray huge file costs no more memory than the bound.
std::string ReadAtMost(int fd, const ReadBound& bound, std::string_view name,
                       std::string_view verb = "read", size_t size_hint = 0);

/// Reads as ReadAtMost does, through one small buffer: take is called with
/// each piece in order, and a piece is valid only during the call. A short
/// read that brings the text to size_hint bytes is taken for the end, with no
/// further read to hear so.
void ReadPiecesAtMost(int fd, const ReadBound& bound, std::string_view name, size_t size_hint,
                      const std::function<void(std::string_view)>& take);

}  // namespace tolvenar
