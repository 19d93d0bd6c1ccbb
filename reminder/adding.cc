// Adding events: the form for a new record at the end of the table, the
// confirmation, the rewrite of the file, and the offer of another event.

#include <string>
#include <variant>

#include "common/base/failure.h"
#include "reminder/program.h"

namespace tolvenar {

// The steps of adding, each a function that says which step follows, or
// leaves adding with what follows it.
enum class AddStep { kNextEvent, kConfirm, kAnother, kQuit };

Next Program::AddEvents() {
  if (work_code_ != WorkContext::kAddingResumed && work_code_ != WorkContext::kNewFile) {
    work_code_ = WorkContext::kAdding;
    LoadEvents();
  }
  AddGo go = AddStep::kNextEvent;
  while (const AddStep* step = std::get_if<AddStep>(&go)) go = RunAddStep(*step);
  return std::get<Next>(go);
}

Program::AddGo Program::RunAddStep(AddStep step) {
  switch (step) {
    case AddStep::kNextEvent:
      return EnterNewEvent();
    case AddStep::kConfirm:
      return ConfirmNewEvent();
    case AddStep::kAnother:
      return AskForAnotherNewEvent();
    case AddStep::kQuit:
      return AskToQuitAdding();
  }
  throw Failure(FailureKind::kInternal, "Internal error: no such step of adding.");
}

Program::AddGo Program::EnterNewEvent() {
  if (work_code_ == WorkContext::kNewFile) work_code_ = WorkContext::kAdding;
  ClearWholeScreen();
  if (table_.count >= kMaxEvents) {
    const std::string limit = std::to_string(kMaxEvents) + " events, as many as TOLVENAR can keep.";
    if (!added_in_run_) {
      con_.PrintText("The data file already holds " + limit, true);
      con_.PrintText("No event was added.", true);
      EndProgram();
    }
    // Filled up by this run: end as an adding run ends, so the new events
    // are sorted into place.
    con_.PrintText("The data file is now full: it holds " + limit, true);
    WaitForKey();
    return std::nullopt;
  }
  table_.current = static_cast<int16_t>(table_.count + 1);
  if (Next next = EnterEvent()) return next;
  return AddStep::kConfirm;
}

Program::AddGo Program::ConfirmNewEvent() {
  const Reply confirm = AskToRecordCurrent();
  if (confirm == Reply::kHelp) {
    if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kAddingResumed))
      return next;
    return AddStep::kConfirm;
  }
  if (confirm != Reply::kYes) return AddStep::kQuit;
  WriteEvents(RecordsUpTo(table_.current));
  table_.count = table_.current;
  added_in_run_ = true;
  return AddStep::kAnother;
}

Program::AddGo Program::AskForAnotherNewEvent() {
  con_.PrintText("", true);
  const Reply another =
      JudgeAnswer(con_.AskQuestion("Do you want to enter another event (default is <y>es)"),
                  AnswerRule{.empty_is_yes = true, .short_help = false});
  if (another == Reply::kHelp) {
    if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kAddingResumed))
      return next;
    return AddStep::kAnother;
  }
  if (another == Reply::kYes) return AddStep::kNextEvent;
  return std::nullopt;
}

Program::AddGo Program::AskToQuitAdding() {
  con_.PrintText("", true);
  const Reply quit = JudgeAnswer(con_.AskQuestion("Do you want to Quit (default is <y>es)"));
  if (quit == Reply::kHelp) {
    if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kAddingResumed))
      return next;
    return AddStep::kQuit;
  }
  if (quit == Reply::kYes) EndProgram();
  return AddStep::kNextEvent;  // the form again for the same new record
}

}  // namespace tolvenar
