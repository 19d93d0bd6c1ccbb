// Showing help: the full pages, the help of each prompt, the data-file
// question, and the routing that names the activity to resume after help.
// The text itself is in help_pages.h.

#include <span>
#include <string>
#include <variant>

#include "common/base/failure.h"
#include "reminder/help_pages.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

using Lines = std::span<const std::string_view>;

void PrintLines(Console& con, Lines lines) {
  for (std::string_view line : lines) con.PrintText(line, true);
}

/// The no-help text: its first line, and the prompt asked below it.
constexpr std::string_view kNoHelpLine =
    "Sorry, no help available for this prompt. Do you want to view the full <h>elp";
constexpr std::string_view kNoHelpPrompt = "screens, or <c>ontinue with the program? ";
/// Blanking the prompt row covers the prompt, the one-letter answer and the cell after it.
constexpr size_t kNoHelpPromptBlanks = kNoHelpPrompt.size() + 2;

/// The two answers of a help's closing question.
enum class HelpChoice { kFullPages, kContinue };

/// Asks prompt until the answer is <h> (the full pages) or <c> (continue);
/// any other answer is asked again from the first column of the row the
/// cursor is on after it. The cursor is left where the answer left it.
HelpChoice AskFullPagesOrContinue(Console& con, std::string_view prompt) {
  for (;;) {
    const std::string answer = con.AskPlain(prompt);
    const int row = con.CursorRow();
    if (IsLetterAnswer(answer, 'H')) return HelpChoice::kFullPages;
    if (IsLetterAnswer(answer, 'C')) return HelpChoice::kContinue;
    con.Locate(row, 1);
  }
}

}  // namespace

// Where ShowHelp goes next; the steps jump between each other, so they run as
// a small state machine inside one call, each a function that says which step
// follows, or leaves help with what follows it.
enum class HelpStep {
  kPagesFromWelcome,
  kPagesFromOptions,
  kAfterPages,
  kDataFileQuestion,
  kContext,
  kRoute
};

Next Program::ShowHelp() {
  HelpGo go = IsPromptCode(help_code_)                ? HelpStep::kContext
              : help_code_ == HelpContext::kFullPages ? HelpStep::kPagesFromOptions
                                                      : HelpStep::kPagesFromWelcome;
  while (const HelpStep* step = std::get_if<HelpStep>(&go)) go = RunHelpStep(*step);
  return std::get<Next>(go);
}

Program::HelpGo Program::RunHelpStep(HelpStep step) {
  switch (step) {
    case HelpStep::kPagesFromWelcome:
      ShowHelpPages(1);
      return HelpStep::kAfterPages;
    case HelpStep::kPagesFromOptions:
      ShowHelpPages(2);
      return HelpStep::kAfterPages;
    case HelpStep::kAfterPages:
      return AfterHelpPages();
    case HelpStep::kDataFileQuestion:
      return AskDataFileQuestion();
    case HelpStep::kContext:
      return ContextHelp();
    case HelpStep::kRoute:
      return RouteAfterHelp();
  }
  throw Failure(FailureKind::kInternal, "Internal error: no such step of help.");
}

Program::HelpGo Program::AfterHelpPages() {
  if (help_code_ == HelpContext::kPagesFromDescription) {
    help_code_ = HelpContext::kDescriptionPrompt;
    return HelpStep::kContext;
  }
  if (IsResumeCode(help_code_)) return HelpStep::kRoute;
  if (help_code_ == HelpContext::kFirstUse) return HelpStep::kDataFileQuestion;
  return std::nullopt;
}

Program::HelpGo Program::AskDataFileQuestion() {
  ClearWholeScreen();
  con_.PrintText("The data file was not found. Do you want to <c>reate a new file, or <r>eview",
                 true);
  const std::string typed =
      con_.AskPlain("the help screens? (Default is <c> - any other key ends the program) ");
  const std::string answer = typed.empty() ? std::string(1, 'c') : typed;
  if (IsHelpAnswer(answer)) {
    help_code_ = HelpContext::kDataFileQuestion;
    return HelpStep::kContext;
  }
  if (IsLetterAnswer(answer, 'C')) {
    help_code_ = HelpContext::kCreateFile;
    return std::nullopt;
  }
  if (IsLetterAnswer(answer, 'R')) return HelpStep::kPagesFromWelcome;
  EndProgram();
}

Program::HelpGo Program::RouteAfterHelp() {
  if (help_code_ == HelpContext::kDataFileQuestion) return HelpStep::kDataFileQuestion;
  if (help_code_ == HelpContext::kPrintQuestion) return std::nullopt;
  return Route();
}

HelpStep Program::ContextHelp() {
  switch (help_code_) {
    case HelpContext::kDatePrompt:
      PrintLines(con_, kDateHelp);
      return HelpQuestion(ResumeAt::kDate);
    case HelpContext::kTypePrompt:
      PrintLines(con_, kTypeHelp);
      return HelpQuestion(ResumeAt::kType);
    case HelpContext::kDescriptionPrompt:
      return DescriptionHelp();
    case HelpContext::kPersonPrompt:
      PrintLines(con_, kPersonHelp);
      return HelpQuestion(ResumeAt::kPerson);
    case HelpContext::kEditorChoice:
      PrintLines(con_, kEditorHelp);
      return HelpQuestion(ResumeAt::kBrowsing);
    default:
      return NoHelpText();
  }
}

