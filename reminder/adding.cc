// Adding events: the form for a new record at the end of the table, the
// confirmation, the rewrite of the file, and the offer of another event.

#include <string>

#include "reminder/program.h"

namespace tolvenar {

Next Program::AddEvents() {
  if (work_code_ != WorkContext::kAddingResumed && work_code_ != WorkContext::kNewFile) {
    work_code_ = WorkContext::kAdding;
    LoadEvents();
  }

  for (;;) {  // the next event
    if (work_code_ == WorkContext::kNewFile) work_code_ = WorkContext::kAdding;
    ClearWholeScreen();
    if (table_.count >= kMaxEvents) {
      const std::string limit =
          std::to_string(kMaxEvents) + " events, as many as TOLVENAR can keep.";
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

    // The confirmation, asked again after help.
    bool start_over = false;
    while (!start_over) {
      const Reply confirm = AskToRecordCurrent();
      if (confirm == Reply::kHelp) {
        if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kAddingResumed))
          return next;
        continue;
      }

      if (confirm == Reply::kYes) {
        WriteEvents(RecordsUpTo(table_.current));
        table_.count = table_.current;
        added_in_run_ = true;
        for (;;) {
          con_.PrintText("", true);
          const Reply another =
              JudgeAnswer(con_.AskQuestion("Do you want to enter another event (default is <y>es)"),
                          AnswerRule{.empty_is_yes = true, .short_help = false});
          if (another == Reply::kHelp) {
            if (Next next =
                    AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kAddingResumed))
              return next;
            continue;
          }
          if (another == Reply::kYes) break;
          return std::nullopt;
        }
        start_over = true;
        continue;
      }

      for (;;) {
        con_.PrintText("", true);
        const Reply quit = JudgeAnswer(con_.AskQuestion("Do you want to Quit (default is <y>es)"));
        if (quit == Reply::kHelp) {
          if (Next next = AskHelpFromQuestion(WorkContext::kYesNoHelp, WorkContext::kAddingResumed))
            return next;
          continue;
        }
        if (quit == Reply::kYes) EndProgram();
        break;
      }
      start_over = true;  // the form again for the same new record
    }
  }
}

}  // namespace tolvenar
