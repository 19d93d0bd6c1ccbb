#include "ical/import.h"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <set>
#include <utility>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/screen/cp437.h"
#include "common/storage/event_wording.h"
#include "common/time/calendar.h"
#include "ical/calendar_format.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

/// The month and day an event starts on. A date, a floating time and a time
/// in a named zone give the date written; a UTC time gives the local date of
/// that moment. nullopt when the date does not exist.
std::optional<MonthDay> StartDate(icaltimetype start) {
  if (icaltime_is_null_time(start)) return std::nullopt;
  if (start.month < 1 || start.month > 12 || start.day < 1 ||
      start.day > DaysInMonth(start.year, start.month)) {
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
    // The last day of the month is its date when that is the start's day in
    // every year: January 31, and February 29 (February 28 in other years).
    const bool last_day =
        rule.by_month_day[i] == -1 && start.day == DaysInFixedYearMonth(start.month);
    if (rule.by_month_day[i] != start.day && !last_day) return false;
  }
  return true;
}

/// The year of the last date of a yearly series with an end (UNTIL or COUNT)
/// when that date lies before today; nullopt when the series has no end or
/// still has a date to come.
std::optional<int> EndedInYear(const icalrecurrencetype& rule, icaltimetype start,
                               const std::tm& today) {
  if (rule.count <= 0 && icaltime_is_null_time(rule.until)) return std::nullopt;
  icalrecur_iterator* dates = icalrecur_iterator_new(rule, start);
  if (dates == nullptr) return std::nullopt;
  const auto before_today = [&today](const icaltimetype& date) {
    const int year = today.tm_year + 1900, month = today.tm_mon + 1, day = today.tm_mday;
    if (date.year != year) return date.year < year;
    if (date.month != month) return date.month < month;
    return date.day < day;
  };
  std::optional<int> last_year;
  bool ended = true;
  // One date a year: the bound is far beyond any series that can end before today.
  for (int i = 0; i < 100000; ++i) {
    const icaltimetype date = icalrecur_iterator_next(dates);
    if (icaltime_is_null_time(date)) break;
    if (!before_today(date)) {
      ended = false;
      break;
    }
    last_year = date.year;
  }
  icalrecur_iterator_free(dates);
  if (!ended) return std::nullopt;
  return last_year ? last_year : std::optional<int>(start.year);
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
        TrimBlanks(EventWords(*event_text, *person_text)) != TrimBlanks(summary)) {
      return std::nullopt;
    }
    return SummaryFields{std::move(*event_text), std::move(*person_text)};
  }
  return std::nullopt;
}

/// The X-LIC-ERROR properties (what libical could not read) of a component
/// and everything inside it, those in explained left out, appended to *errors.
void CollectErrors(icalcomponent* component, const std::set<icalproperty*>& explained,
                   std::vector<icalproperty*>* errors) {
  for (icalproperty* error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
       error != nullptr;
       error = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
    if (explained.count(error) == 0) errors->push_back(error);
  }
  for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
       inner != nullptr; inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    CollectErrors(inner, explained, errors);
  }
}

/// The number of libical's reports in an event that a property of that name
/// could not be read ("... in RRULE property ..."); each is added to *explained.
int ExplainErrorsAbout(icalcomponent* event, std::string_view property_name,
                       std::set<icalproperty*>* explained) {
  const std::string needle = std::string(property_name) + " property";
  int count = 0;
  for (icalproperty* error = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY);
       error != nullptr; error = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
    const char* text = icalproperty_get_xlicerror(error);
    if (text != nullptr && std::string_view(text).find(needle) != std::string_view::npos) {
      explained->insert(error);
      ++count;
    }
  }
  return count;
}

/// The lines of a text as libical reads them, folded lines joined: each with
/// the number of the line it starts on.
struct NumberedLine {
  size_t number = 0;
  std::string text;
};
std::vector<NumberedLine> UnfoldedLines(std::string_view text) {
  std::vector<NumberedLine> lines;
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      lines.back().text.append(line.substr(1));
    } else {
      lines.push_back({number, std::string(line)});
    }
    start = end + 1;
  }
  return lines;
}

/// True when the line may be the one that libical's report quotes. A report
/// is its words, ": " and the piece of the line it could not read: the whole
/// line, the property's name, a parameter, or the value of the property the
/// words name ("Can't parse as DATE value in DTSTART property. ...: 2000011").
bool IsLineOfError(std::string_view line, std::string_view error) {
  const size_t colon = error.find(": ");
  if (colon == std::string_view::npos) return false;
  const std::string_view words = error.substr(0, colon);
  const std::string_view quoted = TrimBlanks(error.substr(colon + 2));
  if (quoted.empty()) return false;
  line = TrimBlanks(line);
  if (words.starts_with("Got a data line")) return line.starts_with(quoted);
  if (words == "Parse error in property name") {
    return AsciiStartsWithIgnoringCase(line, quoted) &&
           (line.size() == quoted.size() || line[quoted.size()] == ';' ||
            line[quoted.size()] == ':');
  }
  if (const size_t in = words.find(" value in "); in != std::string_view::npos) {
    const std::string_view property = words.substr(in + 10, words.find(' ', in + 10) - in - 10);
    if (!AsciiStartsWithIgnoringCase(line, property)) return false;
  }
  return line.find(quoted) != std::string_view::npos;
}

