// Showing help: the full pages, the help of each prompt, the data-file
// question, and the routing that resumes the interrupted activity after help.
// The text itself is in help_pages.h.

#include <span>
#include <string>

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
// a small state machine inside one call.
enum class HelpStep {
  kPagesFromWelcome,
  kPagesFromOptions,
  kAfterPages,
  kDataFileQuestion,
  kContext,
  kRoute
};

void Program::ShowHelp() {
  HelpStep step = IsPromptCode(HelpContext)                ? HelpStep::kContext
                  : HelpContext == HelpContext::kFullPages ? HelpStep::kPagesFromOptions
                                                           : HelpStep::kPagesFromWelcome;
  for (;;) {
    switch (step) {
      case HelpStep::kPagesFromWelcome:
      case HelpStep::kPagesFromOptions:
        ShowHelpPages(step == HelpStep::kPagesFromWelcome ? 1 : 2);
        step = HelpStep::kAfterPages;
        break;

      case HelpStep::kAfterPages:
        if (HelpContext == HelpContext::kPagesFromDescription) {
          HelpContext = HelpContext::kDescriptionPrompt;
          step = HelpStep::kContext;
        } else if (IsResumeCode(HelpContext)) {
          step = HelpStep::kRoute;
        } else if (HelpContext == HelpContext::kFirstUse) {
          step = HelpStep::kDataFileQuestion;
        } else {
          return;
        }
        break;

      case HelpStep::kDataFileQuestion: {
        ClearWholeScreen();
        con.PrintText(
            "The data file was not found. Do you want to <c>reate a new file, or <r>eview", true);
        const std::string typed =
            con.AskPlain("the help screens? (Default is <c> - any other key ends the program) ");
        const std::string answer = typed.empty() ? std::string(1, 'c') : typed;
        if (IsHelpAnswer(answer)) {
          HelpContext = HelpContext::kDataFileQuestion;
          step = HelpStep::kContext;
        } else if (IsLetterAnswer(answer, 'C')) {
          HelpContext = HelpContext::kCreateFile;
          return;
        } else if (IsLetterAnswer(answer, 'R')) {
          step = HelpStep::kPagesFromWelcome;
        } else {
          EndProgram();
        }
        break;
      }

      case HelpStep::kContext:
        step = ContextHelp();
        break;

      case HelpStep::kRoute:
        if (HelpContext == HelpContext::kDataFileQuestion) {
          step = HelpStep::kDataFileQuestion;
          break;
        }
        if (HelpContext == HelpContext::kPrintQuestion) return;
        Route();
        return;
    }
  }
}

HelpStep Program::ContextHelp() {
  switch (HelpContext) {
    case HelpContext::kDatePrompt:
      PrintLines(con, kDateHelp);
      return HelpQuestion(HelpContext::kResumeAtDate);
    case HelpContext::kTypePrompt:
      PrintLines(con, kTypeHelp);
      return HelpQuestion(HelpContext::kResumeAtType);
    case HelpContext::kDescriptionPrompt: {
      PrintLines(con, kDescriptionHelp);
      con.PrintText("at this time. To input your choice of phrases, enter <c>. To use a preset, ",
                    true);
      for (;;) {
        const std::string answer =
            con.AskPlain("enter <p>. To view full help screens, enter <h>. ");
        const int row = con.CursorRow();
        if (IsLetterAnswer(answer, 'C')) {
          HelpContext = HelpContext::kResumeAtDescription;
          return HelpStep::kRoute;
        }
        if (IsLetterAnswer(answer, 'P')) {
          HelpContext = HelpContext::kResumeAtType;
          return HelpStep::kRoute;
        }
        if (IsLetterAnswer(answer, 'H')) {
          HelpContext = HelpContext::kPagesFromDescription;
          return HelpStep::kPagesFromOptions;
        }
        con.Locate(row, 1);
      }
    }
    case HelpContext::kPersonPrompt:
      PrintLines(con, kPersonHelp);
      return HelpQuestion(HelpContext::kResumeAtPerson);
    case HelpContext::kEditorChoice:
      PrintLines(con, kEditorHelp);
      return HelpQuestion(HelpContext::kResumeAtBrowsing);
    default:
      return NoHelpText();
  }
}

