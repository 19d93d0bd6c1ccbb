// The event editor: browsing the file one event at a time with the arrow keys,
// then changing the chosen event with the entry form or deleting it. Every
// confirmed change or deletion rewrites the file at once.

#include <string>
#include <variant>

#include "common/base/failure.h"
#include "common/time/calendar.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

constexpr std::string_view kEnterKey = "\r";

}  // namespace

void Program::ShowBrowsed() {
  ClearRegion(ClearMode::kShownEvent);
  ShowCurrentEvent();
}

// The browsing screen moves with Up and Down (lines with U and D where there
// are no cursor keys).
//
// The current index stays one step past the shown event in the direction of
// the last move; a change of direction first steps back by two, and Enter
// steps back by one, so that it names the shown event again. At either end
// the shown event repeats.
void Program::Browse() {
  ClearRegion(ClearMode::kWholeScreen);
  // A terminal that hands over typed lines has no cursor keys: a line with U
  // or D stands for them there.
  const bool lines_for_keys = !con_.cursor_keys();
  con_.PrintText(lines_for_keys
                     ? "Type U (up) or D (down) and press ENTER to scroll through the data file."
                     : "Press UP or DOWN arrow keys to scroll through the data file.",
                 true);
  con_.PrintText("When you find the item you want to edit, press ENTER.", true);
  last_move_ = MoveDirection::kNotMoved;

  Key key = ExtendedKey(scan::kDown);  // the event at the current index is shown at once
  for (;;) {
    if (key == ExtendedKey(scan::kDown)) {
      if (last_move_ == MoveDirection::kUp) table_.current += 2;
      if (table_.current == table_.count + 1) table_.current = table_.count;
      ShowBrowsed();
      ++table_.current;
      last_move_ = MoveDirection::kDown;
    } else if (key == ExtendedKey(scan::kUp)) {
      if (last_move_ == MoveDirection::kDown) table_.current -= 2;
      if (table_.current == 0) table_.current = 1;
      ShowBrowsed();
      --table_.current;
      last_move_ = MoveDirection::kUp;
    } else if (key == kEnterKey) {
      if (last_move_ == MoveDirection::kDown) --table_.current;
      if (last_move_ == MoveDirection::kUp) ++table_.current;
      return;
    }
    key = con_.WaitKey();  // every other key is ignored
    if (lines_for_keys && (key == "u" || key == "U")) key = ExtendedKey(scan::kUp);
    if (lines_for_keys && (key == "d" || key == "D")) key = ExtendedKey(scan::kDown);
  }
}

// The editor's steps, each a function that says which step follows, or leaves
// the editor with what follows it.
enum class EditStep {
  kRead,
  kBrowse,
  kChoice,
  kDelete,
  kDeleteQuestion,
  kEdit,
  kConfirm,
  kAnother
};

Next Program::EditEvents() {
  EditGo go = FirstEditStep();
  while (const EditStep* step = std::get_if<EditStep>(&go)) go = RunEditStep(*step);
  return std::get<Next>(go);
}

EditStep Program::FirstEditStep() {
  if (ResumePlace(help_code_) == ResumeAt::kBrowsing) {
    // Back from the choice question's help: the table and the current index
    // are as they were.
    return EditStep::kBrowse;
  }
  if (work_code_ == WorkContext::kEditorResumed) {
    // Back from help inside the form: the form resumes at the prompt the
    // resume code names.
    return EditStep::kEdit;
  }
  ClearWholeScreen();
  return EditStep::kRead;
}

Program::EditGo Program::RunEditStep(EditStep step) {
  switch (step) {
    case EditStep::kRead:
      return ReadForEditing();
    case EditStep::kBrowse:
      Browse();
      return EditStep::kChoice;
    case EditStep::kChoice:
      return AskEditChoice();
    case EditStep::kDelete:
      ClearRegion(ClearMode::kQuestionRow);
      return EditStep::kDeleteQuestion;
    case EditStep::kDeleteQuestion:
      return AskToDelete();
    case EditStep::kEdit:
      return EditCurrent();
    case EditStep::kConfirm:
      return ConfirmChange();
    case EditStep::kAnother:
      return AskForAnother();
  }
  throw Failure(FailureKind::kInternal, "Internal error: no such step of the editor.");
}

