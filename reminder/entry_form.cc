// The entry form: date, event type or own description, and person of the
// record at the current index, written into the record as each answer comes.

#include <optional>
#include <string>
#include <utility>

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
  const auto digit = [&](size_t i) { return date[i] >= '0' && date[i] <= '9'; };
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

Next Program::EnterEvent() {
  const bool adding = IsAdding(work_code_);
  EventRecord& record = CurrentRecord();

  enum class Step { kStart, kDate, kType, kDescription, kDescriptionLines, kPerson, kRejected };
  Step step = Step::kStart;
  for (;;) {
    switch (step) {
      case Step::kStart:
        if (adding) ClearWholeScreen();
        // A resume code names the prompt to begin at; it is used once.
        switch (ResumePlace(help_code_).value_or(ResumeAt::kDate)) {
          case ResumeAt::kType:
            step = Step::kType;
            break;
          case ResumeAt::kDescription:
            step = Step::kDescriptionLines;
            break;
          case ResumeAt::kPerson:
            step = Step::kPerson;
            break;
          case ResumeAt::kDate:
          case ResumeAt::kBrowsing:
            step = Step::kDate;
            break;
        }
        if (IsFormResumeCode(help_code_)) help_code_ = HelpContext::kNone;
        break;

      case Step::kDate: {
        std::optional<std::string> typed = con_.ReadText(kDatePrompt);
        if (!typed) break;  // refused: the prompt is asked again
        record.date_text = std::move(*typed);
        if (IsHelpAnswer(record.date_text)) {
          if (Next next = HelpAtPrompt(record.date_text, HelpContext::kDatePrompt)) return next;
          step = Step::kType;
          break;
        }
        record.date_text = NormaliseDate(record.date_text);
        if (RejectDate(record.date_text)) {
          step = Step::kRejected;
          break;
        }
        DateToDayNumber(record.date_text, record.day_number);
        step = Step::kType;
        break;
      }

      case Step::kType: {
        std::optional<std::string> typed = con_.ReadText(kTypePrompt);
        if (!typed) break;
        record.event_text = std::move(*typed);
        if (IsHelpAnswer(record.event_text)) {
          if (Next next = HelpAtPrompt(record.event_text, HelpContext::kTypePrompt)) return next;
          step = Step::kPerson;
          break;
        }
        const char type = record.event_text.empty() ? ' ' : record.event_text[0];
        step = Step::kPerson;
        if (std::optional<std::string_view> word = EventTypeWord(type)) {
          record.event_text = *word;
        } else {
          record.event_text = std::string(1, type);
          step = Step::kDescription;
        }
        break;
      }

      case Step::kDescription:
        con_.PrintText("What you entered is not part of the preset answers.", true);
        step = Step::kDescriptionLines;
        break;

      case Step::kDescriptionLines: {
        con_.PrintText(BracketLine(kDescriptionQuestion), true);
        std::optional<std::string> typed = con_.ReadText(kBracketPrompt);
        if (!typed) break;
        std::string answer = std::move(*typed);
        if (!Storable(record, &EventRecord::event_text, answer)) {
          con_.PrintText(kCannotStore, true);
          break;
        }
        record.event_text = std::move(answer);
        if (IsHelpAnswer(record.event_text)) {
          if (Next next = HelpAtPrompt(record.event_text, HelpContext::kDescriptionPrompt))
            return next;
        }
        step = Step::kPerson;
        break;
      }

      case Step::kPerson: {
        con_.PrintText(BracketLine(kPersonQuestion), true);
        std::optional<std::string> typed = con_.ReadText(kBracketPrompt);
        if (!typed) break;
        std::string answer = std::move(*typed);
        if (!Storable(record, &EventRecord::person_text, answer)) {
          con_.PrintText(kCannotStore, true);
          break;
        }
        record.person_text = std::move(answer);
        if (IsHelpAnswer(record.person_text)) {
          if (Next next = HelpAtPrompt(record.person_text, HelpContext::kPersonPrompt)) return next;
        }
        con_.PrintText("", true);
        return std::nullopt;
      }

      case Step::kRejected: {
        con_.PrintText("This date cannot be used: ", false);
        con_.PrintText(record.date_text, true);
        const Reply reply =
            JudgeAnswer(con_.AskQuestion("Do you want to continue (default is <y>es)"));
        if (reply == Reply::kHelp) {
          help_code_ = HelpContext::kDatePrompt;
          return ShowHelp();
        }
        // ClearMode is still kWholeScreen here, on every way into the form:
        // the whole screen is cleared.
        ClearRegion(region_);
        if (reply == Reply::kYes) {
          step = Step::kStart;
          break;
        }
        SortAndSave();
        EndProgram();
      }
    }
  }
}

}  // namespace tolvenar