HelpStep Program::HelpQuestion(tolvenar::HelpContext resume_code) {
  const HelpChoice choice = AskFullPagesOrContinue(
      con, "Do you want to view the full <h>elp screens or <c>ontinue the program? ");
  HelpContext = resume_code;
  return choice == HelpChoice::kFullPages ? HelpStep::kPagesFromOptions : HelpStep::kRoute;
}

HelpStep Program::NoHelpText() {
  con.PrintText(kNoHelpLine, true);
  if (AskFullPagesOrContinue(con, kNoHelpPrompt) == HelpChoice::kFullPages) {
    return HelpStep::kPagesFromOptions;
  }
  // The line and its prompt are blanked: the routing goes on below them.
  con.Locate(con.CursorRow() - 1, 1);
  con.PrintText(std::string(kNoHelpLine.size(), ' '), true);
  con.PrintText(std::string(kNoHelpPromptBlanks, ' '), true);
  return HelpStep::kRoute;
}

void Program::AskHelpFromQuestion(tolvenar::WorkContext during,
                                  std::optional<tolvenar::WorkContext> after) {
  HelpContext = HelpContext::kYesNoQuestion;
  WorkContext = during;
  ShowHelp();
  if (after) WorkContext = *after;
}

bool AsksForHelpText(int argc, char** argv) {
  return argc == 2 && std::string_view(argv[1]) == "--help";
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
    PrintLines(con, kWelcomePage);
    WaitForKey();
  }
  ClearWholeScreen();
  PrintLines(con, kOptionsPage);
  WaitForKey();
  PrintLines(con, kDataEntryPage);
  WaitForKey();
  PrintLines(con, kClosingPage);
  WaitForKey();
  PrintLines(con, kContactPage);
  if (IsPromptCode(HelpContext)) PrintLines(con, kReturnLines);
  WaitForKey();
}

namespace {

/// Where help asked at a prompt goes back to: the activity that WorkContext
/// names is started again, from inside ShowHelp, as its resumed self; the
/// activity then begins where HelpContext (the resume code) says.
struct HelpRoute {
  bool (*interrupted)(WorkContext);  ///< the activity help was asked in
  WorkContext resumed;               ///< its WorkContext when started again
  void (Program::*activity)();
};

//   HelpContext           set by the help of                         resumes at
//   kResumeAtDate         the date prompt                            the date prompt
//   kResumeAtType         the type prompt; <p> at the description's  the type prompt
//   kResumeAtDescription  <c> at the description help                the description
//   kResumeAtPerson       the person prompt                          the person prompt
//   kResumeAtBrowsing     the editor's choice question (editor only) browsing
// A yes/no question (kYesNoQuestion, in kYesNoHelp or kEditorConfirmHelp) has
// no route: it gets its answer back and is asked again. The print question
// and the data-file question never reach the routing: ShowHelp returns to them.
constexpr HelpRoute kHelpRoutes[] = {
    {IsAdding, WorkContext::kAddingResumed, &Program::AddEvents},
    {IsEditing, WorkContext::kEditorResumed, &Program::EditEvents},
};

}  // namespace

void Program::Route() {
  bool resumed = false;
  for (const HelpRoute& route : kHelpRoutes) {
    if (route.interrupted(WorkContext)) {
      WorkContext = route.resumed;
      (this->*route.activity)();
      resumed = true;
      break;
    }
  }
  // A yes/no question that asked for help gets its answer back here. Once a
  // resumed activity has run to its end, the run ends as after any adding or
  // editing run: going back into the older activity would redo its work.
  if (!resumed && HelpContext == HelpContext::kYesNoQuestion) return;
  SortAndSave();
  ClearWholeScreen();
  EndProgram();
}

}  // namespace tolvenar
