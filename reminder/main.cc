#include <unistd.h>

#include <string>

#include "common/base/fd_io.h"
#include "common/base/version.h"
#include "common/devices.h"
#include "reminder/program.h"

int main(int argc, char** argv) {
  // Exactly "--version" prints the version and exactly "--help" the text of
  // the help pages, without a key wait; every other tail is read for its
  // option letters (so "--today" adds events: it holds an A).
  if (tolvenar::AsksForVersion(argc, argv)) return tolvenar::PrintVersion("TOLVENAR");
  if (tolvenar::AsksForOnly(argc, argv, "--help")) {
    return tolvenar::WriteAll(STDOUT_FILENO, tolvenar::HelpText()) ? 0 : 1;
  }
  const std::string tail = tolvenar::CommandTailOf(argc, argv);
  // A plain report, the login's run, asks nothing of the terminal.
  const tolvenar::TerminalUse use = tolvenar::IsPlainReport(tolvenar::ReadOptions(tail))
                                        ? tolvenar::TerminalUse::kWhenAsked
                                        : tolvenar::TerminalUse::kAtOnce;
  return tolvenar::RunOnTerminal(tail, tolvenar::AnswerRow::kStay, tolvenar::RunReminder, use);
}
