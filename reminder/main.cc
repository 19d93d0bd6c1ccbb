#include <string>

#include "common/terminal.h"
#include "reminder/program.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tolvenar::RunOnTerminal(tail, tolvenar::AnswerRow::kStay, [](tolvenar::Console& console) {
    return tolvenar::RunReminder(console);
  });
}
