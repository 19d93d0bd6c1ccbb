/*
 * Supplies the version text, joins it to a program's name, and recognises the option that asks for
 * it.
 */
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

bool AsksForOnly(int argc, char** argv, std::string_view option) {
  // The count is tested first, so argv[1] is read only when it exists; against a string_view, ==
  // compares characters, not addresses.
  return argc == 2 && argv[1] == option;
}

bool AsksForVersion(int argc, char** argv) { return AsksForOnly(argc, argv, "--version"); }

int PrintVersion(std::string_view program) {
  return WriteAll(STDOUT_FILENO, VersionLine(program)) ? 0 : 1;
}

}  // namespace tolvenar
