#pragma once
// The reminder program: its shared state and the procedures that work on it.
//
// The procedures are plain sequential code that prints, asks and reads through
// the console; they share the program's private state instead of passing it
// around. The shared codes are types of their own names (codes.h): a
// HelpContext says which prompt asked for help, a WorkContext which activity
// the user is in, a ClearMode which region to clear; the members that hold
// them are named for their roles.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/console.h"
#include "common/storage/event_file.h"
#include "reminder/codes.h"

namespace tolvenar {

enum class HelpStep;
enum class AddStep;
enum class EditStep;
enum class FormStep;

/// The activities of a run. One loop runs them one at a time: each returns
/// the activity that comes next, or nothing when the run is over.
enum class Activity {
  kHelpMenu,        ///< the help pages, then the start menu
  kAdding,          ///< adding events to the file read at its start
  kEditing,         ///< the editor, from reading the file on
  kListing,         ///< the printed listing
  kReport,          ///< the reminder report
  kAddingAgain,     ///< adding as WorkContext left it: resumed after help, or at first use
  kEditingResumed,  ///< the editor resumed after help, at the place the resume code names
};

/// What follows a procedure that can show help: nullopt when its caller goes
/// on; otherwise the activity that help hands the run over to, which the
/// caller returns at once, so that the loop at the top runs it.
using Next = std::optional<Activity>;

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
  explicit Program(Console& console) : con_(console) {}

  /// Runs one start of the program: options, one activity, the end.
  void StartUp();
  /// The general error path: the three lines (and the cause where it helps) and the
  /// tune; the run then ends with status 1.
  void GeneralError(const std::string& cause);
  /// True while the trap handles a missing data file; a failure then is only reported.
  bool trap_busy() const { return trap_busy_; }

  /// Makes region the one in force (ClearMode) and blanks it.
  void ClearRegion(ClearMode region);
  /// The region in force (ClearMode): the one ClearRegion blanked last.
  ClearMode region_in_force() const { return region_; }
  /// "Press any key to continue.", a key, and (unless the report's tune has
  /// played) a cleared screen.
  void WaitForKey();
  /// Sets what the B option has led to (BeepFlag), as the report does.
  void set_beep(BeepFlag beep) { beep_ = beep; }
  /// Prints an event as its three labelled lines.
  void ShowEvent(std::string_view date_text, std::string_view event_text,
                 std::string_view person_text);
  /// Prints the heading of a page: its number, the column titles and the rule.
  void PrintPageHeading(int page);

 private:
  /// Runs activities one at a time from first on, each as the one before it
  /// says, until one ends the run.
  void RunActivities(Activity first);
  /// Runs one activity; returns the one that comes next.
  Next Run(Activity activity);
  // The activities, as the loop runs them.
  Next HelpMenu();
  Next Adding();
  Next Editing();
  Next Listing();
  Next Reporting();
  Next AddingAgain();
  Next EditingResumed();
  /// The end of an adding or editing run: the file sorted and saved, the
  /// screen cleared, the program ended.
  [[noreturn]] void FinishChanges();

  /// The first-use path of a missing data file: the help pages and the
  /// data-file question; returns when the opening is to be tried again.
  void FirstUse();
  void FirstUseSteps();
  /// The report of the events due from today on, after two empty lines.
  void Report();
  /// Reports the events due today and on the next five days (six from
  /// February 24 to 28 of a year without February 29).
  void ReportDueEvents(DayNumber today);

  /// Shows help for HelpContext; returns to the caller, hands the run over to
  /// the activity to resume, or ends the program, as the codes say.
  [[nodiscard]] Next ShowHelp();
  /// Where a step of help goes: to another step, or out of help.
  using HelpGo = std::variant<HelpStep, Next>;
  HelpGo RunHelpStep(HelpStep step);
  /// After the full pages: the help they were asked from again, the routing,
  /// the data-file question, or back to the caller.
  HelpGo AfterHelpPages();
  /// "The data file was not found": create, review, help, or the end.
  HelpGo AskDataFileQuestion();
  /// The routing, unless the data-file question or the print question asked.
  HelpGo RouteAfterHelp();
  /// The help text of the prompt HelpContext names, and its question.
  HelpStep ContextHelp();
  /// The description's help and its three-way question.
  HelpStep DescriptionHelp();
  HelpStep HelpQuestion(ResumeAt resume_at);
  HelpStep NoHelpText();
  void ShowHelpPages(int first_page);
  /// The activity that WorkContext names, to be resumed; nullopt for a yes/no
  /// question to be asked again; any other request ends the run.
  Next Route();
  /// The help for the yes/no question just asked: WorkContext is `during`
  /// while it shows (what the way back from it reads), then `after`, if given.
  [[nodiscard]] Next AskHelpFromQuestion(WorkContext during,
                                         std::optional<WorkContext> after = std::nullopt);
  /// The help for the prompt whose answer asked for it: the answer is cleared
  /// from the record, and the prompt's help shows.
  [[nodiscard]] Next HelpAtPrompt(std::string& answer, HelpContext prompt);

