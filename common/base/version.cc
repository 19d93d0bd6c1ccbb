#include "common/base/version.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base/fd_io.h"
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

int PrintVersion(std::string_view program) {
  return WriteAll(STDOUT_FILENO, VersionLine(program)) ? 0 : 1;
}

}  // namespace tolvenar
