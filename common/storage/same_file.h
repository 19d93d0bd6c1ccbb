#pragma once
// Whether a file that a run is about to write (a printer file, an export) is
// the event file or the writers' lock file under another name: a symbolic
// link, a hard link or another spelling of the path.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace tolvenar {

/// True when info (from stat or fstat, links followed) describes the event
/// file of directory (its name in any letter case) or the lock file that the
/// writing runs lock (beside the event file's name and beside the file a link
/// there points to): the same device and inode.
bool IsEventFileOrLock(const struct stat& info, const std::string& directory = ".");

/// True when the last name of path is the event file's or the lock file's,
/// in any letter case: a run in that directory would take such a file for
/// its own.
bool NamedAsEventFileOrLock(std::string_view path);

}  // namespace tolvenar
