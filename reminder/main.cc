#include <string>

#include "common/terminal.h"
#include "reminder/program.h"

int main(int argc, char** argv) {
  const std::string tail = tolvenar::CommandTailOf(argc, argv);
  // The report runs on this thread; the activities that nest help move to a
  // thread with a large stack themselves.
  return tolvenar::RunOnTerminal(tail, tolvenar::AnswerRow::kStay, tolvenar::RunReminder);
}
