#include "ical/import.h"

#include <libical/ical.h>

#include <array>
#include <ctime>
#include <utility>

#include "common/calendar.h"
#include "common/failure.h"
#include "ical/calendar_format.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsAsciiPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

/// Punctuation marks beyond ASCII that calendars use around names (quotes,
/// dashes, the ellipsis, the inverted marks), in UTF-8.
constexpr std::array<std::string_view, 14> kUnicodePunctuation = {
    "\u2018", "\u2019", "\u201A", "\u201C", "\u201D", "\u201E", "\u00AB",
    "\u00BB", "\u2013", "\u2014", "\u2026", "\u00B7", "\u00BF", "\u00A1"};

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

/// The word without the punctuation marks at its start and end.
std::string_view StripPunctuation(std::string_view word) {
  bool stripped = true;
  while (stripped && !word.empty()) {
    stripped = false;
    if (IsAsciiPunctuation(word.front())) {
      word.remove_prefix(1);
      stripped = true;
    } else if (IsAsciiPunctuation(word.back())) {
      word.remove_suffix(1);
      stripped = true;
    } else {
      for (std::string_view mark : kUnicodePunctuation) {
        if (word.starts_with(mark)) {
          word.remove_prefix(mark.size());
          stripped = true;
        } else if (word.ends_with(mark)) {
          word.remove_suffix(mark.size());
          stripped = true;
        }
        if (stripped) break;
      }
    }
  }
  return word;
}

/// The word without a possessive "'s" (with a straight or a curly apostrophe).
std::string_view StripPossessive(std::string_view word) {
  for (std::string_view apostrophe : {std::string_view("'"), std::string_view("\u2019")}) {
    if (word.size() > apostrophe.size() + 1 &&
        word.substr(word.size() - 1 - apostrophe.size(), apostrophe.size()) == apostrophe &&
        (word.back() == 's' || word.back() == 'S')) {
      return word.substr(0, word.size() - 1 - apostrophe.size());
    }
  }
  return word;
}

/// The words of a text, split at blanks.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

/// The person's name from the words around an event word: the words without
/// punctuation and possessive "'s", without the "the" right before the event
/// word and the "of" right after it ("the birthday of Ann").
std::string PersonFrom(std::string_view before, std::string_view after) {
  const auto bare = [](std::string_view word) {
    return StripPunctuation(StripPossessive(StripPunctuation(word)));
  };
  std::vector<std::string_view> words_before = Words(before);
  std::vector<std::string_view> words_after = Words(after);
  // Punctuation between the event word and its article or "of" does not count.
  while (!words_before.empty() && bare(words_before.back()).empty()) words_before.pop_back();
  if (!words_before.empty() && AsciiLower(bare(words_before.back())) == "the") {
    words_before.pop_back();
  }
  size_t first_after = 0;
  while (first_after < words_after.size() && bare(words_after[first_after]).empty()) ++first_after;
  if (first_after < words_after.size() && AsciiLower(bare(words_after[first_after])) == "of") {
    ++first_after;
  }

  std::string person;
  const auto add = [&](std::string_view word) {
    const std::string_view name = bare(word);
    if (name.empty()) return;
    if (!person.empty()) person += ' ';
    person += name;
  };
  for (std::string_view word : words_before) add(word);
  for (size_t i = first_after; i < words_after.size(); ++i) add(words_after[i]);
  return person;
}

/// The event's date in the 366-day year: month and day.
struct MonthDay {
  int month = 0;
  int day = 0;
};

/// The month and day an event starts on. A date, a floating time and a time
/// in a named zone give the date written; a UTC time gives the local date of
/// that moment. nullopt when the date does not exist.
std::optional<MonthDay> StartDate(icaltimetype start) {
  if (icaltime_is_null_time(start)) return std::nullopt;
  if (start.month < 1 || start.month > 12 || start.day < 1 ||
      start.day > icaltime_days_in_month(start.month, start.year)) {
    return std::nullopt;
  }
  if (!start.is_date && icaltime_is_utc(start)) {
    const std::time_t moment = icaltime_as_timet_with_zone(start, icaltimezone_get_utc_timezone());
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
    return MonthDay{local.tm_mon + 1, local.tm_mday};
  }
  return MonthDay{start.month, start.day};
}

/// The date as the event file's programs write it, "03/07".
std::string DateText(MonthDay date) {
  std::string text = std::to_string(100 + date.month).substr(1);
  text += '/';
  text += std::to_string(100 + date.day).substr(1);
  return text;
}

/// True when a yearly rule repeats an event on its own month and day every year.
bool RepeatsYearlyOnItsDate(const icalrecurrencetype& rule, const icaltimetype& start) {
  if (rule.freq != ICAL_YEARLY_RECURRENCE || rule.interval > 1) return false;
  // Rules that move the date (the second Sunday of May, day 100, week 20).
  if (rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
      rule.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
      rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX ||
      rule.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX) {
    return false;
  }
  for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (rule.by_month[i] != start.month) return false;
  }
  for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
       ++i) {
    if (rule.by_month_day[i] != start.day) return false;
  }
  return true;
}

