#include "testing/scoped_temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tolvenar {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  const char* const tmpdir = std::getenv("TMPDIR");
  std::string pattern = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("no temporary directory " + pattern + ": " + std::strerror(errno));
  }
  path_ = std::move(pattern);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // A test may have taken the write or search permission from a directory it
  // made: each one gets the owner's back before it is entered. Links are
  // never followed, so nothing outside the directory changes.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code error;
  for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied,
                                           error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (fs::is_directory(it->symlink_status(ignored))) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string ScopedTempDir::PathOf(std::string_view name) const {
  std::string path = path_;
  path += '/';
  path += name;
  return path;
}

}  // namespace tolvenar
