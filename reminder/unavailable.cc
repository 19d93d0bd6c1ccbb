// The printed listing is not part of this version; its option letter still
// takes part in choosing the activity, and says so.

#include "reminder/program.h"

namespace tolvenar {

void Program::PrintListing() {
  con.PrintText("", true);
  con.PrintText("Printing the data file is not available in this version of TOLVENAR.", true);
  EndProgram();
}

}  // namespace tolvenar