/// The texts an export of this program wrote beside the summary, when they
/// still give that summary (a calendar that changed the summary wins). The
/// blanks around a summary do not count: readers drop them.
std::optional<SummaryFields> ExportedFields(icalcomponent* event, std::string_view summary) {
  for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_X_PROPERTY);
       property != nullptr; property = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(property);
    const char* value = icalproperty_get_x(property);
    if (name == nullptr || value == nullptr || std::string_view(name) != kRecordProperty) continue;
    const std::string_view texts(value);
    const size_t slash = texts.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::optional<std::string> event_text = PercentDecode(texts.substr(0, slash));
    std::optional<std::string> person_text = PercentDecode(texts.substr(slash + 1));
    if (!event_text || !person_text ||
        TrimBlanks(EventWording(*event_text, *person_text)) != TrimBlanks(summary)) {
      return std::nullopt;
    }
    return SummaryFields{std::move(*event_text), std::move(*person_text)};
  }
  return std::nullopt;
}

/// What one VEVENT stands for.
CalendarEvent Describe(icalcomponent* event) {
  CalendarEvent result;
  const char* summary_text = icalcomponent_get_summary(event);
  const std::string summary = summary_text ? summary_text : "";
  result.name = summary.empty() ? "an event without a summary" : "\"" + summary + "\"";

  icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (start_property == nullptr) {
    result.problem = "it has no start date";
    return result;
  }
  const icaltimetype start = icalproperty_get_dtstart(start_property);
  const std::optional<MonthDay> date = StartDate(start);
  if (!date) {
    result.problem =
        std::string("its start date ") + icaltime_as_ical_string(start) + " does not exist";
    return result;
  }
  result.name += " on " + DateText(*date);

  if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
    result.problem = "it changes one date of a repeating event";
    return result;
  }
  for (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
       rule != nullptr; rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    if (!RepeatsYearlyOnItsDate(icalproperty_get_rrule(rule), start)) {
      result.problem = "it repeats other than once a year on its date";
      return result;
    }
  }
  std::optional<SummaryFields> fields = ExportedFields(event, summary);
  if (!fields) {
    if (TrimBlanks(summary).empty()) {
      result.problem = "it has no summary";
      return result;
    }
    fields = FieldsFromSummary(summary);
  }
  std::optional<std::string> event_text = Utf8TextToCp437(fields->event_text);
  std::optional<std::string> person_text = Utf8TextToCp437(fields->person_text);
  if (!event_text || !person_text) {
    result.problem = "its text holds characters that code page 437 lacks";
    return result;
  }
  EventRecord record;
  DateToDayNumber(DateText(*date), record.day_number);
  record.event_text = std::move(*event_text);
  record.person_text = std::move(*person_text);
  if (!RecordRoundTrips(record)) {
    result.problem = std::string("it would not read back from ") + std::string(kEventFileName);
    return result;
  }
  result.record = std::move(record);
  return result;
}

/// True when records 1 to count hold a record of the same day and texts.
bool Holds(const EventTable& table, const EventRecord& record) {
  for (int index = 1; index <= table.count; ++index) {
    const EventRecord& held = table[index];
    if (held.day_number == record.day_number && held.event_text == record.event_text &&
        held.person_text == record.person_text) {
      return true;
    }
  }
  return false;
}

}  // namespace

SummaryFields FieldsFromSummary(std::string_view summary) {
  const std::string lower = AsciiLower(summary);
  size_t at = std::string::npos;
  std::string_view word;
  for (std::string_view candidate :
       {std::string_view("birthday"), std::string_view("anniversary")}) {
    const size_t found = lower.find(candidate);
    if (found < at) {
      at = found;
      word = candidate;
    }
  }
  if (at == std::string::npos) return {std::string(TrimBlanks(summary)), ""};
  return {std::string(word), PersonFrom(summary.substr(0, at), summary.substr(at + word.size()))};
}

std::vector<CalendarEvent> ReadCalendar(std::string_view text, std::string_view source) {
  const std::string data(text);
  ComponentPtr root(icalparser_parse_string(data.c_str()));
  const auto no_calendar = [source] {
    return Failure(FailureKind::kFile, std::string(source) + " holds no iCalendar calendar");
  };
  if (!root) throw no_calendar();

  std::vector<icalcomponent*> calendars;
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    calendars.push_back(root.get());
  } else if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
    // Several calendars one after the other.
    for (icalcomponent* calendar =
             icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
         calendar != nullptr;
         calendar = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
      calendars.push_back(calendar);
    }
  }
  if (calendars.empty()) throw no_calendar();

  std::vector<CalendarEvent> events;
  for (icalcomponent* calendar : calendars) {
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      events.push_back(Describe(event));
    }
  }
  return events;
}

ImportCounts MergeCalendarEvents(EventTable& table, const std::vector<CalendarEvent>& events,
                                 std::vector<std::string>* lines) {
  ImportCounts counts;
  const std::string file(kEventFileName);
  for (const CalendarEvent& event : events) {
    std::string reason;
    if (!event.record) {
      reason = event.problem;
    } else if (Holds(table, *event.record)) {
      reason = file + " holds it already";
    } else if (table.count >= kMaxEvents) {
      reason = file + " is full (" + std::to_string(kMaxEvents) + " events)";
    } else {
      table.count = static_cast<int16_t>(table.count + 1);
      table[table.count] = *event.record;
      ++counts.added;
      continue;
    }
    ++counts.skipped;
    lines->push_back("Skipped " + event.name + ": " + reason + ".");
  }
  return counts;
}

}  // namespace tolvenar::ical
