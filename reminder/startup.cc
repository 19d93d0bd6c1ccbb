// Start-up and dispatch, the error trap, and the event-file operations as the
// reminder program uses them.

#include <cstdlib>
#include <string>

#include "common/base/ascii.h"
#include "common/base/failure.h"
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
  const std::string today = con_.TodayText();
  const DecimalValue year = ReadNumber(today.size() >= 2 ? today.substr(today.size() - 2) : today);
  leap_year_ = year.IsWhole() && year.Floor() % 4 == 0;

  const Options options = ReadOptions(con_.CommandTail());
  beep_ = options.beep ? BeepFlag::kAsked : BeepFlag::kOff;
  RunActivities(options.help    ? Activity::kHelpMenu
                : options.add   ? Activity::kAdding
                : options.edit  ? Activity::kEditing
                : options.print ? Activity::kListing
                                : Activity::kReport);
}

void Program::RunActivities(Activity first) {
  // Help hands the run over by returning the activity to resume, never by
  // calling it: any number of help requests leave the stack as deep as one.
  for (Next next = first; next;) next = Run(*next);
}

Next Program::Run(Activity activity) {
  switch (activity) {
    case Activity::kHelpMenu:
      return HelpMenu();
    case Activity::kAdding:
      return Adding();
    case Activity::kEditing:
      return Editing();
    case Activity::kListing:
      return Listing();
    case Activity::kReport:
      return Reporting();
    case Activity::kAddingAgain:
      return AddingAgain();
    case Activity::kEditingResumed:
      return EditingResumed();
  }
  throw Failure(FailureKind::kInternal, "Internal error: no such activity.");
}

Next Program::HelpMenu() {
  help_code_ = HelpContext::kFullPages;
  if (Next next = ShowHelp()) return next;
  ClearWholeScreen();
  con_.PrintText("Do you want to <A>dd data, <C>heck for messages, <E>dit the data file,", true);
  const std::string answer =
      con_.AskPlain("<P>rint the datafile, or review the <H>elp messages. Any other key quits. ");
  if (IsLetterAnswer(answer, 'P')) return Activity::kListing;
  if (IsLetterAnswer(answer, 'A')) return Activity::kAdding;
  if (IsLetterAnswer(answer, 'C')) return Activity::kReport;
  if (IsLetterAnswer(answer, 'E')) return Activity::kEditing;
  if (IsLetterAnswer(answer, 'H')) return Activity::kHelpMenu;
  EndProgram();
}

Next Program::Adding() {
  TakeWriteLock();
  return AddingAgain();
}

Next Program::Editing() {
  TakeWriteLock();
  work_code_ = WorkContext::kEditing;
  return EditingResumed();
}

Next Program::Listing() {
  if (Next next = PrintListing()) return next;
  EndProgram();
}

Next Program::Reporting() {
  Report();
  return std::nullopt;
}

Next Program::AddingAgain() {
  if (Next next = AddEvents()) return next;
  FinishChanges();
}

Next Program::EditingResumed() {
  if (Next next = EditEvents()) return next;
  FinishChanges();
}

void Program::FinishChanges() {
  SortAndSave();
  ClearWholeScreen();
  EndProgram();
}

void Program::Report() {
  DayNumber today_number = 0;
  DateToDayNumber(con_.TodayText(), today_number);
  con_.PrintText("", true);
  con_.PrintText("", true);
  ReportDueEvents(today_number);
  // The report stays on the screen; the run simply returns.
}

void Program::GeneralError(const std::string& cause) {
  con_.PrintText("", true);
  con_.PrintText("Unknown error! Check the integrity of your datafile!", true);
  con_.PrintText("Either there is a problem with the file TOLVENAR.DAT,", true);
  con_.PrintText("or I really don't understand what you just tried to do!", true);
  if (!cause.empty()) con_.PrintText(cause, true);
  con_.PlayTune("o5 l16 fdfdfdfd P2");
}

void Program::FirstUse() {
  if (trap_busy_)
    throw Failure(FailureKind::kMissingFile, std::string(kEventFileName) + " was not found.");
  FirstUseSteps();
}

void Program::FirstUseSteps() {
  trap_busy_ = true;
  help_code_ = HelpContext::kFirstUse;
  if (Next next = ShowHelp()) {
    // The activity that help hands over to takes the run to its end.
    RunActivities(*next);
    EndProgram();
  }
  if (help_code_ == HelpContext::kCreateFile) {
    TakeWriteLock();
    if (con_.files().Read(kEventFileName)) {
      // Another run made the file while the question waited: this run adds
      // to it as an ordinary adding run does, so that nothing of it is lost.
      trap_busy_ = false;
      work_code_ = WorkContext::kAdding;
    } else {
      // A new file: add to an empty table.
      work_code_ = WorkContext::kNewFile;
    }
    // The interrupted activity is not taken up again: the run adds, then
    // sorts, clears and ends, however often help resumes the adding.
    RunActivities(Activity::kAddingAgain);
    EndProgram();
  }
  // The user read the full pages: the opening is tried again.
  trap_busy_ = false;
}

void Program::TakeWriteLock() {
  // Two runs that both rewrite the file would each save their own table and
  // lose the other's events: a second writing run stops before it reads.
  if (con_.files().LockForWriting()) return;
  con_.PrintText("The data file is being changed by another run of TOLVENAR.", true);
  throw ProgramEnd{1};
}

void Program::LoadEvents() {
  tolvenar::LoadEvents(con_.files(), table_, [this] { FirstUse(); });
}

void Program::WriteEvents(IndexRange first, IndexRange second) {
  tolvenar::WriteEvents(con_.files(), table_, first, second);
}

void Program::SortAndSave() {
  con_.PrintText(kSortingLine, true);
  if (trap_busy_) {
    // At first use the file is made by the first event saved: without one
    // there is nothing to sort, and the run ends as a run that adds nothing.
    tolvenar::LoadEvents(con_.files(), table_, [this] { EndProgram(); });
  } else {
    LoadEvents();
  }
  SortEvents(table_);
  WriteEvents(RecordsUpTo(table_.count));
}

int RunReminder(Console& con) {
  Program program(con);
  try {
    program.StartUp();
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const Failure& failure) {
    if (!program.trap_busy()) {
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
