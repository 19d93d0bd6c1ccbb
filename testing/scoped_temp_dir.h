#pragma once
// A fresh directory for a test's files, removed with everything in it when
// the test is done.

#include <string>
#include <string_view>

namespace tolvenar {

/// Makes a new directory, prefix followed by six random characters, under
/// $TMPDIR (or /tmp), and removes it with all it holds at the end of its
/// life, also what a test left without write or search permission. Throws
/// std::runtime_error when the directory cannot be made, which fails the
/// test that wanted it.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(std::string_view prefix = "tolvenar-test");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  /// The directory's path.
  const std::string& path() const { return path_; }
  /// The path of name (which may hold slashes) inside the directory.
  std::string PathOf(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace tolvenar
