// The editor and the printed listing are not part of this version; their
// option letters still take part in choosing the activity, and say so.

#include "reminder/program.h"

namespace tolvenar {

void Program::EditEvents() {
  con.PrintText("", true);
  con.PrintText("Editing the data file is not available in this version of TOLVENAR.", true);
  EndProgram();
}

}  // namespace tolvenar
