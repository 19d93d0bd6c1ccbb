#include "common/base/version.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tolvenar_version.h"

namespace tolvenar {

namespace {

constexpr std::string_view kPackage = "TOLVENAR";

}  // namespace

std::string_view Version() { return TOLVENAR_VERSION; }

std::string VersionLine(std::string_view program) {
  std::string line(program);
  if (program != kPackage) {
    line += " (";
    line += kPackage;
    line += ')';
  }
  line += ' ';
  line += Version();
  line += '\n';
  return line;
}

bool AsksForVersion(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], "--version") == 0;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

int PrintVersion(std::string_view program) {
  return WriteAll(STDOUT_FILENO, VersionLine(program)) ? 0 : 1;
}

}  // namespace tolvenar
