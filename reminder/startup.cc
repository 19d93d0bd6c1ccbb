// Start-up and dispatch, the error trap, and the event-file operations as the
// reminder program uses them.

#include <cstdlib>
#include <string>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/large_stack.h"
#include "common/base/number.h"
#include "common/base/shared_texts.h"
#include "common/time/calendar.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

/// At most this many option characters are looked at; further ones are ignored.
constexpr size_t kMaxOptions = 10;

}  // namespace

Options ReadOptions(std::string_view command_tail) {
  Options options;
  size_t count = 0;
  for (char c : command_tail) {
    if (c == ' ') continue;
    if (count++ == kMaxOptions) break;
    c = AsciiUpper(c);
    if (c == 'A') options.add = true;
    if (c == 'B') options.beep = true;
    if (c == 'H') options.help = true;
    if (c == 'E') options.edit = true;
    if (c == 'P') options.print = true;
  }
  return options;
}

bool IsPlainReport(const Options& options) {
  return !options.add && !options.beep && !options.help && !options.edit && !options.print;
}

void Program::StartUp() {
  // The year's last two digits decide: 00 counts as divisible by 4, the
  // century is never looked at.
  LeapFlag = 0;
  const std::string today = con.TodayText();
  const DecimalValue year = ReadNumber(today.size() >= 2 ? today.substr(today.size() - 2) : today);
  if (year.IsWhole() && year.Floor() % 4 == 0) LeapFlag = 1;

  const Options options = ReadOptions(con.CommandTail());
  BeepFlag = options.beep ? BeepFlag::kAsked : BeepFlag::kOff;

  enum class Activity { kMenu, kAdd, kEdit, kPrint, kReport };
  Activity activity = options.help    ? Activity::kMenu
                      : options.add   ? Activity::kAdd
                      : options.edit  ? Activity::kEdit
                      : options.print ? Activity::kPrint
                                      : Activity::kReport;
  if (activity == Activity::kReport) {
    Report();
    return;
  }

  // Every other activity can nest help without bound.
  OnLargeStack([&] {
    while (activity == Activity::kMenu) {
      HelpContext = HelpContext::kFullPages;
      ShowHelp();
      ClearWholeScreen();
      con.PrintText("Do you want to <A>dd data, <C>heck for messages, <E>dit the data file,", true);
      const std::string answer = con.AskPlain(
          "<P>rint the datafile, or review the <H>elp messages. Any other key quits. ");
      if (IsLetterAnswer(answer, 'P')) {
        activity = Activity::kPrint;
      } else if (IsLetterAnswer(answer, 'A')) {
        activity = Activity::kAdd;
      } else if (IsLetterAnswer(answer, 'C')) {
        activity = Activity::kReport;
      } else if (IsLetterAnswer(answer, 'E')) {
        activity = Activity::kEdit;
      } else if (!IsLetterAnswer(answer, 'H')) {
        EndProgram();
      }
    }

    switch (activity) {
      case Activity::kAdd:
        TakeWriteLock();
        AddEvents();
        SortAndSave();
        ClearWholeScreen();
        EndProgram();
      case Activity::kEdit:
        TakeWriteLock();
        WorkContext = WorkContext::kEditing;
        EditEvents();
        SortAndSave();
        ClearWholeScreen();
        EndProgram();
      case Activity::kPrint:
        PrintListing();
        EndProgram();
      case Activity::kReport:
      case Activity::kMenu:  // the menu loop above has chosen another activity
        break;
    }
    Report();
  });
}

void Program::Report() {
  DayNumber today_number = 0;
  DateToDayNumber(con.TodayText(), today_number);
  con.PrintText("", true);
  con.PrintText("", true);
  ReportDueEvents(today_number);
  // The report stays on the screen; the run simply returns.
}

void Program::GeneralError(const std::string& cause) {
  con.PrintText("", true);
  con.PrintText("Unknown error! Check the integrity of your datafile!", true);
  con.PrintText("Either there is a problem with the file TOLVENAR.DAT,", true);
  con.PrintText("or I really don't understand what you just tried to do!", true);
  if (!cause.empty()) con.PrintText(cause, true);
  con.PlayTune("o5 l16 fdfdfdfd P2");
}

void Program::OnLargeStack(const std::function<void()>& activity) {
  if (on_large_stack_) {
    activity();
    return;
  }
  on_large_stack_ = true;
  try {
    RunOnLargeStack(activity);
  } catch (...) {
    on_large_stack_ = false;
    throw;
  }
  on_large_stack_ = false;
}

void Program::FirstUse() {
  if (trap_busy)
    throw Failure(FailureKind::kMissingFile, std::string(kEventFileName) + " was not found.");
  // The help pages can lead to adding, which nests help without bound.
  OnLargeStack([this] { FirstUseSteps(); });
}

void Program::FirstUseSteps() {
  trap_busy = true;
  HelpContext = HelpContext::kFirstUse;
  ShowHelp();
  if (HelpContext == HelpContext::kCreateFile) {
    TakeWriteLock();
    if (con.files().Read(kEventFileName)) {
      // Another run made the file while the question waited: this run adds
      // to it as an ordinary adding run does, so that nothing of it is lost.
      trap_busy = false;
      WorkContext = WorkContext::kAdding;
    } else {
      // A new file: add to an empty table.
      WorkContext = WorkContext::kNewFile;
    }
    // Then sort, clear and end.
    AddEvents();
    SortAndSave();
    ClearWholeScreen();
    EndProgram();
  }
  // The user read the full pages: the opening is tried again.
  trap_busy = false;
}

void Program::TakeWriteLock() {
  // Two runs that both rewrite the file would each save their own table and
  // lose the other's events: a second writing run stops before it reads.
  if (con.files().LockForWriting()) return;
  con.PrintText("The data file is being changed by another run of TOLVENAR.", true);
  throw ProgramEnd{1};
}

void Program::LoadEvents() {
  tolvenar::LoadEvents(con.files(), table, [this] { FirstUse(); });
}

void Program::WriteEvents(IndexRange first, IndexRange second) {
  tolvenar::WriteEvents(con.files(), table, first, second);
}

void Program::SortAndSave() {
  con.PrintText(kSortingLine, true);
  if (trap_busy) {
    // At first use the file is made by the first event saved: without one
    // there is nothing to sort, and the run ends as a run that adds nothing.
    tolvenar::LoadEvents(con.files(), table, [this] { EndProgram(); });
  } else {
    LoadEvents();
  }
  SortEvents(table);
  WriteEvents({1, table.count});
}

int RunReminder(Console& con) {
  Program program(con);
  try {
    program.StartUp();
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const Failure& failure) {
    if (!program.trap_busy) {
      try {
        program.GeneralError(failure.what());
        return 1;
      } catch (const Failure& again) {
        con.TellAfterEnd(failure.what());
        con.TellAfterEnd(std::string("while reporting it: ") + again.what());
        return 1;
      }
    }
    // A failure while the missing data file was being handled ends the program
    // with a report of that failure.
    try {
      con.PrintText("", true);
      con.PrintText("The program has to stop: " + std::string(failure.what()), true);
    } catch (const Failure&) {
      con.TellAfterEnd(failure.what());
    }
    return 1;
  }
  return 0;
}

}  // namespace tolvenar
