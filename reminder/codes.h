#pragma once
// The codes the reminder's procedures share: HelpContext (which prompt asked
// for help, and where to resume after it), WorkContext (which activity the user
// is in), ClearMode (which screen region to blank), BeepFlag (what the B option
// has led to) and MoveDirection (the editor's last browsing move).
//
// Each is a 16-bit code that the procedures store, compare and pass on as a
// plain value; its values are named for what they mean, and the ranges that
// the procedures test are the predicates below, so no procedure compares a
// code with a number.

#include <cstdint>
#include <optional>

namespace tolvenar {

/// Which prompt asked for help, what help has found, or where to resume after it.
enum class HelpContext : int16_t {
  /// No request pending: the value at program start and after a resume code
  /// was used. Every request stores its own code before help is shown, so
  /// this value is never shown help for.
  kNone = -1,
  /// Option H or the start menu: the full pages from the options page, then return.
  kFullPages = 0,
  /// The data file is missing: all five pages, then the data-file question.
  kFirstUse = 1,
  /// Result: the user chose to create a new data file.
  kCreateFile = 2,
  /// Help asked at the data-file question.
  kDataFileQuestion = 3,
  /// Help asked at the date prompt, or at the question after an unusable date.
  kDatePrompt = 4,
  /// Help asked at the event-type prompt.
  kTypePrompt = 5,
  /// Help asked at the prompt for a description of the user's own.
  kDescriptionPrompt = 6,
  /// Help asked at the person prompt.
  kPersonPrompt = 7,
  /// Help asked at the editor's edit, delete or quit question.
  kEditorChoice = 8,
  /// Help asked at a yes/no question of adding or the editor.
  kYesNoQuestion = 9,
  /// Help asked at the print question.
  kPrintQuestion = 10,
  /// The full pages asked from the description help: show that help again after them.
  kPagesFromDescription = 20,
  // Resume codes: the routing starts the interrupted form or editor again at
  // the place they name (ResumeAt below).
  kResumeAtDate = 41,
  kResumeAtType = 51,
  kResumeAtDescription = 61,
  kResumeAtPerson = 71,
  kResumeAtBrowsing = 81,
};

/// Where an activity resumes after help: a prompt of the entry form, or the
/// editor's browsing screen.
enum class ResumeAt {
  kDate,
  kType,
  /// The prompt for a description of the user's own, without the line that
  /// says the answer was not one of the presets.
  kDescription,
  kPerson,
  kBrowsing,
};

/// The resume code that names a place.
constexpr HelpContext ResumeCode(ResumeAt place) {
  switch (place) {
    case ResumeAt::kDate:
      return HelpContext::kResumeAtDate;
    case ResumeAt::kType:
      return HelpContext::kResumeAtType;
    case ResumeAt::kDescription:
      return HelpContext::kResumeAtDescription;
    case ResumeAt::kPerson:
      return HelpContext::kResumeAtPerson;
    case ResumeAt::kBrowsing:
      break;
  }
  return HelpContext::kResumeAtBrowsing;
}

/// The place a resume code names; nullopt for every other code.
constexpr std::optional<ResumeAt> ResumePlace(HelpContext code) {
  for (ResumeAt place : {ResumeAt::kDate, ResumeAt::kType, ResumeAt::kDescription,
                         ResumeAt::kPerson, ResumeAt::kBrowsing}) {
    if (ResumeCode(place) == code) return place;
  }
  return std::nullopt;
}

/// True for a code that a prompt of adding, the editor or the print question
/// set, or that help went on to from one: help starts with that prompt's own
/// text, and the full pages end by saying that a key returns to the prompt.
constexpr bool IsPromptCode(HelpContext code) { return code > HelpContext::kDataFileQuestion; }

/// True for a resume code: after the help, the routing resumes the activity.
constexpr bool IsResumeCode(HelpContext code) { return ResumePlace(code).has_value(); }

/// True for a resume code that names a prompt of the entry form.
constexpr bool IsFormResumeCode(HelpContext code) {
  const std::optional<ResumeAt> place = ResumePlace(code);
  return place && *place != ResumeAt::kBrowsing;
}

/// Which activity the user is in.
enum class WorkContext : int16_t {
  /// The routing resumes the editor (also the value at program start).
  kEditorResumed = 0,
  /// The editor is at work.
  kEditing = 1,
  /// Adding resumed after help: the table is already in memory.
  kAddingResumed = 2,
  /// A yes/no question of adding or of the editor asks for help: nothing to resume.
  kYesNoHelp = 3,
  /// Adding, the table read at the start.
  kAdding = 4,
  /// The editor's delete question or record confirmation asks for help: nothing to resume.
  kEditorConfirmHelp = 5,
  /// Adding to a data file that does not exist yet.
  kNewFile = 6,
};

/// True while adding is at work or resumed (a new file's adding turns into
/// kAdding before its first form).
constexpr bool IsAdding(WorkContext work) {
  return work == WorkContext::kAddingResumed || work == WorkContext::kAdding;
}

/// True while the editor is at work or resumed.
constexpr bool IsEditing(WorkContext work) {
  return work == WorkContext::kEditorResumed || work == WorkContext::kEditing;
}

/// Which screen region ClearRegion blanks.
enum class ClearMode : int16_t {
  /// No region chosen yet: the value at program start.
  kNone = 0,
  /// Row 10: the editor's question row.
  kQuestionRow = 1,
  /// Rows 6 to 8: the event shown while browsing.
  kShownEvent = 2,
  /// Rows 6 to 23, after the editor has sorted the file.
  kBelowInstructions = 3,
  /// The whole screen.
  kWholeScreen = 4,
};

/// What the B option (beep after the report) has led to.
enum class BeepFlag : int16_t {
  /// No beep asked for.
  kOff = 0,
  /// Asked for: the report plays the tune for due events and waits for a key.
  kAsked = 1,
  /// Asked for, and nothing was due: the report plays the short tune.
  kNothingDue = 2,
  /// The tune for due events has played: the report stays on the screen after its key.
  kPlayed = 3,
};

/// The editor's last browsing move.
enum class MoveDirection : int16_t {
  kUp = 0,
  kDown = 1,
  /// No move since the browsing screen was drawn.
  kNotMoved = 2,
};

}  // namespace tolvenar
