#pragma once
// The version of TOLVENAR and of the programs that come with it, and the line
// that each of them prints for --version.

#include <string>
#include <string_view>

namespace tolvenar {

/// The version, as the build takes it from the project's version.
std::string_view Version();

/// The one line that `--version` prints, line end included: "TOLVENAR 1.0.0"
/// for the reminder program itself, "tolvenar-update (TOLVENAR) 1.0.0" for
/// another program of the package.
std::string VersionLine(std::string_view program);

/// True when the one argument after the program's name is exactly option.
bool AsksForOnly(int argc, char** argv, std::string_view option);

/// True when the arguments after the program's name are exactly "--version".
bool AsksForVersion(int argc, char** argv);

/// Prints VersionLine(program) on standard output; returns the exit status
/// (1 when the line could not be written).
int PrintVersion(std::string_view program);

}  // namespace tolvenar
