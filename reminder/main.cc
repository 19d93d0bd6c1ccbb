#include <string>

#include "common/large_stack.h"
#include "common/terminal.h"
#include "reminder/program.h"

int main(int argc, char** argv) {
  const std::string tail = tolvenar::CommandTailOf(argc, argv);
  return tolvenar::RunOnTerminal(tail, tolvenar::AnswerRow::kStay, [](tolvenar::Console& console) {
    // For now the whole run goes on the large stack, until the activities
    // that nest help wrap themselves.
    int status = 1;
    tolvenar::RunOnLargeStack([&] { status = tolvenar::RunReminder(console); });
    return status;
  });
}
