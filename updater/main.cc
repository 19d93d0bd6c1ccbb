#include <unistd.h>

#include <cstring>
#include <string_view>

#include "common/base/fd_io.h"
#include "common/base/version.h"
#include "common/devices.h"
#include "updater/updater.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tolvenar-update\n"
    "Converts the TOLVENAR.DAT of the current directory, as the earlier release\n"
    "wrote it, to the current format, in place. It takes no arguments.\n"
    "  tolvenar-update --help      print this text\n"
    "  tolvenar-update --version   print the version\n";

}  // namespace

int main(int argc, char** argv) {
  // The converter rewrites the file when it runs, so an argument it does not
  // know never starts it: the data file is not even opened then.
  if (argc > 1) {
    if (tolvenar::AsksForVersion(argc, argv)) return tolvenar::PrintVersion("tolvenar-update");
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      return tolvenar::WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
    }
    tolvenar::WriteAll(STDERR_FILENO, kUsage);
    return 2;
  }
  return tolvenar::RunOnTerminal("", tolvenar::AnswerRow::kEnd, [](tolvenar::Console& console) {
    return tolvenar::RunUpdate(console);
  });
}