HelpStep Program::DescriptionHelp() {
  PrintLines(con_, kDescriptionHelp);
  con_.PrintText("at this time. To input your choice of phrases, enter <c>. To use a preset, ",
                 true);
  for (;;) {
    const std::string answer = con_.AskPlain("enter <p>. To view full help screens, enter <h>. ");
    const int row = con_.CursorRow();
    if (IsLetterAnswer(answer, 'C')) {
      help_code_ = ResumeCode(ResumeAt::kDescription);
      return HelpStep::kRoute;
    }
    if (IsLetterAnswer(answer, 'P')) {
      help_code_ = ResumeCode(ResumeAt::kType);
      return HelpStep::kRoute;
    }
    if (IsLetterAnswer(answer, 'H')) {
      help_code_ = HelpContext::kPagesFromDescription;
      return HelpStep::kPagesFromOptions;
    }
    con_.Locate(row, 1);
  }
}

HelpStep Program::HelpQuestion(ResumeAt resume_at) {
  const HelpChoice choice = AskFullPagesOrContinue(
      con_, "Do you want to view the full <h>elp screens or <c>ontinue the program? ");
  help_code_ = ResumeCode(resume_at);
  return choice == HelpChoice::kFullPages ? HelpStep::kPagesFromOptions : HelpStep::kRoute;
}

HelpStep Program::NoHelpText() {
  con_.PrintText(kNoHelpLine, true);
  if (AskFullPagesOrContinue(con_, kNoHelpPrompt) == HelpChoice::kFullPages) {
    return HelpStep::kPagesFromOptions;
  }
  // The line and its prompt are blanked: the routing goes on below them.
  con_.Locate(con_.CursorRow() - 1, 1);
  con_.PrintText(std::string(kNoHelpLine.size(), ' '), true);
  con_.PrintText(std::string(kNoHelpPromptBlanks, ' '), true);
  return HelpStep::kRoute;
}

Next Program::AskHelpFromQuestion(WorkContext during, std::optional<WorkContext> after) {
  help_code_ = HelpContext::kYesNoQuestion;
  work_code_ = during;
  if (Next next = ShowHelp()) return next;
  if (after) work_code_ = *after;
  return std::nullopt;
}

std::string HelpText() {
  std::string text;
  bool first = true;
  for (Lines page :
       {Lines(kOptionsPage), Lines(kDataEntryPage), Lines(kClosingPage), Lines(kContactPage)}) {
    if (!first) text += '\n';
    first = false;
    for (std::string_view line : page) {
      // A blank that ends a line of the screen has no use on a line of text.
      text += line.substr(0, line.find_last_not_of(' ') + 1);
      text += '\n';
    }
  }
  return text;
}

void Program::ShowHelpPages(int first_page) {
  if (first_page == 1) {
    ClearWholeScreen();
    PrintLines(con_, kWelcomePage);
    WaitForKey();
  }
  ClearWholeScreen();
  PrintLines(con_, kOptionsPage);
  WaitForKey();
  PrintLines(con_, kDataEntryPage);
  WaitForKey();
  PrintLines(con_, kClosingPage);
  WaitForKey();
  PrintLines(con_, kContactPage);
  if (IsPromptCode(help_code_)) PrintLines(con_, kReturnLines);
  WaitForKey();
}

namespace {

/// Where help asked at a prompt goes back to: the activity that WorkContext
/// names is handed the run, as its resumed self; the activity then begins
/// where HelpContext (the resume code) says.
struct HelpRoute {
  bool (*interrupted)(WorkContext);  ///< the activity help was asked in
  WorkContext resumed;               ///< its WorkContext when started again
  Activity activity;
};

//   resume code           set by the help of                         resumes at
//   kResumeAtDate         the date prompt                            the date prompt
//   kResumeAtType         the type prompt; <p> at the description's  the type prompt
//   kResumeAtDescription  <c> at the description help                the description
//   kResumeAtPerson       the person prompt                          the person prompt
//   kResumeAtBrowsing     the editor's choice question (editor only) browsing
// A yes/no question (kYesNoQuestion, in kYesNoHelp or kEditorConfirmHelp) has
// no route: it gets its answer back and is asked again. The print question
// and the data-file question never reach the routing: ShowHelp returns to them.
constexpr HelpRoute kHelpRoutes[] = {
    {IsAdding, WorkContext::kAddingResumed, Activity::kAddingAgain},
    {IsEditing, WorkContext::kEditorResumed, Activity::kEditingResumed},
};

}  // namespace

Next Program::Route() {
  for (const HelpRoute& route : kHelpRoutes) {
    if (route.interrupted(work_code_)) {
      // The activity that asked is left for good: once the resumed one has
      // run to its end, the run ends as after any adding or editing run, as
      // going back into the older activity would redo its work.
      work_code_ = route.resumed;
      return route.activity;
    }
  }
  // A yes/no question that asked for help gets its answer back here.
  if (help_code_ == HelpContext::kYesNoQuestion) return std::nullopt;
  FinishChanges();
}

}  // namespace tolvenar
