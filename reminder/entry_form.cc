// The entry form: date, event type or own description, and person of the
// record at the current index, written into the record as each answer comes.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/number.h"
#include "common/base/shared_texts.h"
#include "common/time/calendar.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

constexpr std::string_view kDatePrompt = "What is the date of this event (use form mm/dd)? ";
constexpr std::string_view kTypePrompt =
    "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )? ";
constexpr std::string_view kBracketPrompt = "Your answer may go to the bracket: ";
constexpr std::string_view kDescriptionQuestion = "What do you want this event to be?";
constexpr std::string_view kPersonQuestion = "Whose event is this?";

/// True when the record with text put into one of its fields can be stored.
bool Storable(EventRecord record, std::string EventRecord::*field, std::string text) {
  record.*field = std::move(text);
  return RecordRoundTrips(record);
}

bool Below(const std::string& text, size_t index, unsigned char c) {
  // The empty text (a position past the end) sorts below every character.
  return index >= text.size() || static_cast<unsigned char>(text[index]) < c;
}

bool Above(const std::string& text, size_t index, unsigned char c) {
  return index < text.size() && static_cast<unsigned char>(text[index]) > c;
}

/// Pads a typed date to "mm/dd": a zero before a one-digit month, and before a
/// one-digit day of a four-character text.
std::string NormaliseDate(std::string date) {
  if (Below(date, 1, '0')) date.insert(0, "0");
  if (Above(date, 1, '9')) date.insert(0, "0");
  if (date.size() == 4) date.insert(3, "0");
  return date;
}

/// True when a normalised date text cannot be used.
bool RejectDate(const std::string& date) {
  if (date.size() != 5) return true;
  if (ReadNumber(date.substr(0, 2)) > 12) return true;
  if (ReadNumber(date.substr(3, 2)) > 31) return true;
  // A day past the end of its month, written in digits ("02/30", "04/31").
  const auto digit = [&](size_t i) { return IsAsciiDigit(date[i]); };
  if (!(digit(0) && digit(1) && date[2] == '/' && digit(3) && digit(4))) return false;
  const int month = (date[0] - '0') * 10 + (date[1] - '0');
  const int day = (date[3] - '0') * 10 + (date[4] - '0');
  return month >= 1 && month <= 12 && day > DaysInFixedYearMonth(month);
}

}  // namespace

Next Program::HelpAtPrompt(std::string& answer, HelpContext prompt) {
  help_code_ = prompt;
  answer.clear();
  return ShowHelp();
}

// The form's steps, each a function that says which step follows, or leaves
// the form with what follows it.
enum class FormStep { kStart, kDate, kType, kNotPreset, kDescription, kPerson, kRejected };

Next Program::EnterEvent() {
  // Read once: a form started again after an unusable date clears as the first did.
  const bool adding = IsAdding(work_code_);
  FormGo go = FormStep::kStart;
  while (const FormStep* step = std::get_if<FormStep>(&go)) go = RunFormStep(*step, adding);
  return std::get<Next>(go);
}

Program::FormGo Program::RunFormStep(FormStep step, bool adding) {
  switch (step) {
    case FormStep::kStart:
      return StartForm(adding);
    case FormStep::kDate:
      return AskDate();
    case FormStep::kType:
      return AskType();
    case FormStep::kNotPreset:
      con_.PrintText("What you entered is not part of the preset answers.", true);
      return FormStep::kDescription;
    case FormStep::kDescription:
      return AskDescription();
    case FormStep::kPerson:
      return AskPerson();
    case FormStep::kRejected:
      return RejectedDate();
  }
  throw Failure(FailureKind::kInternal, "Internal error: no such step of the entry form.");
}

