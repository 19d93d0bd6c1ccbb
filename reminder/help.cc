// The help pages, the contextual help of each prompt, the data-file question,
// and the routing that resumes the interrupted activity after help.

#include <span>
#include <string>

#include "reminder/program.h"

namespace tolvenar {

namespace {

using Lines = std::span<const std::string_view>;

void PrintLines(Console& con, Lines lines) {
  for (std::string_view line : lines) con.PrintText(line, true);
}

/// The help pages, each printed from a cleared screen and ended by a key.
constexpr std::string_view kWelcomePage[] = {
    "Welcome to \"Tolvenar!\"",
    "",
    "I wrote this program because the birthdays and anniversaries of the people I",
    "care about kept slipping past me, and a calendar on the wall never spoke up.",
    "",
    "What this program is designed to do is help you make a list of birthdays and",
    "anniversaries and turn them into a reminder system that warns you five, four,",
    "three, two, one, and zero days ahead of the event.",
    "",
    "TOLVENAR is free software under the MIT licence: you may copy, change and pass",
    "it on, provided the licence text goes with it. It comes with NO WARRANTY of any",
    "kind; you use it at your own risk. Please report every fault you find: how to",
    "reach the project is told on the last of these help pages.",
};

constexpr std::string_view kOptionsPage[] = {
    "There are five paramenters that can be set at the start of the program:",
    "",
    "     Entering an \"A\" after the file name prompts you to add data to the system;",
    "",
    "     entering a \"B\" makes the program beep after it looks at the data file;",
    "       (this makes it handy as a final entry to your AUTOEXEC.BAT file)",
    "",
    "     entering an \"H\" brings up these help messages;",
    "",
    "     entering an \"E\" allows you to edit or delete items from the datafile;",
    "",
    "     and entering a \"P\" will print the datafile to your printer with headings.",
    "",
    "It doesn't matter whether you enter the letters in upper or lower case;",
    "     example: TOLVENAR a B h",
    "also, only the first space after the filename is necessary.",
};

constexpr std::string_view kDataEntryPage[] = {
    "When entering new data, either by first starting the program, or by entering",
    "  an <A> when starting the program from the command line (see above), you will",
    "  be prompted for each of three entries to the datafile:",
    "",
    "  1 The prompt for the date lists a format of mm/dd. Leading zeros <0>s are not",
    "    necessary to enter the date: January 1st may be entered as 01/01 or even",
    "    as 1/1.",
    "",
    "  2 If you enter anything but an \"A\", \"B\", or \"T\" (upper or lower case) at the",
    "    event prompt, the program will ask for a description of the event, and you",
    "    will be given a new input line that the program will use. When using the",
    "    presets: \"A\" gives \"anniversary\", \"B\" - \"birthday\", and \"T\" - \"taxes\".",
    "",
    "  3 There is room for a maximum of 35 characters for the third prompt of \"who\",",
    "    anything beyond that and you run the risk of wrapping the message onto",
    "    a new line.",
};

constexpr std::string_view kClosingPage[] = {
    "After entering the data for each event, you will be prompted to confirm your",
    "entry, then be given a chance to save it, start over, or quit. ",
    "",
    "Most entries must be completed with the <ENTER> (or <RETURN>) key. A few of",
    "them have default entries - they are explicitly marked as such.",
    "",
    "Once you have finished inputting data, the program ends. Next time you run",
    "it, it will search for the datafile you created, unless you use the <A>dd",
    "parameter. You may want to add the <B>eep parameter, as I mentioned earlier",
    "in this help section, for AUTOEXEC.BAT file running.",
    "",
    "Remember: TOLVENAR is free software under the MIT licence, and it comes with no",
    "warranty of any kind. Pass it on to anyone who might find it useful, as long as",
    "the licence text goes with it. If you have comments or ideas for it, please",
    "write to the project: the last help page tells you where.",
    "",
    "The full source text of TOLVENAR comes with the program, so that anyone may",
    "build on it, mend it, or make it do more.",
};

constexpr std::string_view kContactPage[] = {
    "For comments, ideas and fault reports, write to:  the TOLVENAR project",
    "                             The TOLVENAR developers",
    "                             Faults: the project's issue list",
    "                             Comments and ideas: the same list",
    "                             Details: README.md beside the program",
    "",
    "PLEASE WRITE AND TELL US WHAT YOU THINK OF TOLVENAR: EVERY IDEA AND REPORT HELPS",
    "",
    "TOLVENAR began as a few lines that printed one birthday and grew, one wish at a",
    "time, into what you see now. If you build something on it or make it better,",
    "please share it, so that others can enjoy it too.",
};

/// The no-help text: its first line, and the prompt asked below it.
constexpr std::string_view kNoHelpLine =
    "Sorry, no help available for this prompt. Do you want to view the full <h>elp";
constexpr std::string_view kNoHelpPrompt = "screens, or <c>ontinue with the program? ";
/// Blanking the prompt row covers the prompt, the one-letter answer and the cell after it.
constexpr size_t kNoHelpPromptBlanks = kNoHelpPrompt.size() + 2;

/// Shown at the end of the pages when they were asked for from a prompt.
constexpr std::string_view kReturnLines[] = {
    "",
    "ANY KEY PRESSED WILL RETURN YOU TO THE PLACE YOU WERE IN THE PROGRAM.",
    "IF YOU WANT TO SEE THESE FULL SCREENS AGAIN, RE-ENTER THE <HELP> MODE BY",
    "ENTERING <help> AT THE PROMPT OF THE PROGRAM, FOLLOWED BY <h> AT THE NEXT",
    "PROMPT.",
};

constexpr std::string_view kDateHelp[] = {
    "",
    "The prompt for the date lists a format of mm/dd. Leading zeroes <0>s are not",
    "necessary to enter the date: January 1st may be entered as 01/01 or even",
    "as 1/1. The date entry will be extended automatically with the proper number",
    "of zeroes.",
    "",
};

constexpr std::string_view kTypeHelp[] = {
    "",
    "If you enter anything but an \"A\", \"B\", or \"T\" (upper or lower case) at the",
    "event prompt, the program will ask for a description of the event, and you",
    "will be given a new input line that the program will use. When using the",
    "presets: \"A\" gives \"anniversary\", \"B\" - \"birthday\", and \"T\" - \"taxes\".",
    "",
};

constexpr std::string_view kDescriptionHelp[] = {
    "",
    "You did not accept one of the preset types of inputs, so you may now input",
    "your information to the bracket, or may go back to choose one of the presets",
};

constexpr std::string_view kPersonHelp[] = {
    "",
    "There is room for a maximum of 35 characters for the third prompt of \"who\",",
    "anything beyond that and you run the risk of wrapping the message onto",
    "a new line. Try to keep your entry here within those limits unless you know",
    "that your entry at the previous prompt is fairly short.",
    "",
};

constexpr std::string_view kEditorHelp[] = {
    "",
    "Your choices here enable you to edit an entry that is part of the datafile,",
    "delete an entry after being given another \"last chance\" to save the",
    "information by quitting the delete function of the progam, or to quit the whole",
    "program at this time.",
    "",
};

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
  for (;;) {
    const std::string answer =
        con.AskPlain("Do you want to view the full <h>elp screens or <c>ontinue the program? ");
    const int row = con.CursorRow();
    HelpContext = resume_code;
    if (IsLetterAnswer(answer, 'H')) return HelpStep::kPagesFromOptions;
    if (IsLetterAnswer(answer, 'C')) return HelpStep::kRoute;
    con.Locate(row, 1);
  }
}

HelpStep Program::NoHelpText() {
  con.PrintText(kNoHelpLine, true);
  for (;;) {
    const std::string answer = con.AskPlain(kNoHelpPrompt);
    const int row = con.CursorRow();
    if (IsLetterAnswer(answer, 'H')) return HelpStep::kPagesFromOptions;
    if (IsLetterAnswer(answer, 'C')) {
      con.Locate(row - 1, 1);
      con.PrintText(std::string(kNoHelpLine.size(), ' '), true);
      con.PrintText(std::string(kNoHelpPromptBlanks, ' '), true);
      return HelpStep::kRoute;
    }
    con.Locate(row, 1);
  }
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

void Program::Route() {
  bool resumed = true;
  if (IsAdding(WorkContext)) {
    WorkContext = WorkContext::kAddingResumed;
    AddEvents();
  } else if (IsEditing(WorkContext)) {
    WorkContext = WorkContext::kEditorResumed;
    EditEvents();
  } else {
    resumed = false;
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
