// Adding events: the form for a new record at the end of the table, the
// confirmation, the rewrite of the file, and the offer of another event.

#include "reminder/program.h"

namespace tolvenar {

void Program::AddEvents() {
  if (WorkContext != work::kAddingResumed && WorkContext != work::kNewFile) {
    WorkContext = work::kAdding;
    LoadEvents();
  }

  for (;;) {  // the next event
    if (WorkContext == work::kNewFile) WorkContext = work::kAdding;
    Clear4();
    if (table.count >= kMaxEvents) {
      con.PrintText("The data file already holds 400 events, as many as TOLVENAR can keep.", true);
      con.PrintText("No event was added.", true);
      EndProgram();
    }
    table.current = static_cast<int16_t>(table.count + 1);
    EnterEvent();

    // The confirmation, asked again after help.
    bool start_over = false;
    while (!start_over) {
      Clear4();
      const EventRecord& record = table[table.current];
      ShowEvent(record.date_text, record.event_text, record.person_text);
      const Reply confirm =
          JudgeAnswer(con.AskQuestion("Is this the information you want recorded (default is <y>es)"));
      if (confirm == Reply::kHelp) {
        AskHelpFromQuestion();
        continue;
      }

      if (confirm == Reply::kYes) {
        WriteEvents({1, table.current});
        table.count = table.current;
        for (;;) {
          con.PrintText("", true);
          const Reply another = JudgeAnswer(
              con.AskQuestion("Do you want to enter another event (default is <y>es)"),
              AnswerRule{.empty_is_yes = true, .short_help = false});
          if (another == Reply::kHelp) {
            AskHelpFromQuestion();
            continue;
          }
          if (another == Reply::kYes) break;
          return;
        }
        start_over = true;
        continue;
      }

      for (;;) {
        con.PrintText("", true);
        const Reply quit = JudgeAnswer(con.AskQuestion("Do you want to Quit (default is <y>es)"));
        if (quit == Reply::kHelp) {
          AskHelpFromQuestion();
          continue;
        }
        if (quit == Reply::kYes) EndProgram();
        break;
      }
      start_over = true;  // the form again for the same new record
    }
  }
}

void Program::AskHelpFromQuestion() {
  HelpContext = help::kYesNoQuestion;
  WorkContext = work::kYesNoHelp;
  ShowHelp();
  WorkContext = work::kAddingResumed;
}

}  // namespace tolvenar
