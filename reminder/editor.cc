// The event editor: browsing the file one event at a time with the arrow keys,
// then changing the chosen event with the entry form or deleting it. Every
// confirmed change or deletion rewrites the file at once.

#include <string>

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

Next Program::EditEvents() {
  enum class Step { kRead, kBrowse, kChoice, kDelete, kDeleteQuestion, kEdit, kConfirm, kAnother };
  Step step = Step::kRead;
  if (ResumePlace(help_code_) == ResumeAt::kBrowsing) {
    // Back from the choice question's help: the table and the current index
    // are as they were.
    step = Step::kBrowse;
  } else if (work_code_ == WorkContext::kEditorResumed) {
    // Back from help inside the form: the form resumes at the prompt the
    // resume code names.
    step = Step::kEdit;
  } else {
    ClearWholeScreen();
  }

  for (;;) {
    switch (step) {
      case Step::kRead:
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
        step = Step::kBrowse;
        break;

      case Step::kBrowse:
        Browse();
        step = Step::kChoice;
        break;

      case Step::kChoice: {
        ClearRegion(ClearMode::kQuestionRow);
        const std::string answer =
            con_.AskQuestion("Do you want to <E>dit, <D>elete this event, or <Q>uit");
        if (IsLetterAnswer(answer, 'E')) {
          step = Step::kEdit;
        } else if (IsLetterAnswer(answer, 'D')) {
          step = Step::kDelete;
        } else if (IsLetterAnswer(answer, 'Q')) {
          return std::nullopt;
        } else if (IsHelpAnswer(answer)) {
          help_code_ = HelpContext::kEditorChoice;
          if (Next next = ShowHelp()) return next;
          // ShowHelp hands the run to the editor resumed at its browsing
          // screen; should it come back, browsing or the delete question follows.
          step = ResumePlace(help_code_) == ResumeAt::kBrowsing ? Step::kBrowse : Step::kDelete;
        }
        break;  // anything else: the question again
      }

      case Step::kDelete:
        ClearRegion(ClearMode::kQuestionRow);
        step = Step::kDeleteQuestion;
        break;

      case Step::kDeleteQuestion: {
        if (work_code_ == WorkContext::kEditorConfirmHelp) {
          // Back from help: the event and its question on a cleared screen.
          ClearWholeScreen();
          ShowCurrentEvent();
          con_.PrintText("", true);
          work_code_ = WorkContext::kEditing;
        }
        const Reply reply =
            JudgeAnswer(con_.AskQuestion("Are you sure you want to delete this event"),
                        AnswerRule{.empty_is_yes = false});
        if (reply == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kEditorConfirmHelp)) return next;
          break;
        }
        // Every record but the chosen one, in table order; the table stays as it is.
        if (reply == Reply::kYes)
          WriteEvents(RecordsUpTo(table_.current - 1), {table_.current + 1, table_.count});
        sort_pending_ = false;
        step = Step::kAnother;
        break;
      }

      case Step::kEdit: {
        ClearWholeScreen();
        con_.PrintText("This is the event you have asked to edit:", true);
        ShowCurrentEvent();
        if (Next next = EnterEvent()) return next;
        step = Step::kConfirm;
        break;
      }

      case Step::kConfirm: {
        if (work_code_ == WorkContext::kEditorConfirmHelp) work_code_ = WorkContext::kEditing;
        const Reply reply = AskToRecordCurrent();
        if (reply == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kEditorConfirmHelp)) return next;
        } else if (reply == Reply::kYes) {
          // The whole table, the changed record in its place.
          WriteEvents(RecordsUpTo(table_.current - 1), {table_.current, table_.count});
          sort_pending_ = true;
          step = Step::kAnother;
        } else {
          step = Step::kEdit;  // the form again, showing the changed values
        }
        break;
      }

      case Step::kAnother: {
        ClearRegion(ClearMode::kQuestionRow);
        const Reply reply = JudgeAnswer(
            con_.AskQuestion("Do you want to work on another event (default is <y>es)"));
        if (reply == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kEditing))
            return next;
          break;
        }
        if (reply != Reply::kYes) return std::nullopt;
        if (sort_pending_) {
          // A changed event goes to its place in date order before browsing again.
          region_ = ClearMode::kBelowInstructions;
          SortAndSave();
          ClearRegion(region_);
        }
        step = Step::kRead;
        break;
      }
    }
  }
}

}  // namespace tolvenar