Program::EditGo Program::ReadForEditing() {
  con_.PrintText("You have asked to edit the data file. Please wait while it is read.", true);
  LoadEvents();
  for (int i = kFirstRecord; i <= table_.count; ++i) {
    table_[i].date_text = DayNumberToDate(table_[i].day_number);
  }
  if (table_.count == 0) {
    // Nothing to browse: say so where the user can read it, then end as
    // after an ordinary edit.
    con_.PrintText("The data file holds no events to edit.", true);
    WaitForKey();
    return std::nullopt;
  }
  table_.current = kFirstRecord;
  return EditStep::kBrowse;
}

Program::EditGo Program::AskEditChoice() {
  ClearRegion(ClearMode::kQuestionRow);
  const std::string answer =
      con_.AskQuestion("Do you want to <E>dit, <D>elete this event, or <Q>uit");
  if (IsLetterAnswer(answer, 'E')) return EditStep::kEdit;
  if (IsLetterAnswer(answer, 'D')) return EditStep::kDelete;
  if (IsLetterAnswer(answer, 'Q')) return std::nullopt;
  if (!IsHelpAnswer(answer)) return EditStep::kChoice;  // the question again
  help_code_ = HelpContext::kEditorChoice;
  if (Next next = ShowHelp()) return next;
  // ShowHelp hands the run to the editor resumed at its browsing screen;
  // should it come back, browsing or the delete question follows.
  return ResumePlace(help_code_) == ResumeAt::kBrowsing ? EditStep::kBrowse : EditStep::kDelete;
}

Program::EditGo Program::AskToDelete() {
  if (work_code_ == WorkContext::kEditorConfirmHelp) {
    // Back from help: the event and its question on a cleared screen.
    ClearWholeScreen();
    ShowCurrentEvent();
    con_.PrintText("", true);
    work_code_ = WorkContext::kEditing;
  }
  const Reply reply = JudgeAnswer(con_.AskQuestion("Are you sure you want to delete this event"),
                                  AnswerRule{.empty_is_yes = false});
  if (reply == Reply::kHelp) {
    if (Next next = AskHelpFromQuestion(WorkContext::kEditorConfirmHelp)) return next;
    return EditStep::kDeleteQuestion;
  }
  // Every record but the chosen one, in table order; the table stays as it is.
  if (reply == Reply::kYes)
    WriteEvents(RecordsUpTo(table_.current - 1), {table_.current + 1, table_.count});
  sort_pending_ = false;
  return EditStep::kAnother;
}

Program::EditGo Program::EditCurrent() {
  ClearWholeScreen();
  con_.PrintText("This is the event you have asked to edit:", true);
  ShowCurrentEvent();
  if (Next next = EnterEvent()) return next;
  return EditStep::kConfirm;
}

Program::EditGo Program::ConfirmChange() {
  if (work_code_ == WorkContext::kEditorConfirmHelp) work_code_ = WorkContext::kEditing;
  const Reply reply = AskToRecordCurrent();
  if (reply == Reply::kHelp) {
    if (Next next = AskHelpFromQuestion(WorkContext::kEditorConfirmHelp)) return next;
    return EditStep::kConfirm;
  }
  if (reply != Reply::kYes) return EditStep::kEdit;  // the form again, showing the changed values
  // The whole table, the changed record in its place.
  WriteEvents(RecordsUpTo(table_.current - 1), {table_.current, table_.count});
  sort_pending_ = true;
  return EditStep::kAnother;
}

Program::EditGo Program::AskForAnother() {
  ClearRegion(ClearMode::kQuestionRow);
  const Reply reply =
      JudgeAnswer(con_.AskQuestion("Do you want to work on another event (default is <y>es)"));
  if (reply == Reply::kHelp) {
    if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kEditing))
      return next;
    return EditStep::kAnother;
  }
  if (reply != Reply::kYes) return std::nullopt;
  if (sort_pending_) {
    // A changed event goes to its place in date order before browsing again.
    region_ = ClearMode::kBelowInstructions;
    SortAndSave();
    ClearRegion(region_);
  }
  return EditStep::kRead;
}

}  // namespace tolvenar
