#if TOLVENAR_ICAL_STATIC
#include <libical/ical.h>
#endif

#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/base/version.h"
#include "common/storage/disk_file_system.h"
#include "common/terminal/terminal_session.h"
#include "ical/module_loader.h"
#include "ical/program.h"

int main(int argc, char** argv) {
  if (tolvenar::AsksForVersion(argc, argv)) return tolvenar::PrintVersion("tolvenar-ical");
  // The ending signals and SIGXFSZ as the other programs handle them: the
  // handlers that remove a rewrite's temporary file, and a write past the
  // file-size limit failing with a message. Every command but --help comes
  // to write, so they are set up at once.
  tolvenar::TerminalSession session(/*raw_keyboard=*/false, /*stdout_is_tty=*/false);
  session.InstallEndingHandlers();
#if TOLVENAR_ICAL_STATIC
  // A calendar that libical cannot read must give a message, never an abort
  // (the libical module does the same when it is loaded).
  icalerror_set_errors_are_fatal(0);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<tolvenar::FileSystem> files = tolvenar::MakeDiskFileSystem();
  try {
    return tolvenar::ical::RunIcal(args, *files, std::cin, std::cout, std::cerr,
                                   std::time(nullptr));
  } catch (const std::bad_alloc&) {
    // A calendar too big for the memory at hand: nothing was written.
    tolvenar::ical::PrintLine(std::cerr, "out of memory; nothing was changed.", true);
    return 1;
  } catch (const tolvenar::ical::ModuleMissing& missing) {
    tolvenar::ical::PrintLine(std::cerr, missing.what(), true);
    return 1;
  }
}
