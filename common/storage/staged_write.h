#pragma once
// The steps by which every file a run writes is replaced, the event file's
// and a folder's alike: the bytes go to a new temporary file beside the
// file, are made durable, and the temporary file is renamed to its name; the
// next run that holds the lock sweeps away the temporary files of runs that
// were ended part-way; and one rule says when a directory's lock is taken.
//
// A temporary file's name comes from a pattern whose run of 'X's (the one
// that ends suffix_length characters before its end) is filled with random
// letters and digits: ".TOLVENAR.DAT.XXXXXX", ".tolvenar-XXXXXXXX.tmp".

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace tolvenar {

/// Fills the pattern's run of 'X's and creates that file, write-only and
/// exclusively (never through a link: a name that is taken is passed over
/// for another), in the directory open at directory_fd (AT_FDCWD: the
/// pattern is a path as it stands), with mode. Returns its descriptor, with
/// the name it got in pattern, or -1 with errno set.
int CreateTemporary(int directory_fd, char* pattern, size_t suffix_length, mode_t mode);

/// The permissions a new file gets: 0666 less the process's umask, read once
/// (nothing in the programs changes it).
mode_t NewFileMode();

/// True when name is one that CreateTemporary makes from pattern.
bool IsTemporaryOf(std::string_view pattern, size_t suffix_length, std::string_view name);

/// Removes the regular files of the directory open at directory_fd whose
/// names CreateTemporary makes from pattern: those of runs that were ended
/// while they wrote. Call it while holding the lock that every writer there
/// holds. Removing them is a tidying: a failure changes nothing else.
void RemoveLeftoverTemporaries(int directory_fd, std::string_view pattern, size_t suffix_length);

/// Flushes the entries of the directory open at directory_fd to disk. A file
/// system that cannot sync directories (EINVAL) has nothing to flush. False
/// with errno set when the flush fails.
bool FlushDirectory(int directory_fd);

/// What an attempt to take a lock found.
enum class LockResult { kHeld, kBusy, kUnsupported };

/// Takes an exclusive flock on fd without waiting: kHeld, kBusy when another
/// run holds it, kUnsupported where the file system takes no such lock on it
/// (a directory on NFS, say), for the caller to lock something else in its
/// place. Throws Failure ("NAME cannot be locked") for any other error.
LockResult TryLock(int fd, std::string_view name);

}  // namespace tolvenar