FormStep Program::StartForm(bool adding) {
  if (adding) ClearWholeScreen();
  // A resume code names the prompt to begin at; it is used once.
  const ResumeAt place = ResumePlace(help_code_).value_or(ResumeAt::kDate);
  if (IsFormResumeCode(help_code_)) help_code_ = HelpContext::kNone;
  switch (place) {
    case ResumeAt::kType:
      return FormStep::kType;
    case ResumeAt::kDescription:
      return FormStep::kDescription;
    case ResumeAt::kPerson:
      return FormStep::kPerson;
    case ResumeAt::kDate:
    case ResumeAt::kBrowsing:
      break;
  }
  return FormStep::kDate;
}

Program::FormGo Program::AskDate() {
  EventRecord& record = CurrentRecord();
  std::optional<std::string> typed = con_.ReadText(kDatePrompt);
  if (!typed) return FormStep::kDate;  // refused: the prompt is asked again
  record.date_text = std::move(*typed);
  if (IsHelpAnswer(record.date_text)) {
    if (Next next = HelpAtPrompt(record.date_text, HelpContext::kDatePrompt)) return next;
    return FormStep::kType;
  }
  record.date_text = NormaliseDate(record.date_text);
  if (RejectDate(record.date_text)) return FormStep::kRejected;
  DateToDayNumber(record.date_text, record.day_number);
  return FormStep::kType;
}

Program::FormGo Program::AskType() {
  EventRecord& record = CurrentRecord();
  std::optional<std::string> typed = con_.ReadText(kTypePrompt);
  if (!typed) return FormStep::kType;
  record.event_text = std::move(*typed);
  if (IsHelpAnswer(record.event_text)) {
    if (Next next = HelpAtPrompt(record.event_text, HelpContext::kTypePrompt)) return next;
    return FormStep::kPerson;
  }
  const char type = record.event_text.empty() ? ' ' : record.event_text[0];
  if (std::optional<std::string_view> word = EventTypeWord(type)) {
    record.event_text = *word;
    return FormStep::kPerson;
  }
  record.event_text = std::string(1, type);
  return FormStep::kNotPreset;
}

std::optional<std::string> Program::AskBracketed(std::string_view question,
                                                 std::string EventRecord::*field) {
  con_.PrintText(BracketLine(question), true);
  std::optional<std::string> typed = con_.ReadText(kBracketPrompt);
  if (!typed) return std::nullopt;
  if (!Storable(CurrentRecord(), field, *typed)) {
    con_.PrintText(kCannotStore, true);
    return std::nullopt;
  }
  return typed;
}

Program::FormGo Program::AskDescription() {
  std::optional<std::string> answer = AskBracketed(kDescriptionQuestion, &EventRecord::event_text);
  if (!answer) return FormStep::kDescription;
  EventRecord& record = CurrentRecord();
  record.event_text = std::move(*answer);
  if (IsHelpAnswer(record.event_text)) {
    if (Next next = HelpAtPrompt(record.event_text, HelpContext::kDescriptionPrompt)) return next;
  }
  return FormStep::kPerson;
}

Program::FormGo Program::AskPerson() {
  std::optional<std::string> answer = AskBracketed(kPersonQuestion, &EventRecord::person_text);
  if (!answer) return FormStep::kPerson;
  EventRecord& record = CurrentRecord();
  record.person_text = std::move(*answer);
  if (IsHelpAnswer(record.person_text)) {
    if (Next next = HelpAtPrompt(record.person_text, HelpContext::kPersonPrompt)) return next;
  }
  con_.PrintText("", true);
  return std::nullopt;  // the form is done
}

Program::FormGo Program::RejectedDate() {
  con_.PrintText("This date cannot be used: ", false);
  con_.PrintText(CurrentRecord().date_text, true);
  const Reply reply = JudgeAnswer(con_.AskQuestion("Do you want to continue (default is <y>es)"));
  if (reply == Reply::kHelp) {
    help_code_ = HelpContext::kDatePrompt;
    return ShowHelp();
  }
  // ClearMode is still kWholeScreen here, on every way into the form: the
  // whole screen is cleared.
  ClearRegion(region_);
  if (reply == Reply::kYes) return FormStep::kStart;
  SortAndSave();
  EndProgram();
}

}  // namespace tolvenar