/// The most of libical's reports that are placed on lines of the text.
constexpr size_t kErrorsPlaced = 4 * kUnreadableLinesShown;

/// The texts of the first kErrorsPlaced of libical's reports, appended to *texts.
void AddErrorTexts(const std::vector<icalproperty*>& errors, std::vector<std::string>* texts) {
  for (icalproperty* error : errors) {
    if (texts->size() == kErrorsPlaced) return;
    const char* text = icalproperty_get_xlicerror(error);
    texts->emplace_back(text != nullptr ? text : "");
  }
}

/// The numbers of the lines of the text that the reports quote, the first
/// kUnreadableLinesShown of them in order. Each report takes the first line
/// after the one the report before it took (from the start again when there
/// is none) that it may quote and that quotes no other report of its words.
std::vector<size_t> LinesOfErrors(std::string_view text, const std::vector<std::string>& errors) {
  if (errors.empty()) return {};
  const std::vector<NumberedLine> lines = UnfoldedLines(text);
  if (lines.empty()) return {};
  std::set<std::pair<size_t, std::string_view>> taken;  // line index, report
  std::set<size_t> numbers;
  size_t cursor = 0;
  // Reports stand in the order of their lines but for the few of a calendar
  // after its events: a bounded number of them is looked for.
  const size_t looked_for = std::min(errors.size(), kErrorsPlaced);
  for (size_t e = 0; e < looked_for; ++e) {
    const std::string_view error(errors[e]);
    if (error.empty()) continue;
    for (size_t k = 0; k < lines.size(); ++k) {
      const size_t i = (cursor + k) % lines.size();
      if (taken.count({i, error}) == 0 && IsLineOfError(lines[i].text, error)) {
        taken.insert({i, error});
        numbers.insert(lines[i].number);
        cursor = i;
        break;
      }
    }
  }
  std::vector<size_t> first(numbers.begin(), numbers.end());
  if (first.size() > kUnreadableLinesShown) first.resize(kUnreadableLinesShown);
  return first;
}

/// The value of the first X- property of that name, or nullptr.
const char* XValue(icalcomponent* event, std::string_view x_name) {
  for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_X_PROPERTY);
       property != nullptr; property = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(property);
    if (name != nullptr && AsciiEqualIgnoringCase(name, x_name))
      return icalproperty_get_x(property);
  }
  return nullptr;
}

/// The summary of a VEVENT, whose line ends and tabs separate words as a
/// blank does.
std::string SummaryOf(icalcomponent* event) {
  const char* summary_text = icalcomponent_get_summary(event);
  std::string summary = summary_text ? summary_text : "";
  for (char& c : summary) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return summary;
}

/// The date a VEVENT starts on (*start its time as written); nullopt with
/// *problem set when it has none or none that exists.
std::optional<MonthDay> StartOf(icalcomponent* event, std::set<icalproperty*>* explained,
                                icaltimetype* start, std::string* problem) {
  icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (start_property == nullptr) {
    if (ExplainErrorsAbout(event, "DTSTART", explained) > 0) {
      *problem = "its start date cannot be read";
    } else {
      *problem = "it has no start date";
    }
    return std::nullopt;
  }
  *start = icalproperty_get_dtstart(start_property);
  const std::optional<MonthDay> date = StartDate(*start);
  if (!date) {
    *problem = std::string("its start date ") + icaltime_as_ical_string(*start) + " does not exist";
  }
  return date;
}

/// Why a VEVENT that starts at start is not an event of every year on its
/// date, as those of the event file are; empty when it is one.
std::string WhyNotYearly(icalcomponent* event, const icaltimetype& start, const std::tm& today,
                         std::set<icalproperty*>* explained) {
  if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) return "it is cancelled";
  if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
    return "it changes one date of a repeating event";
  }
  if (ExplainErrorsAbout(event, "RRULE", explained) > 0) return "its repeat rule cannot be read";
  if (icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr) {
    return "it repeats other than once a year on its date";
  }
  for (icalproperty* rule_property = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
       rule_property != nullptr;
       rule_property = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype rule = icalproperty_get_rrule(rule_property);
    if (rule.rscale != nullptr && !AsciiEqualIgnoringCase(rule.rscale, "GREGORIAN")) {
      // A day of the Chinese or the Hebrew year falls on another of ours each year.
      return "its yearly day is one of another calendar (" + ShortText(rule.rscale) + ")";
    }
    if (!RepeatsYearlyOnItsDate(rule, start))
      return "it repeats other than once a year on its date";
    if (const std::optional<int> year = EndedInYear(rule, start, today)) {
      return "its yearly series ended in " + std::to_string(*year);
    }
  }
  return "";
}

