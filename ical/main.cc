#include <libical/ical.h>
#include <signal.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/signals.h"
#include "common/version.h"
#include "ical/program.h"

namespace {

/// Ends the program as the signal would, without leaving the temporary file
/// of a rewrite under way behind.
void OnEndingSignal(int signal_number) {
  tolvenar::RemovePendingTemporaryFile();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  if (tolvenar::AsksForVersion(argc, argv)) return tolvenar::PrintVersion("tolvenar-ical");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal the parent ignores (a job started in the background) stays ignored.
    if (signal(signal_number, OnEndingSignal) == SIG_IGN) signal(signal_number, SIG_IGN);
  }
  // A calendar that libical cannot read must give a message, never an abort.
  icalerror_set_errors_are_fatal(0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<tolvenar::FileSystem> files = tolvenar::MakeDiskFileSystem();
  return tolvenar::ical::RunIcal(args, *files, std::cout, std::cerr, std::time(nullptr));
}
