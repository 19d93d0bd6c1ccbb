#pragma once
// The files a run writes besides the data file (a printer file or device, an
// export): never the data file or a lock file, under whatever name, and
// opened without waiting for a FIFO's reader or taking a terminal.

#include <string>

#include "common/base/unique_fd.h"

namespace tolvenar {

/// Why a run may not write the file at path, or empty when it may: "PATH is
/// TOLVENAR.DAT or its lock file under another name" when the file it names
/// after every link is called as the data file or the lock file (in any
/// letter case, in any directory), or is the current directory's data file or
/// lock under any name (a hard link); "PATH would be ..." when no file is
/// there yet and writing would make one so called; "PATH is a file of several
/// names (hard links), one of which may be TOLVENAR.DAT or its lock file" for
/// any other regular file of more than one name, which may be another
/// directory's data file.
std::string OutsideFileRefusal(const std::string& path);

/// True when the file open at fd is a regular file of more than one name.
bool IsFileOfSeveralNames(int fd);

/// True when the file open at fd is the current directory's data file or
/// lock under any name, or is called as a data file or a lock file (in any
/// letter case, in any directory) by the name the system gives the open file,
/// every link followed.
bool IsDataFileOrLockFile(int fd);

/// An outside file opened for writing, or why it was not.
struct OutsideFile {
  UniqueFd fd;          ///< open for writing, its writes waiting as usual
  std::string refusal;  ///< OutsideFileRefusal's sentence, when it refused the file
  std::string cause;    ///< else why the open failed ("no program reads from it")
};

/// Opens path for writing (O_WRONLY with flags such as O_APPEND | O_CREAT),
/// never as the controlling terminal, and without waiting: a FIFO that no
/// program reads fails at once. Refused before the open as OutsideFileRefusal
/// says, and again after it for the file that was opened, whatever became of
/// the links meanwhile.
OutsideFile OpenOutsideFile(const std::string& path, int flags);

}  // namespace tolvenar