/// The fields of a summary (UTF-8) as a writer of the kind field_type names
/// means them: a birthday calendar's names its person, any other is worded.
SummaryFields FieldsOfWriter(const char* field_type, std::string_view text) {
  const std::string_view birthday_person = PersonOfBirthdayCalendar(text);
  if (field_type != nullptr && AsciiEqualIgnoringCase(field_type, "BDAY") &&
      !birthday_person.empty()) {
    return SummaryFields{"birthday", std::string(birthday_person)};
  }
  if (field_type != nullptr && AsciiEqualIgnoringCase(field_type, "ANNIVERSARY") &&
      !birthday_person.empty()) {
    return SummaryFields{"anniversary", std::string(birthday_person)};
  }
  return FieldsFromSummary(text);
}

/// The fields of a summary that the export did not write, spelled as code
/// page 437 can hold them, the respelling noted in *result; nullopt with
/// result->problem set when nothing or too much is left.
std::optional<SummaryFields> RespelledFields(icalcomponent* event, const std::string& summary,
                                             CalendarEvent* result) {
  // The nearest spelling that code page 437 can hold.
  const Respelling respelling = RespellForCp437(summary);
  const std::string kept(TrimBlanks(respelling.text));
  if (kept.empty()) {
    result->problem = summary.empty() || respelling.dropped.empty()
                          ? "it has no summary"
                          : "its summary holds no character that code page 437 has";
    return std::nullopt;
  }
  // The bound holds for what is stored: a character may respell as many.
  if (CharacterCount(kept) > kMaxImportedText) {
    result->problem = "its summary spelled for code page 437 is longer than " +
                      std::to_string(kMaxImportedText) + " characters";
    return std::nullopt;
  }
  const char* field_type = XValue(event, "X-NEXTCLOUD-BC-FIELD-TYPE");
  SummaryFields fields = FieldsOfWriter(field_type, kept);
  // A summary that code page 437 holds as it is has nothing to name.
  if (respelling.respelled.empty() && respelling.dropped.empty()) return fields;
  // The respelling named is that of the texts stored: the summary as
  // written, taken apart the same way, gives them respelled ("Ann Lee"
  // of "Ann Lee\u2019s Birthday" needs none).
  const SummaryFields written = FieldsOfWriter(field_type, summary);
  const Respelling event_respelling = RespellForCp437(written.event_text);
  const Respelling person_respelling = RespellForCp437(written.person_text);
  if (TrimBlanks(event_respelling.text) == fields.event_text &&
      TrimBlanks(person_respelling.text) == fields.person_text) {
    NoteRespelling(written.event_text, event_respelling, result);
    NoteRespelling(written.person_text, person_respelling, result);
  } else {
    NoteRespelling(summary, respelling, result);
  }
  return fields;
}

/// The record of fields on date; nullopt with *problem set when the event
/// file cannot hold it as it is.
std::optional<EventRecord> RecordOf(const SummaryFields& fields, MonthDay date,
                                    std::string* problem) {
  std::optional<std::string> event_text = Utf8ToCp437Exact(fields.event_text);
  std::optional<std::string> person_text = Utf8ToCp437Exact(fields.person_text);
  if (!event_text || !person_text) {
    // Only the texts the export itself wrote can get here.
    *problem = "its text holds characters that code page 437 lacks";
    return std::nullopt;
  }
  EventRecord record;
  // StartDate gives only days that exist, each a day of the fixed year.
  record.day_number = DayNumberOf(date.month, date.day).value_or(0);
  record.event_text = std::move(*event_text);
  record.person_text = std::move(*person_text);
  if (!RecordRoundTrips(record)) {
    *problem = std::string("it would not read back from ") + std::string(kEventFileName);
    return std::nullopt;
  }
  return record;
}

/// What one VEVENT stands for; *explained gets libical's reports of lines it
/// could not read that the problem names.
CalendarEvent Describe(icalcomponent* event, const std::tm& today,
                       std::set<icalproperty*>* explained) {
  CalendarEvent result;
  if (const char* uid = icalcomponent_get_uid(event)) result.uid = uid;
  const std::string summary = SummaryOf(event);
  result.name = summary.empty() ? "an event without a summary" : "\"" + ShortText(summary) + "\"";
  // A record this program exported comes back whole, whatever its length:
  // the event file's own bound holds for it.
  std::optional<SummaryFields> fields = ExportedFields(event, summary);
  if (CharacterCount(summary) > kMaxImportedText && !fields) {
    result.problem =
        "its summary is longer than " + std::to_string(kMaxImportedText) + " characters";
    return result;
  }
  icaltimetype start{};
  const std::optional<MonthDay> date = StartOf(event, explained, &start, &result.problem);
  if (!date) return result;
  result.name += " on " + MonthDayText(date->month, date->day);
  result.problem = WhyNotYearly(event, start, today, explained);
  if (!result.problem.empty()) return result;
  if (!fields) fields = RespelledFields(event, summary, &result);
  if (!fields) return result;
  result.record = RecordOf(*fields, *date, &result.problem);
  if (result.record && icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) == nullptr) {
    result.one_off_summary = summary;
    result.one_off_year = start.year;
  }
  return result;
}

