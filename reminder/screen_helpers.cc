// The screen helpers every activity shares, and the answer rule.

#include <string>

#include "common/base/failure.h"
#include "reminder/program.h"

namespace tolvenar {

bool IsHelpAnswer(std::string_view answer) {
  return answer == "help" || answer == "HELP" || answer == "h" || answer == "H";
}

bool IsLetterAnswer(std::string_view answer, char upper) {
  return answer.size() == 1 && (answer[0] == upper || answer[0] == upper - 'A' + 'a');
}

Reply JudgeAnswer(std::string_view answer, AnswerRule rule) {
  if (answer.empty() && rule.empty_is_yes) answer = "y";
  if (answer == "help" || answer == "HELP") return Reply::kHelp;
  if (rule.short_help && (answer == "h" || answer == "H")) return Reply::kHelp;
  if (answer == "y" || answer == "Y") return Reply::kYes;
  return Reply::kNo;
}

namespace {

// The regions ClearRegion blanks: each starts in the first column and is as
// wide as what is printed there.
constexpr int kFirstColumn = 1;
/// The editor's question row, as wide as its longest question and answer.
constexpr int kQuestionRow = 10;
constexpr int kQuestionRowWidth = 64;
/// The first row below the browsing instructions, where the shown event starts.
constexpr int kBelowInstructionsRow = 6;
/// The shown event's date row, and its type and person rows below it.
constexpr int kShownDateWidth = 10;
constexpr int kShownTextRows = 2;
constexpr int kShownTextWidth = 45;
/// Rows 6 to 23, below the instructions and above the last row.
constexpr int kBelowInstructionsRows = 18;
constexpr int kBelowInstructionsWidth = 75;

void BlankLines(Console& con, int lines, int width) {
  const std::string blanks(width, ' ');
  for (int i = 0; i < lines; ++i) con.PrintText(blanks, true);
}

}  // namespace

void Program::ClearRegion(ClearMode region) {
  region_ = region;
  switch (region_) {
    case ClearMode::kQuestionRow:
      con_.Locate(kQuestionRow, kFirstColumn);
      BlankLines(con_, 1, kQuestionRowWidth);
      con_.Locate(kQuestionRow, kFirstColumn);
      break;
    case ClearMode::kShownEvent:
      con_.Locate(kBelowInstructionsRow, kFirstColumn);
      BlankLines(con_, 1, kShownDateWidth);
      BlankLines(con_, kShownTextRows, kShownTextWidth);
      con_.Locate(kBelowInstructionsRow, kFirstColumn);
      break;
    case ClearMode::kBelowInstructions:  // the cursor is left at the start of row 24
      con_.Locate(kBelowInstructionsRow, kFirstColumn);
      BlankLines(con_, kBelowInstructionsRows, kBelowInstructionsWidth);
      break;
    case ClearMode::kWholeScreen:
      con_.ClearScreen();
      break;
    default:
      throw Failure(FailureKind::kInternal, "Internal error: no screen region for ClearMode " +
                                                std::to_string(static_cast<int16_t>(region_)) +
                                                ".");
  }
}

Reply Program::AskToRecordCurrent() {
  ClearWholeScreen();
  ShowCurrentEvent();
  return JudgeAnswer(
      con_.AskQuestion("Is this the information you want recorded (default is <y>es)"));
}

void Program::WaitForKey() {
  con_.PrintText("", true);
  con_.PrintText("Press any key to continue.", true);
  con_.WaitKey();
  if (beep_ != BeepFlag::kPlayed) ClearWholeScreen();
}

void Program::ShowEvent(std::string_view date_text, std::string_view event_text,
                        std::string_view person_text) {
  con_.PrintText("Date:   " + std::string(date_text), true);
  con_.PrintText("Type:   " + std::string(event_text), true);
  con_.PrintText("Person: " + std::string(person_text), true);
}

void Program::ShowCurrentEvent() {
  const EventRecord& record = CurrentRecord();
  ShowEvent(record.date_text, record.event_text, record.person_text);
}

}  // namespace tolvenar
