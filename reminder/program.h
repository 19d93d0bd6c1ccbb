#pragma once
// The reminder program: its shared state and the procedures that work on it.
//
// The procedures are plain sequential code that prints, asks and reads through
// the console; they share the state below instead of passing it around. The
// shared codes keep their names: HelpContext says which prompt asked for help,
// WorkContext which activity the user is in, ClearMode which region to clear.
// Each code is held in a member of its type's own name; where the type is meant
// inside the class it is spelt tolvenar::HelpContext (and HelpContext::kNone,
// as a name before "::" is always the type).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/storage/event_file.h"
#include "reminder/codes.h"

namespace tolvenar {

enum class HelpStep;

/// How a yes/no answer reads.
enum class Reply { kYes, kNo, kHelp };

/// The variations of the answer rule between questions.
struct AnswerRule {
  bool empty_is_yes = true;  ///< "(default is <y>es)": an empty answer means yes
  bool short_help = true;    ///< "h" and "H" are help answers as well as "help" and "HELP"
};

/// True for the four help answers "help", "HELP", "h" and "H".
bool IsHelpAnswer(std::string_view answer);

/// True when a choice answer is the letter given in upper case, in either case.
bool IsLetterAnswer(std::string_view answer, char upper);

/// Reads a yes/no answer: the default first, then the help answers, then "y" or
/// "Y" for yes; every other answer means no.
Reply JudgeAnswer(std::string_view answer, AnswerRule rule = {});

/// The reminder program.
class Program {
 public:
  explicit Program(Console& console) : con(console) {}

  /// Runs one start of the program: options, one activity, the end.
  void StartUp();
  /// The general error path: the three lines (and the cause where it helps) and the
  /// tune; the run then ends with status 1.
  void GeneralError(const std::string& cause);

  /// Reports the events due from today to LookAhead days ahead.
  void ReportDueEvents(DayNumber today);

  /// Blanks the screen region that ClearMode names.
  void ClearRegion();
  /// "Press any key to continue.", a key, and (unless BeepFlag is kPlayed) a cleared screen.
  void WaitForKey();
  /// Prints an event as its three labelled lines.
  void ShowEvent(std::string_view date_text, std::string_view event_text,
                 std::string_view person_text);
  /// ShowEvent of the record at table.current.
  void ShowCurrentEvent();

  /// Shows help for HelpContext and resumes or returns as the codes say.
  void ShowHelp();
  /// The entry form for the record at the current index.
  void EnterEvent();
  /// Adds events one after another.
  void AddEvents();
  /// Browses the events with the arrow keys; changes or deletes the one chosen.
  void EditEvents();
  /// Asks whether to print, then prints every event, fifty to a page, and ends.
  void PrintListing();
  /// Prints the heading of a page: its number, the column titles and the rule.
  void PrintPageHeading(int page);

  /// Takes the lock that a run which may write the event file holds to its end;
  /// when another run holds it, says so and ends with status 1.
  void TakeWriteLock();
  /// Loads the event file; a missing file takes the first-use path.
  void LoadEvents();
  /// Rewrites the event file from the given ranges.
  void WriteEvents(IndexRange first, IndexRange second = {});
  /// Reloads, sorts and rewrites the event file.
  void SortAndSave();
  /// Ends the program with status 0.
  [[noreturn]] void EndProgram() { con.EndProgram(); }

  Console& con;
  EventTable table;

  int16_t LeapFlag = 0;
  tolvenar::BeepFlag BeepFlag = BeepFlag::kOff;
  tolvenar::HelpContext HelpContext = HelpContext::kNone;
  tolvenar::WorkContext WorkContext = WorkContext::kEditorResumed;
  tolvenar::ClearMode ClearMode = ClearMode::kNone;

  // The editor's own values, kept from one call of EditEvents to the next.
  /// The browsing direction of the last move: up, down, or no move since the screen was drawn.
  tolvenar::MoveDirection MoveDirection = MoveDirection::kUp;
  /// True when a changed record has been saved and the file wants sorting before it is read again.
  bool SortPending = false;

  /// True while the trap handles a missing data file; a failure then is only reported.
  bool trap_busy = false;
  /// True once adding has saved an event in this run.
  bool added_in_run = false;

 private:
  void FirstUse();
  void FirstUseSteps();
  /// The report of the events due from today on, after two empty lines.
  void Report();
  /// Runs an activity that can nest help on a thread with a large stack (once).
  void OnLargeStack(const std::function<void()>& activity);
  bool on_large_stack_ = false;
  HelpStep ContextHelp();
  HelpStep HelpQuestion(tolvenar::HelpContext resume_code);
  HelpStep NoHelpText();
  void ShowHelpPages(int first_page);
  void Route();
  /// The help for the yes/no question just asked: WorkContext is `during`
  /// while it shows (what the way back from it reads), then `after`, if given.
  void AskHelpFromQuestion(tolvenar::WorkContext during,
                           std::optional<tolvenar::WorkContext> after = std::nullopt);
  /// Sets ClearMode to the whole screen and clears it.
  void ClearWholeScreen();
  /// On a cleared screen, the record at table.current and the question
  /// whether it is to be recorded; the answer judged.
  Reply AskToRecordCurrent();
};

/// Runs the reminder program on a console; returns the exit status.
int RunReminder(Console& console);

/// True when the arguments after the program's name are exactly "--help".
bool AsksForHelpText(int argc, char** argv);

/// What `--help` prints: the help pages from the options page on, as plain
/// lines without the blanks that end them, an empty line between two pages.
std::string HelpText();

/// The option letters the program looks at.
struct Options {
  bool add = false;    ///< A: add events
  bool beep = false;   ///< B: a tune with the report
  bool help = false;   ///< H: the help pages and menu
  bool edit = false;   ///< E: the editor
  bool print = false;  ///< P: the listing
};

/// The options of a command tail: its first ten characters other than blanks,
/// in either case; the others, and any other character, are ignored.
Options ReadOptions(std::string_view command_tail);

/// True when a run with these options is the report alone, without its tune:
/// it only prints, and asks the terminal for nothing unless the data file is
/// missing.
bool IsPlainReport(const Options& options);

}  // namespace tolvenar