/// The words the reminder report prints for a record, without the blanks
/// around them: what tells two records apart for the import.
std::string ReportWords(const EventRecord& record) {
  return std::string(TrimBlanks(EventWords(record.event_text, record.person_text)));
}

/// What tells two records apart for the import: the day and the report's
/// words ("Dentist" of "me" and "Dentist me" of nobody are one).
using RecordKey = std::pair<DayNumber, std::string>;

RecordKey KeyOf(const EventRecord& record) { return {record.day_number, ReportWords(record)}; }

/// The line of text that starts at start, without its line end; *next
/// becomes the start of the line after it (text.size() at the end).
std::string_view LineAt(std::string_view text, size_t start, size_t* next) {
  size_t end = text.find('\n', start);
  *next = end == std::string_view::npos ? text.size() : end + 1;
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

/// True when the line that starts at start continues the one before it.
bool IsContinuation(std::string_view text, size_t start) {
  return start < text.size() && (text[start] == ' ' || text[start] == '\t');
}

/// The text without the alarms of its events, which the import does not
/// read and on which libical would spend a third of its time (an export
/// gives each event two). Only an alarm of plain lines is left out: its
/// "BEGIN:VALARM" and "END:VALARM" whole lines, no component begun or ended
/// between them; anything else stays for libical to read as before.
std::string WithoutAlarms(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  size_t copied = 0;  // text before this is in kept, or left out
  size_t next = 0;
  for (size_t start = 0; start < text.size(); start = next) {
    if (!AsciiEqualIgnoringCase(LineAt(text, start, &next), "BEGIN:VALARM") ||
        IsContinuation(text, next)) {
      continue;
    }
    size_t after = next;
    for (size_t line = next; line < text.size(); line = after) {
      const std::string_view content = LineAt(text, line, &after);
      if (!AsciiStartsWithIgnoringCase(content, "BEGIN:") &&
          !AsciiStartsWithIgnoringCase(content, "END:")) {
        continue;
      }
      if (AsciiEqualIgnoringCase(content, "END:VALARM") && !IsContinuation(text, after)) {
        kept.append(text.substr(copied, start - copied));
        copied = after;
        next = after;
      }
      break;  // the alarm ends here, or another component stands in it
    }
  }
  kept.append(text.substr(copied));
  return kept;
}

/// The properties of an event that Describe reads, and libical's own reports
/// of lines it could not read: the only lines of an event that libical is
/// given with the event. Everything else the import never reads.
constexpr std::array<std::string_view, 9> kReadProperties = {
    "SUMMARY",    "DTSTART", "STATUS",        "RECURRENCE-ID",
    "RRULE",      "RDATE",   kRecordProperty, "X-NEXTCLOUD-BC-FIELD-TYPE",
    "X-LIC-ERROR"};
/// How many properties of each of those names an event gives libical; more
/// go with the lines never read. libical's parser takes time that grows with
/// the number of properties of a component times the number of them it
/// cannot read (it looks for each such one from the first to drop it).
constexpr int kMaxReadPropertiesOfAName = 16;
/// The most lines never read that libical is given at once, only to hear
/// how many of them it cannot read.
constexpr int kUnreadBatchLines = 64;

/// The name of the property on a logical line (its lines with their line
/// ends) as libical reads it: unfolded, up to its first ";" or ":", without
/// the white space at its end, in upper case.
std::string PropertyName(std::string_view raw) {
  std::string name;
  size_t next = 0;
  for (size_t start = 0; start < raw.size(); start = next) {
    std::string_view line = LineAt(raw, start, &next);
    if (start > 0) line.remove_prefix(1);  // the blank of a fold
    const size_t end = line.find_first_of(";:");
    name.append(line.substr(0, std::min(end, line.size())));
    if (end != std::string_view::npos) break;
  }
  while (!name.empty() && (name.back() == ' ' || (name.back() >= '\t' && name.back() <= '\r'))) {
    name.pop_back();
  }
  return AsciiUpper(name);
}

/// The component a logical line begins or ends ("BEGIN:VEVENT" gives
/// VEVENT), or empty for another line.
std::string_view ComponentOf(std::string_view line, std::string_view keyword) {
  if (line.size() <= keyword.size() || !AsciiStartsWithIgnoringCase(line, keyword)) return {};
  return line.substr(keyword.size());
}

/// True when a line, unfolded, holds what Describe looks for in libical's
/// reports ("DTSTART property"): a line that libical cannot read may be
/// reported in its own words, and so stays with its event.
bool NamesExplainedProperty(std::string_view raw) {
  std::string unfolded;
  size_t next = 0;
  for (size_t start = 0; start < raw.size(); start = next) {
    std::string_view line = LineAt(raw, start, &next);
    if (start > 0) line.remove_prefix(1);  // the blank of a fold
    unfolded.append(line);
  }
  return unfolded.find("DTSTART property") != std::string::npos ||
         unfolded.find("RRULE property") != std::string::npos;
}

/// True when a component's name is one libical reads as it stands.
bool IsPlainComponentName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsAsciiAlphanumeric(c) && c != '-') return false;
  }
  return true;
}

