#pragma once
// The two parts of a path as the programs name files, the directory and the
// last name in it, and a path made of the two.

#include <string>
#include <string_view>

namespace tolvenar {

/// The directory part of a path: "." when it has none, "/" for a name in the
/// root directory.
inline std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

/// The last name of a path (all of it when it has no "/").
inline std::string_view BaseNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The path of a name in a directory: the two with a "/" between them, as
/// they are ("dir/" and "a" make "dir//a", which names the same file).
inline std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  path += '/';
  path += name;
  return path;
}

}  // namespace tolvenar
