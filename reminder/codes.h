#pragma once
// The values of the codes the reminder's procedures share: HelpContext (which
// prompt asked for help, and where to resume after it), WorkContext (which
// activity the user is in) and ClearMode (which screen region to blank).
//
// The codes are 16-bit numbers because the procedures store, compare and pass
// them on as plain values; these names say what each value means.

#include <cstdint>

namespace tolvenar {

/// Values of HelpContext.
namespace help {
/// No request pending: the value at program start and after a resume code was used.
inline constexpr int16_t kNone = 0;
/// Option H or the start menu: the full pages from the options page, then return.
inline constexpr int16_t kFullPages = 0;
/// The data file is missing: all five pages, then the data-file question.
inline constexpr int16_t kFirstUse = 1;
/// Result: the user chose to create a new data file.
inline constexpr int16_t kCreateFile = 2;
/// Help asked at the data-file question.
inline constexpr int16_t kDataFileQuestion = 3;
/// Help asked at the date prompt, or at the question after an unusable date.
inline constexpr int16_t kDatePrompt = 4;
/// Help asked at the event-type prompt.
inline constexpr int16_t kTypePrompt = 5;
/// Help asked at the prompt for a description of the user's own.
inline constexpr int16_t kDescriptionPrompt = 6;
/// Help asked at the person prompt.
inline constexpr int16_t kPersonPrompt = 7;
/// Help asked at the editor's edit, delete or quit question.
inline constexpr int16_t kEditorChoice = 8;
/// Help asked at a yes/no question of adding or the editor.
inline constexpr int16_t kYesNoQuestion = 9;
/// Help asked at the print question.
inline constexpr int16_t kPrintQuestion = 10;
/// The full pages asked from the description help: show that help again after them.
inline constexpr int16_t kPagesFromDescription = 20;
// Resume codes (all above kPagesFromDescription): the routing starts the
// interrupted form or editor again at the prompt they name.
inline constexpr int16_t kResumeAtDate = 41;
inline constexpr int16_t kResumeAtType = 51;
inline constexpr int16_t kResumeAtDescription = 61;
inline constexpr int16_t kResumeAtPerson = 71;
inline constexpr int16_t kResumeAtBrowsing = 81;
}  // namespace help

/// Values of WorkContext.
namespace work {
/// The routing resumes the editor (also the value at program start).
inline constexpr int16_t kEditorResumed = 0;
/// The editor is at work.
inline constexpr int16_t kEditing = 1;
/// Adding resumed after help: the table is already in memory.
inline constexpr int16_t kAddingResumed = 2;
/// A yes/no question of adding or of the editor asks for help: nothing to resume.
inline constexpr int16_t kYesNoHelp = 3;
/// Adding, the table read at the start.
inline constexpr int16_t kAdding = 4;
/// The editor's delete question or record confirmation asks for help: nothing to resume.
inline constexpr int16_t kEditorConfirmHelp = 5;
/// Adding to a data file that does not exist yet.
inline constexpr int16_t kNewFile = 6;
}  // namespace work

/// Values of ClearMode.
namespace clear {
/// Row 10: the editor's question row.
inline constexpr int16_t kQuestionRow = 1;
/// Rows 6 to 8: the event shown while browsing.
inline constexpr int16_t kShownEvent = 2;
/// Rows 6 to 23, after the editor has sorted the file.
inline constexpr int16_t kBelowInstructions = 3;
/// The whole screen.
inline constexpr int16_t kWholeScreen = 4;
}  // namespace clear

}  // namespace tolvenar