/// Reads a calendar text one component of a calendar at a time: each event
/// is given to libical alone, inside an empty calendar, with only the lines
/// that Describe reads, and freed before the next; every other line goes to
/// libical in small batches inside the components it stands in, only to be
/// counted when libical cannot read it. So memory stays flat in the number
/// of events, and time in the number of lines of one event. Gives nullopt
/// for a text of another shape than calendars of nested components with
/// nothing around them (a line outside a calendar, an END that ends another
/// component than the last one begun, a BEGIN or END folded or with
/// parameters): libical reads such a text whole, as it stands.
class CalendarInParts {
 public:
  explicit CalendarInParts(std::time_t now) { localtime_r(&now, &today_); }
  /// Reads only the identifiers of the calendar into *ids: its events are
  /// not described, and the lines never read are not counted.
  explicit CalendarInParts(CalendarIdentifiers* ids) : ids_(ids) {}

  std::optional<CalendarContent> Read(std::string_view text) {
    // libical reads a C string: nothing after a zero byte.
    text = text.substr(0, text.find('\0'));
    size_t next = 0;
    for (size_t start = 0; start < text.size(); start = next) {
      // The logical line: the line at start and the lines folded onto it.
      std::string_view first = LineAt(text, start, &next);
      bool folded = false;
      while (IsContinuation(text, next)) {
        size_t after = 0;
        LineAt(text, next, &after);
        next = after;
        folded = true;
      }
      std::string_view raw = text.substr(start, next - start);
      if (!Take(first, raw, folded)) return std::nullopt;
    }
    // A text of neither calendars nor events fails as libical reads it whole.
    if (!open_.empty() || calendars_ + bare_events_ == 0) return std::nullopt;
    if (ids_ != nullptr) {
      ids_->one_calendar = calendars_ == 1;
      if (!ids_->one_calendar) ids_->product_id.clear();  // several calendars have none
    }
    FlushUnread();
    JoinYearlyOneOffs(content_.events);
    content_.unreadable_lines = errors_;
    return std::move(content_);
  }

  /// The texts of the first of libical's reports of lines it could not read
  /// (those an event's problem names left out), in the order of the text.
  const std::vector<std::string>& error_texts() const { return error_texts_; }

 private:
  /// Takes one logical line (first: its first line without the line end;
  /// raw: all its bytes); false when the text is of another shape.
  bool Take(std::string_view first, std::string_view raw, bool folded) {
    const std::string_view begun = ComponentOf(first, "BEGIN:");
    const std::string_view ended = ComponentOf(first, "END:");
    const std::string name = PropertyName(raw);
    if ((name == "BEGIN" || name == "END") &&
        (folded || !IsPlainComponentName(begun.empty() ? ended : begun))) {
      return false;
    }
    if (!begun.empty()) {
      const bool calendar = AsciiEqualIgnoringCase(begun, "VCALENDAR");
      if (open_.empty() && !calendar && ids_ == nullptr) {
        // A component without a calendar around it (a VEVENT as some
        // programs keep one) stands in a calendar of its own.
        open_.push_back("VCALENDAR");
        bare_ = true;
      } else if (open_.empty() != calendar) {
        return false;  // calendars hold the rest, and only they
      }
      open_.push_back(begun);
      if (calendar) ++calendars_;
      if (open_.size() == 2 && AsciiEqualIgnoringCase(begun, "VEVENT")) {
        if (bare_) ++bare_events_;
        in_event_ = true;
        event_ = "BEGIN:VCALENDAR\r\n";
        event_.append(raw);
        kept_.fill(0);
        uids_kept_ = 0;
      }
      return true;
    }
    if (!ended.empty()) {
      if (open_.empty() || !AsciiEqualIgnoringCase(open_.back(), ended)) return false;
      open_.pop_back();
      const bool bare_ended = bare_ && open_.size() == 1;
      if (in_event_ && open_.size() == 1) {
        event_.append(raw);
        if (!raw.ends_with('\n')) event_ += "\r\n";
        event_ += "END:VCALENDAR\r\n";
        in_event_ = false;
        if (!DescribeEvent()) return false;
      }
      if (bare_ended) {
        open_.pop_back();
        bare_ = false;
      }
      return true;
    }
    if (open_.empty()) return false;  // a line outside every calendar
    if (in_event_ && open_.size() == 2 && (Kept(name) || NamesExplainedProperty(raw))) {
      event_.append(raw);
      if (!raw.ends_with('\n')) event_ += "\r\n";
    } else if (ids_ != nullptr) {
      // The first calendar's product identifier, as libical reads it.
      if (open_.size() == 1 && calendars_ == 1 && name == "PRODID" && !product_id_seen_) {
        const ComponentPtr root(icalparser_parse_string(
            ("BEGIN:VCALENDAR\r\n" + std::string(raw) + "\r\nEND:VCALENDAR\r\n").c_str()));
        icalproperty* id =
            root ? icalcomponent_get_first_property(root.get(), ICAL_PRODID_PROPERTY) : nullptr;
        if (const char* value = id ? icalproperty_get_prodid(id) : nullptr) {
          ids_->product_id = value;
          product_id_seen_ = true;
        }
      }
    } else {
      AddUnread(raw);
    }
    return true;
  }

