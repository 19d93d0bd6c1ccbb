#include "common/terminal.h"
#include "updater/updater.h"

int main() {
  // The converter takes no arguments; any given are ignored.
  return tolvenar::RunOnTerminal("", tolvenar::AnswerRow::kEnd, [](tolvenar::Console& console) {
    return tolvenar::RunUpdate(console);
  });
}
