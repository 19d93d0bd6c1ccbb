// The event editor: browsing the file one event at a time with the arrow keys,
// then changing the chosen event with the entry form or deleting it. Every
// confirmed change or deletion rewrites the file at once.

#include <string>

#include "common/time/calendar.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

constexpr std::string_view kEnterKey = "\r";

/// Shows the record at the current index on rows 6 to 8.
void ShowBrowsed(Program& p) {
  p.ClearMode = ClearMode::kShownEvent;
  p.ClearRegion();
  p.ShowCurrentEvent();
}

/// The browsing screen: shows the event at the current index at once, moves
/// with Up and Down (lines with U and D where there are no cursor keys), and
/// returns when Enter chooses the event on the screen.
///
/// The current index stays one step past the shown event in the direction of
/// the last move; a change of direction first steps back by two, and Enter
/// steps back by one, so that it names the shown event again. At either end
/// the shown event repeats.
void Browse(Program& p) {
  EventTable& table = p.table;
  p.ClearMode = ClearMode::kWholeScreen;
  p.ClearRegion();
  // A terminal that hands over typed lines has no cursor keys: a line with U
  // or D stands for them there.
  const bool lines_for_keys = !p.con.cursor_keys();
  p.con.PrintText(lines_for_keys
                      ? "Type U (up) or D (down) and press ENTER to scroll through the data file."
                      : "Press UP or DOWN arrow keys to scroll through the data file.",
                  true);
  p.con.PrintText("When you find the item you want to edit, press ENTER.", true);
  p.MoveDirection = MoveDirection::kNotMoved;

  Key key = ExtendedKey(scan::kDown);  // the event at the current index is shown at once
  for (;;) {
    if (key == ExtendedKey(scan::kDown)) {
      if (p.MoveDirection == MoveDirection::kUp) table.current += 2;
      if (table.current == table.count + 1) table.current = table.count;
      ShowBrowsed(p);
      ++table.current;
      p.MoveDirection = MoveDirection::kDown;
    } else if (key == ExtendedKey(scan::kUp)) {
      if (p.MoveDirection == MoveDirection::kDown) table.current -= 2;
      if (table.current == 0) table.current = 1;
      ShowBrowsed(p);
      --table.current;
      p.MoveDirection = MoveDirection::kUp;
    } else if (key == kEnterKey) {
      if (p.MoveDirection == MoveDirection::kDown) --table.current;
      if (p.MoveDirection == MoveDirection::kUp) ++table.current;
      return;
    }
    key = p.con.WaitKey();  // every other key is ignored
    if (lines_for_keys && (key == "u" || key == "U")) key = ExtendedKey(scan::kUp);
    if (lines_for_keys && (key == "d" || key == "D")) key = ExtendedKey(scan::kDown);
  }
}

}  // namespace

Next Program::EditEvents() {
  enum class Step { kRead, kBrowse, kChoice, kDelete, kDeleteQuestion, kEdit, kConfirm, kAnother };
  Step step = Step::kRead;
  if (HelpContext == HelpContext::kResumeAtBrowsing) {
    // Back from the choice question's help: the table and the current index
    // are as they were.
    step = Step::kBrowse;
  } else if (WorkContext == WorkContext::kEditorResumed) {
    // Back from help inside the form: the form resumes at the prompt the
    // resume code names.
    step = Step::kEdit;
  } else {
    ClearWholeScreen();
  }

  for (;;) {
    switch (step) {
      case Step::kRead:
        con.PrintText("You have asked to edit the data file. Please wait while it is read.", true);
        LoadEvents();
        for (int i = 1; i <= table.count; ++i) {
          table[i].date_text = DayNumberToDate(table[i].day_number);
        }
        if (table.count == 0) {
          // Nothing to browse: say so where the user can read it, then end as
          // after an ordinary edit.
          con.PrintText("The data file holds no events to edit.", true);
          WaitForKey();
          return std::nullopt;
        }
        table.current = 1;
        step = Step::kBrowse;
        break;

      case Step::kBrowse:
        Browse(*this);
        step = Step::kChoice;
        break;

      case Step::kChoice: {
        ClearMode = ClearMode::kQuestionRow;
        ClearRegion();
        const std::string answer =
            con.AskQuestion("Do you want to <E>dit, <D>elete this event, or <Q>uit");
        if (IsLetterAnswer(answer, 'E')) {
          step = Step::kEdit;
        } else if (IsLetterAnswer(answer, 'D')) {
          step = Step::kDelete;
        } else if (IsLetterAnswer(answer, 'Q')) {
          return std::nullopt;
        } else if (IsHelpAnswer(answer)) {
          HelpContext = HelpContext::kEditorChoice;
          if (Next next = ShowHelp()) return next;
          // ShowHelp hands the run to the editor resumed at its browsing
          // screen; should it come back, browsing or the delete question follows.
          step = HelpContext == HelpContext::kResumeAtBrowsing ? Step::kBrowse : Step::kDelete;
        }
        break;  // anything else: the question again
      }

      case Step::kDelete:
        ClearMode = ClearMode::kQuestionRow;
        ClearRegion();
        step = Step::kDeleteQuestion;
        break;

      case Step::kDeleteQuestion: {
        if (WorkContext == WorkContext::kEditorConfirmHelp) {
          // Back from help: the event and its question on a cleared screen.
          ClearWholeScreen();
          ShowCurrentEvent();
          con.PrintText("", true);
          WorkContext = WorkContext::kEditing;
        }
        const Reply reply =
            JudgeAnswer(con.AskQuestion("Are you sure you want to delete this event"),
                        AnswerRule{.empty_is_yes = false});
        if (reply == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kEditorConfirmHelp)) return next;
          break;
        }
        // Every record but the chosen one, in table order; the table stays as it is.
        if (reply == Reply::kYes)
          WriteEvents({1, table.current - 1}, {table.current + 1, table.count});
        SortPending = false;
        step = Step::kAnother;
        break;
      }

      case Step::kEdit: {
        ClearWholeScreen();
        con.PrintText("This is the event you have asked to edit:", true);
        ShowCurrentEvent();
        if (Next next = EnterEvent()) return next;
        step = Step::kConfirm;
        break;
      }

      case Step::kConfirm: {
        if (WorkContext == WorkContext::kEditorConfirmHelp) WorkContext = WorkContext::kEditing;
        const Reply reply = AskToRecordCurrent();
        if (reply == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kEditorConfirmHelp)) return next;
        } else if (reply == Reply::kYes) {
          // The whole table, the changed record in its place.
          WriteEvents({1, table.current - 1}, {table.current, table.count});
          SortPending = true;
          step = Step::kAnother;
        } else {
          step = Step::kEdit;  // the form again, showing the changed values
        }
        break;
      }

      case Step::kAnother: {
        ClearMode = ClearMode::kQuestionRow;
        ClearRegion();
        const Reply reply =
            JudgeAnswer(con.AskQuestion("Do you want to work on another event (default is <y>es)"));
        if (reply == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kEditing))
            return next;
          break;
        }
        if (reply != Reply::kYes) return std::nullopt;
        if (SortPending) {
          // A changed event goes to its place in date order before browsing again.
          ClearMode = ClearMode::kBelowInstructions;
          SortAndSave();
          ClearRegion();
        }
        step = Step::kRead;
        break;
      }
    }
  }
}

}  // namespace tolvenar