  /// True when a property of that name in an event goes to libical with it.
  bool Kept(const std::string& name) {
    if (name == "UID") return uids_kept_++ < kMaxReadPropertiesOfAName;
    for (size_t i = 0; i < kReadProperties.size(); ++i) {
      if (name == kReadProperties[i]) return kept_[i]++ < kMaxReadPropertiesOfAName;
    }
    return false;
  }

  /// Gives the event in event_ to libical and describes it.
  bool DescribeEvent() {
    ComponentPtr root(icalparser_parse_string(event_.c_str()));
    std::set<icalproperty*> explained;  // the reports that an event's problem names
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) return false;
    for (icalcomponent* event =
             icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
      if (ids_ != nullptr) {
        const char* uid = icalcomponent_get_uid(event);
        ids_->uids.emplace_back(uid ? uid : "");
      } else {
        content_.events.push_back(Describe(event, today_, &explained));
      }
    }
    if (ids_ == nullptr) NoteErrors(root.get(), explained);
    return true;
  }

  /// Counts the reports in a piece given to libical, but for those explained,
  /// and keeps the texts of the first.
  void NoteErrors(icalcomponent* root, const std::set<icalproperty*>& explained) {
    std::vector<icalproperty*> errors;
    CollectErrors(root, explained, &errors);
    errors_ += static_cast<int>(errors.size());
    AddErrorTexts(errors, &error_texts_);
  }

  /// Adds a line never read to the batch of its components.
  void AddUnread(std::string_view raw) {
    if (ids_ != nullptr) return;
    if (unread_count_ == kUnreadBatchLines || unread_context_ != open_) FlushUnread();
    if (unread_count_ == 0) unread_context_ = open_;
    unread_.append(raw);
    if (!raw.ends_with('\n')) unread_ += "\r\n";
    ++unread_count_;
  }

  /// Counts the lines of the batch that libical cannot read.
  void FlushUnread() {
    if (unread_count_ == 0) return;
    std::string batch;
    for (std::string_view component : unread_context_) {
      batch += "BEGIN:";
      batch.append(component);
      batch += "\r\n";
    }
    batch += unread_;
    for (auto component = unread_context_.rbegin(); component != unread_context_.rend();
         ++component) {
      batch += "END:";
      batch.append(*component);
      batch += "\r\n";
    }
    const ComponentPtr root(icalparser_parse_string(batch.c_str()));
    if (root) NoteErrors(root.get(), {});
    unread_.clear();
    unread_count_ = 0;
  }

  CalendarIdentifiers* ids_ = nullptr;
  bool product_id_seen_ = false;
  int uids_kept_ = 0;
  std::tm today_{};
  CalendarContent content_;
  int errors_ = 0;  ///< libical's reports of lines it could not read, but for those explained
  std::vector<std::string> error_texts_;  ///< the first of them
  int calendars_ = 0;
  bool bare_ = false;    ///< open_[0] stands for a calendar around a component without one
  int bare_events_ = 0;  ///< events without a calendar around them
  std::vector<std::string_view> open_;              ///< the components begun and not ended yet
  bool in_event_ = false;                           ///< open_[1] is an event
  std::string event_;                               ///< the event's calendar text so far
  std::array<int, kReadProperties.size()> kept_{};  ///< its properties of each read name
  std::vector<std::string_view> unread_context_;    ///< the components of the lines in unread_
  std::string unread_;                              ///< lines never read, for libical to count
  int unread_count_ = 0;
};

/// True when the text starts as UTF-16 of ASCII characters without a byte
/// order mark: in each of its first units (up to 16, at least 4) the byte at
/// zero_at (1 for little-endian, 0 for big-endian) is zero and the other is
/// not. No UTF-8 text starts with zero bytes.
bool IsUtf16WithoutMark(std::string_view text, size_t zero_at) {
  const size_t units = std::min<size_t>(text.size() / 2, 16);
  if (units < 4) return false;
  for (size_t i = 0; i < units; ++i) {
    if (text[2 * i + zero_at] != '\0' || text[2 * i + 1 - zero_at] == '\0') return false;
  }
  return true;
}

/// ReadCalendar (in_parts) or ReadCalendarAtOnce.
CalendarContent ReadCalendarText(std::string_view text, std::string_view source, std::time_t now,
                                 bool in_parts);

}  // namespace

UnreadableCalendar BrokenUtf16(std::string_view source) {
  return UnreadableCalendar(FileInState(source, "is UTF-16 that cannot be read"),
                            "it is UTF-16 that cannot be read");
}

CalendarContent ReadCalendar(std::string_view text, std::string_view source, std::time_t now) {
  return ReadCalendarText(text, source, now, /*in_parts=*/true);
}