  /// The entry form for the record at the current index.
  [[nodiscard]] Next EnterEvent();
  /// Where a step of the form goes: to another step, or out of the form.
  using FormGo = std::variant<FormStep, Next>;
  FormGo RunFormStep(FormStep step, bool adding);
  /// The screen cleared when adding, and the prompt a resume code names (used
  /// up), or the date prompt.
  FormStep StartForm(bool adding);
  /// The date: help, an unusable date, or the day number computed.
  FormGo AskDate();
  /// The event type: help, a preset letter's word, or on to a description.
  FormGo AskType();
  /// The bracket line of question and the answer below it, when the record can
  /// store it in field; nullopt when it was refused or cannot be stored.
  std::optional<std::string> AskBracketed(std::string_view question,
                                          std::string EventRecord::*field);
  /// The user's own description of the event.
  FormGo AskDescription();
  /// Whose event it is; the last prompt.
  FormGo AskPerson();
  /// An unusable date shown back: the form again, or the end of the program.
  FormGo RejectedDate();
  /// Adds events one after another; nullopt once the user declines another.
  [[nodiscard]] Next AddEvents();
  /// Where a step of adding goes: to another step, or out of adding.
  using AddGo = std::variant<AddStep, Next>;
  AddGo RunAddStep(AddStep step);
  /// The form for a new record after the last (a full table ends adding).
  AddGo EnterNewEvent();
  /// Whether to record the new event; a yes rewrites the file with it.
  AddGo ConfirmNewEvent();
  /// Whether to enter another event.
  AddGo AskForAnotherNewEvent();
  /// Whether to quit without the new event, or to fill the form again.
  AddGo AskToQuitAdding();
  /// Browses the events with the arrow keys; changes or deletes the one chosen;
  /// nullopt once the user quits.
  [[nodiscard]] Next EditEvents();
  /// Where a step of the editor goes: to another step, or out of the editor.
  using EditGo = std::variant<EditStep, Next>;
  /// The step the editor begins with: reading the file, or where help resumes it.
  EditStep FirstEditStep();
  EditGo RunEditStep(EditStep step);
  /// Reads the file and fills the date texts; an empty file ends the editor.
  EditGo ReadForEditing();
  /// Edit, delete or quit, for the event chosen.
  EditGo AskEditChoice();
  /// Whether to delete the chosen event; a yes rewrites the file without it.
  EditGo AskToDelete();
  /// The form for the chosen event, under the event as it stands.
  EditGo EditCurrent();
  /// Whether to record the changed event; a yes rewrites the file with it.
  EditGo ConfirmChange();
  /// Whether to work on another event; a yes sorts a changed file and reads it again.
  EditGo AskForAnother();
  /// The browsing screen: the event at the current index shown at once, Up
  /// and Down moving, Enter choosing the event on the screen.
  void Browse();
  /// Shows the record at the current index on the browsing screen's rows 6 to 8.
  void ShowBrowsed();
  /// Asks whether to print, then prints every event, fifty to a page, and ends.
  [[nodiscard]] Next PrintListing();

  /// Sets ClearMode to the whole screen and clears it.
  void ClearWholeScreen() { ClearRegion(ClearMode::kWholeScreen); }
  /// ShowEvent of the current record.
  void ShowCurrentEvent();
  /// On a cleared screen, the current record and the question whether it is
  /// to be recorded; the answer judged.
  Reply AskToRecordCurrent();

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
  [[noreturn]] void EndProgram() { con_.EndProgram(); }

  /// The record being added or edited: the table's current one.
  EventRecord& CurrentRecord() { return table_[table_.current]; }
  /// The table's records from the first to last.
  static IndexRange RecordsUpTo(int last) { return {kFirstRecord, last}; }
  /// The index of the table's first record.
  static constexpr int kFirstRecord = 1;

  Console& con_;
  EventTable table_;

  /// True when the year's last two digits are divisible by 4 (LeapFlag):
  /// February has its 29th day this year.
  bool leap_year_ = false;
  /// What the B option has led to (BeepFlag).
  BeepFlag beep_ = BeepFlag::kOff;
  /// Which prompt asked for help, what help found, or where to resume (HelpContext).
  HelpContext help_code_ = HelpContext::kNone;
  /// Which activity the user is in (WorkContext).
  WorkContext work_code_ = WorkContext::kEditorResumed;
  /// The screen region ClearRegion blanks (ClearMode).
  ClearMode region_ = ClearMode::kNone;

  // The editor's own values, kept from one call of EditEvents to the next.
  /// The browsing direction of the last move: up, down, or no move since the screen was drawn.
  MoveDirection last_move_ = MoveDirection::kUp;
  /// True when a changed record has been saved and the file wants sorting before it is read again.
  bool sort_pending_ = false;

  /// True while the trap handles a missing data file; a failure then is only reported.
  bool trap_busy_ = false;
  /// True once adding has saved an event in this run.
  bool added_in_run_ = false;
};

/// Runs the reminder program on a console; returns the exit status.
int RunReminder(Console& console);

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