CalendarIdentifiers ReadCalendarIdentifiers(std::string_view text, bool in_parts) {
  LibraryChatterSilenced silenced;
  if (in_parts) {
    CalendarIdentifiers ids;
    if (CalendarInParts(&ids).Read(text)) return ids;
  }
  CalendarIdentifiers ids;
  const std::string data(text);  // libical reads a C string
  const ComponentPtr root(icalparser_parse_string(data.c_str()));
  if (!root) return ids;
  const auto take = [](icalcomponent* calendar, std::vector<std::string>* uids) {
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      const char* uid = icalcomponent_get_uid(event);
      uids->emplace_back(uid ? uid : "");
    }
  };
  ids.one_calendar = icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT;
  if (ids.one_calendar) {
    if (icalproperty* id = icalcomponent_get_first_property(root.get(), ICAL_PRODID_PROPERTY)) {
      if (const char* value = icalproperty_get_prodid(id)) ids.product_id = value;
    }
    take(root.get(), &ids.uids);
  }
  for (icalcomponent* calendar =
           icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
       calendar != nullptr;
       calendar = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
    take(calendar, ids.one_calendar ? &ids.nested_uids : &ids.uids);
  }
  return ids;
}

CalendarContent ReadCalendarAtOnce(std::string_view text, std::string_view source,
                                   std::time_t now) {
  return ReadCalendarText(text, source, now, /*in_parts=*/false);
}

namespace {

CalendarContent ReadCalendarText(std::string_view text, std::string_view source, std::time_t now,
                                 bool in_parts) {
  std::string converted;
  const std::optional<std::string_view> utf8 = TextInUtf8(text, &converted);
  if (!utf8) throw BrokenUtf16(source);
  // libical's line reader would take seconds over one very long line.
  for (size_t start = 0; start < utf8->size();) {
    size_t end = utf8->find('\n', start);
    if (end == std::string::npos) end = utf8->size();
    if (end - start > kMaxCalendarLine) {
      const std::string problem = "it has a line longer than " + std::string(kMaxCalendarLineText);
      throw UnreadableCalendar(RefusedFile(source, "read", problem), problem);
    }
    start = end + 1;
  }
  const std::string data = WithoutAlarms(*utf8);  // libical reads a C string
  if (in_parts) {
    LibraryChatterSilenced silenced;
    CalendarInParts parts(now);
    if (std::optional<CalendarContent> content = parts.Read(data)) {
      content->unreadable_line_numbers = LinesOfErrors(*utf8, parts.error_texts());
      return *content;
    }
  }
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(data.c_str()));
  }
  const auto no_calendar = [source] {
    return UnreadableCalendar(FileInState(source, "holds no iCalendar calendar"),
                              "it holds no iCalendar calendar");
  };
  if (!root) throw no_calendar();

  // The events of a calendar, and a VEVENT without a calendar around it (as
  // some programs keep an event) as a calendar of that one event.
  bool any_calendar = false;
  std::vector<icalcomponent*> events;
  const auto take = [&](icalcomponent* component) {
    if (icalcomponent_isa(component) == ICAL_VEVENT_COMPONENT) {
      any_calendar = true;
      events.push_back(component);
    } else if (icalcomponent_isa(component) == ICAL_VCALENDAR_COMPONENT) {
      any_calendar = true;
      for (icalcomponent* event =
               icalcomponent_get_first_component(component, ICAL_VEVENT_COMPONENT);
           event != nullptr;
           event = icalcomponent_get_next_component(component, ICAL_VEVENT_COMPONENT)) {
        events.push_back(event);
      }
    }
  };
  if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
    // Several calendars, or events, one after the other.
    for (icalcomponent* inner = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT);
         inner != nullptr;
         inner = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
      take(inner);
    }
  } else {
    take(root.get());
  }
  if (!any_calendar) throw no_calendar();

  std::tm today{};
  localtime_r(&now, &today);
  CalendarContent content;
  std::set<icalproperty*> explained;
  LibraryChatterSilenced silenced;  // the rules' iterators report too
  for (icalcomponent* event : events) content.events.push_back(Describe(event, today, &explained));
  JoinYearlyOneOffs(content.events);
  std::vector<icalproperty*> errors;
  CollectErrors(root.get(), explained, &errors);
  content.unreadable_lines = static_cast<int>(errors.size());
  std::vector<std::string> error_texts;
  AddErrorTexts(errors, &error_texts);
  content.unreadable_line_numbers = LinesOfErrors(*utf8, error_texts);
  return content;
}

}  // namespace

std::vector<OneOffFate> YearlyOneOffFates(const std::vector<CalendarEvent>& events) {
  std::vector<OneOffFate> fates(events.size());
  for (size_t i = 0; i < events.size(); ++i) fates[i].first = i;
  std::map<std::string, std::vector<size_t>> by_summary;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].record && !events[i].one_off_summary.empty())
      by_summary[events[i].one_off_summary].push_back(i);
  }
  for (const auto& [summary, indices] : by_summary) {
    if (indices.size() < 2) continue;
    std::set<int> years;
    std::set<DayNumber> days;
    for (size_t i : indices) {
      years.insert(events[i].one_off_year);
      days.insert(events[i].record->day_number);
    }
    // Twice in one year: events of their own, not one yearly day.
    if (years.size() != indices.size()) continue;
    const OneOffFate::Kind kind = days.size() > 1 ? OneOffFate::kDiffers : OneOffFate::kJoined;
    for (size_t k = 0; k < indices.size(); ++k) {
      fates[indices[k]] = {k == 0 && kind == OneOffFate::kJoined ? OneOffFate::kKept : kind,
                           indices.front()};
    }
  }
  return fates;
}

void SkipAsOnDifferentDays(CalendarEvent* event) {
  event->name = "\"" + ShortText(event->one_off_summary) + "\"";
  event->record.reset();
  event->respelled.clear();
  event->dropped.clear();
  event->problem = "it falls on different days in different years";
  event->one_off_summary.clear();
}

void JoinYearlyOneOffs(std::vector<CalendarEvent>& events) {
  const std::vector<OneOffFate> fates = YearlyOneOffFates(events);
  size_t kept = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    // Of a summary that is one yearly event or none, only its first stays.
    if (fates[i].first != i) continue;
    if (fates[i].kind == OneOffFate::kDiffers) SkipAsOnDifferentDays(&events[i]);
    if (kept != i) events[kept] = std::move(events[i]);
    ++kept;
  }
  events.resize(kept);
}

std::optional<std::string_view> TextInUtf8(std::string_view text, std::string* storage) {
  const char* charset = nullptr;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    charset = "UTF-16";  // iconv reads the mark and drops it
  } else if (IsUtf16WithoutMark(text, 1)) {
    charset = "UTF-16LE";
  } else if (IsUtf16WithoutMark(text, 0)) {
    charset = "UTF-16BE";
  }
  if (charset != nullptr) {
    std::optional<std::string> converted = ConvertToUtf8(text, charset);
    if (!converted) return std::nullopt;
    *storage = std::move(*converted);
    return std::string_view(*storage);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

void NoteRespelling(std::string_view from, const Respelling& respelling, CalendarEvent* event) {
  event->dropped.insert(event->dropped.end(), respelling.dropped.begin(), respelling.dropped.end());
  if (respelling.respelled.empty()) return;
  event->respelled.push_back({std::string(TrimBlanks(from)),
                              std::string(TrimBlanks(respelling.text)), respelling.respelled});
}

ImportCounts MergeCalendarEvents(EventTable& table, const std::vector<CalendarEvent>& events,
                                 std::vector<std::string>* lines) {
  ImportCounts counts;
  std::set<std::string> noted;  // each respelled text once
  std::set<RecordKey> in_table;
  for (int index = 1; index <= table.count; ++index) in_table.insert(KeyOf(table[index]));
  const std::string file(kEventFileName);
  // The events that found the table full: one line for all of them.
  int not_fitting = 0;
  std::string first_not_fitting;
  for (const CalendarEvent& event : events) {
    std::string reason;
    if (!event.record) {
      reason = event.problem;
    } else if (in_table.count(KeyOf(*event.record)) > 0) {
      reason = file + " holds it already";
    } else if (table.count >= kMaxEvents) {
      if (not_fitting++ == 0) first_not_fitting = event.name;
      ++counts.skipped;
      continue;
    } else {
      table.count = static_cast<int16_t>(table.count + 1);
      table[table.count] = *event.record;
      in_table.insert(KeyOf(*event.record));
      ++counts.added;
      for (const Respelled& respelled : event.respelled) {
        if (!noted.insert(respelled.from).second) continue;
        std::string line = "Wrote \"" + respelled.to + "\" for \"" + respelled.from +
                           "\": the data file cannot hold ";
        std::set<std::string_view> named;  // each character once
        for (const std::string& character : respelled.characters) {
          if (!named.insert(character).second) continue;
          line += (named.size() == 1 ? "" : ", ") + character;
        }
        lines->push_back(line + ".");
      }
      if (!event.dropped.empty()) {
        std::string line = "Added " + event.name + " without ";
        std::set<std::string_view> named;  // each character once
        for (const std::string& dropped : event.dropped) {
          if (!named.insert(dropped).second) continue;
          line += (named.size() == 1 ? "\"" : ", \"") + dropped + "\"";
        }
        line += ", which code page 437 lacks.";
        lines->push_back(line);
      }
      continue;
    }
    ++counts.skipped;
    lines->push_back("Skipped " + event.name + ": " + reason + ".");
  }
  if (not_fitting > 0) {
    const std::string full = ": " + file + " is full (" + std::to_string(kMaxEvents) + " events).";
    lines->push_back(not_fitting == 1
                         ? "Skipped " + first_not_fitting + full
                         : "Skipped " + std::to_string(not_fitting) +
                               " events, the first of them " + first_not_fitting + full);
  }
  return counts;
}

}  // namespace tolvenar::ical
