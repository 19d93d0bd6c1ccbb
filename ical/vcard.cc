#include "ical/vcard.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/number.h"
#include "common/time/calendar.h"
#include "ical/text.h"
#include "ical/vcard_lines.h"

namespace tolvenar::ical {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// A text value without its backslash escapes ("\," "\;" "\\"; a "\n" is a
/// blank), its runs of blanks and line ends as one blank, trimmed.
std::string PlainText(std::string_view value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == 'n' || next == 'N') {
        c = ' ';
        ++i;
      } else if (next == ',' || next == ';' || next == '\\' || next == ':') {
        c = next;
        ++i;
      }
    }
    if (IsBlank(c)) {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

/// The parts of a value between separators that no backslash escapes.
std::vector<std::string_view> SplitUnescaped(std::string_view value, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == separator) {
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(value.substr(start));
  return parts;
}

/// The name an N value puts together: prefixes, given names, additional names,
/// family names, suffixes.
std::string NameFromFields(std::string_view raw) {
  const std::vector<std::string_view> fields = SplitUnescaped(raw, ';');
  std::string name;
  for (size_t index : {3, 1, 2, 0, 4}) {
    if (index >= fields.size()) continue;
    for (std::string_view value : SplitUnescaped(fields[index], ',')) {
      const std::string text = PlainText(value);
      if (text.empty()) continue;
      if (!name.empty()) name += ' ';
      name += text;
    }
  }
  return name;
}

/// A month and day, with the year when the date gives one.
struct DateValue {
  std::optional<int> year;
  int month = 0;  ///< 0: not given
  int day = 0;    ///< 0: not given
};

/// The number of the digits (a very long one saturated far above any
/// year), or nullopt when the text is not all digits.
std::optional<int64_t> DigitsValue(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
  }
  return ReadNumber(digits).Floor();
}

/// The date of a date or date-and-time value: "19850704", "1985-07-04", and
/// vCard 4.0's reduced forms "--0704", "--07-04", "1985-07", "--07", "---04";
/// the time after a "T" does not count (a birthday is the day written, in
/// whatever zone). nullopt when the value is no date.
std::optional<DateValue> ParseDate(std::string_view value) {
  value = TrimBlanks(value);
  if (const size_t time = value.find_first_of("Tt"); time != std::string_view::npos)
    value = value.substr(0, time);
  DateValue date;
  // Every field is of at most four digits.
  const auto field = [](std::string_view digits) {
    return static_cast<int>(DigitsValue(digits).value_or(-1));
  };
  if (value.size() == 5 && value.starts_with("---")) {
    date.day = field(value.substr(3));
  } else if (value.starts_with("--")) {
    const std::string_view rest = value.substr(2);
    if (rest.size() == 2) {
      date.month = field(rest);
    } else if (rest.size() == 4) {
      date.month = field(rest.substr(0, 2));
      date.day = field(rest.substr(2));
    } else if (rest.size() == 5 && rest[2] == '-') {
      date.month = field(rest.substr(0, 2));
      date.day = field(rest.substr(3));
    } else {
      return std::nullopt;
    }
  } else if (value.size() >= 4) {
    date.year = field(value.substr(0, 4));
    const std::string_view rest = value.substr(4);
    if (rest.size() == 4) {
      date.month = field(rest.substr(0, 2));
      date.day = field(rest.substr(2));
    } else if (rest.size() == 6 && rest[0] == '-' && rest[3] == '-') {
      date.month = field(rest.substr(1, 2));
      date.day = field(rest.substr(4));
    } else if (rest.size() == 3 && rest[0] == '-') {
      date.month = field(rest.substr(1));
    } else if (!rest.empty()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (date.month < 0 || date.day < 0 || (date.year && *date.year < 0)) return std::nullopt;
  return date;
}

/// True when the month and day exist, in the year when one is given (February
/// 29 without a year does).
bool Exists(const DateValue& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1) return false;
  return date.day <=
         (date.year ? DaysInMonth(*date.year, date.month) : DaysInFixedYearMonth(date.month));
}

/// The kind of day a label of an address book names: "anniversary" for its
/// own label of that ("_$!<Anniversary>!$_") and for the plain word, in any
/// letter case (and "birthday" alike); the label itself for one the user wrote ("Hochzeitstag");
/// nullopt for the address book's other own labels ("_$!<Other>!$_"), which
/// name no day.
std::optional<std::string> KindOfDay(std::string_view label) {
  const bool own = label.starts_with("_$!<") && label.ends_with(">!$_") && label.size() >= 8;
  const std::string_view word = own ? label.substr(4, label.size() - 8) : label;
  for (const char* kind : {"anniversary", "birthday"}) {
    if (AsciiEqualIgnoringCase(TrimBlanks(word), kind)) return kind;
  }
  if (own) return std::nullopt;
  return std::string(TrimBlanks(word));
}

/// A date of a contact that may become an event.
struct ContactDate {
  std::string event_text;  ///< "birthday", "anniversary" or the label's words (UTF-8)
  const VcardProperty* property = nullptr;
  std::string problem;  ///< why it cannot be an event, before its value is looked at
  std::optional<std::string> value = {};  ///< its date when not the property's value
};

/// The first field of Android's own property for a contact's dates.
constexpr std::string_view kAndroidEvent = "vnd.android.cursor.item/contact_event";

/// A date that Android writes as X-ANDROID-CUSTOM ("...contact_event;
/// 2001-06-02;1;;;"): the date, then its kind (1 an anniversary, 3 a
/// birthday, 0 the label that follows, 2 another day); nullopt for another
/// such property.
std::optional<ContactDate> AndroidDate(const VcardProperty& property) {
  const std::vector<std::string_view> fields = SplitUnescaped(property.value, ';');
  if (fields.size() < 3 || TrimBlanks(fields[0]) != kAndroidEvent) return std::nullopt;
  ContactDate date{"", &property, "", std::string(fields[1])};
  const std::string_view kind = TrimBlanks(fields[2]);
  if (kind == "1") {
    date.event_text = "anniversary";
  } else if (kind == "3") {
    date.event_text = "birthday";
  } else if (kind == "0" && fields.size() > 3 && !PlainText(fields[3]).empty()) {
    const std::string label = PlainText(fields[3]);
    date.event_text = KindOfDay(label).value_or(label);
  } else if (kind == "0") {
    date.problem = "it has no label";
  } else {
    date.problem = "its kind \"" + ShortText(PlainText(kind)) + "\" names no day of its own";
  }
  return date;
}

/// The properties that name an anniversary, beside the labelled X-ABDATE.
bool IsAnniversaryProperty(std::string_view name) {
  return name == "ANNIVERSARY" || name == "X-ANNIVERSARY" || name == "X-EVOLUTION-ANNIVERSARY" ||
         name == "X-KADDRESSBOOK-X-ANNIVERSARY" || name == "X-MS-ANNIVERSARY" ||
         name == "X-WAB-WEDDING_ANNIVERSARY";
}

/// The date of a date property, nullopt when its value is none; a year that
/// X-APPLE-OMIT-YEAR names is no year ("1604-11-17" is November 17).
std::optional<DateValue> DateOf(const VcardProperty& property, std::string_view value) {
  const std::optional<std::string> type = property.FirstValue("VALUE");
  if (type && AsciiEqualIgnoringCase(*type, "text")) return std::nullopt;
  std::optional<DateValue> date = ParseDate(value);
  if (date && date->year) {
    if (const std::optional<std::string> omitted = property.FirstValue("X-APPLE-OMIT-YEAR");
        omitted && DigitsValue(TrimBlanks(*omitted)) == date->year) {
      date->year.reset();
    }
  }
  return date;
}

/// True for the properties that AddContactEvents reads: the reader holds
/// only these (and the name of a contact it cannot read is its FN).
bool IsReadProperty(std::string_view name) {
  return name == "FN" || name == "N" || name == "BDAY" || IsAnniversaryProperty(name) ||
         name == "X-ABDATE" || name == "X-ABLABEL" || name == "X-ANDROID-CUSTOM";
}

/// The properties of a contact that its events are made of.
struct ContactFields {
  const VcardProperty* formatted_name = nullptr;  ///< the first FN
  const VcardProperty* fielded_name = nullptr;    ///< the first N
  std::vector<ContactDate> dates;
  std::vector<const VcardProperty*> labels;  ///< the X-ABLABELs
};

/// Sorts a contact's properties into its names, its dates and its labels.
ContactFields FieldsOf(const VcardContact& contact) {
  ContactFields fields;
  for (const VcardProperty& property : contact.properties) {
    const std::string& name = property.name;
    if (name == "FN") {
      if (fields.formatted_name == nullptr) fields.formatted_name = &property;
    } else if (name == "N") {
      if (fields.fielded_name == nullptr) fields.fielded_name = &property;
    } else if (name == "BDAY") {
      fields.dates.push_back({"birthday", &property, ""});
    } else if (IsAnniversaryProperty(name)) {
      fields.dates.push_back({"anniversary", &property, ""});
    } else if (name == "X-ABDATE") {
      fields.dates.push_back({"", &property, "it has no label"});
    } else if (name == "X-ABLABEL") {
      fields.labels.push_back(&property);
    } else if (name == "X-ANDROID-CUSTOM") {
      if (std::optional<ContactDate> date = AndroidDate(property)) fields.dates.push_back(*date);
    }
  }
  return fields;
}

/// Gives each X-ABDATE the kind of day its group's label names, or the
/// problem of a label that names none.
void NameLabelledDates(const std::vector<const VcardProperty*>& labels,
                       std::vector<ContactDate>* dates) {
  for (ContactDate& date : *dates) {
    if (date.property->name != "X-ABDATE" || date.property->group.empty()) continue;
    for (const VcardProperty* label : labels) {
      if (!AsciiEqualIgnoringCase(label->group, date.property->group)) continue;
      const std::string words = PlainText(label->value);
      if (const std::optional<std::string> kind = KindOfDay(words); kind && !kind->empty()) {
        date.event_text = *kind;
        date.problem.clear();
      } else {
        date.problem = "its label \"" + ShortText(words) + "\" names no kind of day";
      }
    }
  }
}

/// The person a contact's events are for.
struct ContactPerson {
  std::string text;      ///< UTF-8; empty when the contact has no name
  bool readable = true;  ///< false when the name is not in its charset
  std::string shown;     ///< how the skip lines name the contact
};

/// The formatted name, else the fields of N put together.
ContactPerson PersonOf(const ContactFields& fields, size_t first_line) {
  ContactPerson person;
  if (fields.formatted_name != nullptr) {
    person.readable = fields.formatted_name->readable;
    person.text = PlainText(fields.formatted_name->value);
  }
  if (person.readable && person.text.empty() && fields.fielded_name != nullptr) {
    person.readable = fields.fielded_name->readable;
    person.text = NameFromFields(fields.fielded_name->value);
  }
  person.shown = person.text.empty() ? "the contact at line " + std::to_string(first_line)
                                     : ShortText(person.text);
  return person;
}

/// True when a date's kind of day is a label's words, not one of ours.
bool HasOwnWords(const ContactDate& date) {
  return date.event_text != "birthday" && date.event_text != "anniversary";
}

/// How the import's lines name a contact's date ("the birthday of Ann").
std::string EventNameOf(const ContactDate& date, const std::string& contact_name) {
  if (date.event_text.empty()) return "the date of " + contact_name;
  return "the " + ShortText(date.event_text) + " of " + contact_name;
}

/// Why a date's value makes no event (value is its text); empty when it does.
std::string DateProblem(const ContactDate& date, const std::string& value,
                        const std::optional<DateValue>& parsed) {
  if (!date.problem.empty()) return date.problem;
  if (!parsed) return "its date \"" + ShortText(value) + "\" is no date";
  if (parsed->month == 0 || parsed->day == 0) {
    return "its date \"" + ShortText(value) + "\" lacks the month or the day";
  }
  if (!Exists(*parsed)) return "its date \"" + ShortText(value) + "\" does not exist";
  return "";
}

/// Why the person or the label cannot be stored as they are written; empty
/// when they can.
std::string TextProblem(const ContactPerson& person, const ContactDate& date) {
  const std::string most = std::to_string(kMaxImportedText);
  if (!person.readable) return "its name is not in its charset (UTF-8 where it names none)";
  if (person.text.empty()) return "the contact has no name";
  if (CharacterCount(person.text) > kMaxImportedText) {
    return "its name is longer than " + most + " characters";
  }
  if (HasOwnWords(date) && CharacterCount(date.event_text) > kMaxImportedText) {
    return "its label is longer than " + most + " characters";
  }
  return "";
}

/// Why the texts spelled for code page 437 cannot be stored; empty when they
/// can.
std::string SpellingProblem(const std::string& kept_name,
                            const std::optional<std::string>& person_text,
                            const std::optional<std::string>& event_text) {
  if (kept_name.empty() || !person_text)
    return "its name holds no character that code page 437 has";
  if (!event_text || event_text->empty()) {
    return "its label holds no character that code page 437 has";
  }
  // The bound holds for what is stored: a character may respell as many.
  const std::string most = std::to_string(kMaxImportedText);
  if (person_text->size() > kMaxImportedText) {
    return "its name spelled for code page 437 is longer than " + most + " characters";
  }
  if (event_text->size() > kMaxImportedText) {
    return "its label spelled for code page 437 is longer than " + most + " characters";
  }
  return "";
}

/// The record of a contact's date on day_number, in event, or the problem
/// that keeps it out.
void MakeRecord(const ContactPerson& person, const ContactDate& date, DayNumber day_number,
                CalendarEvent* event) {
  event->problem = TextProblem(person, date);
  if (!event->problem.empty()) return;
  // The nearest spelling code page 437 can hold.
  const Respelling name = RespellForCp437(person.text);
  const Respelling words = RespellForCp437(date.event_text);
  const std::string kept(TrimBlanks(name.text));
  std::optional<std::string> person_text = Utf8ToCp437Exact(kept);
  std::optional<std::string> event_text = Utf8ToCp437Exact(TrimBlanks(words.text));
  event->problem = SpellingProblem(kept, person_text, event_text);
  if (!event->problem.empty()) return;
  NoteRespelling(person.text, name, event);
  NoteRespelling(date.event_text, words, event);
  EventRecord record;
  record.day_number = day_number;
  record.event_text = std::move(*event_text);
  record.person_text = std::move(*person_text);
  if (RecordRoundTrips(record)) {
    event->record = std::move(record);
  } else {
    event->problem = std::string("it would not read back from ") + std::string(kEventFileName);
  }
}

/// The events of one contact, appended to *events.
void AddContactEvents(const VcardContact& contact, std::vector<CalendarEvent>* events) {
  ContactFields fields = FieldsOf(contact);
  if (fields.dates.empty()) return;
  NameLabelledDates(fields.labels, &fields.dates);
  const ContactPerson person = PersonOf(fields, contact.first_line);
  std::set<std::pair<std::string, DayNumber>> added;
  for (const ContactDate& date : fields.dates) {
    CalendarEvent event;
    event.name = EventNameOf(date, person.shown);
    const std::string value = PlainText(date.value.value_or(date.property->value));
    const std::optional<DateValue> parsed = DateOf(*date.property, value);
    event.problem = DateProblem(date, value, parsed);
    if (event.problem.empty()) {
      event.name += " on " + MonthDayText(parsed->month, parsed->day);
      // Exists lets through only days of the fixed year.
      const DayNumber day_number = DayNumberOf(parsed->month, parsed->day).value_or(0);
      // The same date under two of the names (ANNIVERSARY and X-ANNIVERSARY) is one event.
      if (!added.insert({date.event_text, day_number}).second) continue;
      MakeRecord(person, date, day_number, &event);
    }
    events->push_back(std::move(event));
  }
}

/// The first line of a text that is not blank, without its blanks.
std::string_view FirstLine(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = TrimBlanks(text.substr(0, end));
    if (!line.empty()) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

/// True when a line of the text is the line given (in any letter case, the
/// blanks around it aside).
bool ContainsLine(std::string_view text, std::string_view wanted) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    if (AsciiEqualIgnoringCase(TrimBlanks(text.substr(0, end)), wanted)) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

/// The failure for a text in UTF-16 that cannot be read.
}  // namespace

bool IsContactsText(std::string_view text) {
  std::string converted;
  const std::optional<std::string_view> utf8 = TextInUtf8(text, &converted);
  return utf8 && AsciiEqualIgnoringCase(FirstLine(*utf8), "BEGIN:VCARD");
}

// The reader notes at least as many unreadable lines as the import names.
static_assert(kUnreadableLinesNoted >= kUnreadableLinesShown);

CalendarContent ReadContacts(std::string_view text, std::string_view source) {
  std::string converted;
  const std::optional<std::string_view> utf8 = TextInUtf8(text, &converted);
  if (!utf8) throw BrokenUtf16(source);
  CalendarContent content;
  bool any_read = false;
  ReadVcardContacts(
      *utf8,
      [&](const VcardContact& contact) {
        if (!contact.problem.empty() || contact.too_many) {
          std::string name = "the contact at line " + std::to_string(contact.first_line);
          for (const VcardProperty& property : contact.properties) {
            if (property.name == "FN" && !PlainText(property.value).empty()) {
              name = "the contact " + ShortText(PlainText(property.value)) + " at line " +
                     std::to_string(contact.first_line);
              break;
            }
          }
          const std::string problem = contact.too_many ? "it has more than " +
                                                             std::to_string(kMaxContactProperties) +
                                                             " names, dates and labels"
                                                       : contact.problem;
          content.events.push_back({name, std::nullopt, problem, {}, {}});
          return;
        }
        any_read = true;
        content.unreadable_lines += contact.unreadable_lines;
        for (size_t number : contact.unreadable_line_numbers) {
          if (content.unreadable_line_numbers.size() < kUnreadableLinesShown)
            content.unreadable_line_numbers.push_back(number);
        }
        AddContactEvents(contact, &content.events);
      },
      IsReadProperty);
  if (!any_read) {
    throw FileInState(source, "holds no vCard contact that can be read");
  }
  return content;
}

CalendarContent ReadEventsOf(std::string_view text, std::string_view source, std::time_t now) {
  std::string converted;
  const std::optional<std::string_view> utf8 = TextInUtf8(text, &converted);
  if (!utf8) throw BrokenUtf16(source);
  const std::string_view first = FirstLine(*utf8);
  if (AsciiEqualIgnoringCase(first, "BEGIN:VCARD")) return ReadContacts(*utf8, source);
  // A calendar may have lines before its BEGIN:VCALENDAR that cannot be read,
  // and a VEVENT may stand without a calendar around it.
  if (!ContainsLine(*utf8, "BEGIN:VCALENDAR") && !ContainsLine(*utf8, "BEGIN:VEVENT")) {
    const std::string why = first.empty() ? "it is empty"
                            : ContainsLine(*utf8, "BEGIN:VCARD")
                                ? "its first line \"" + ShortText(first) + "\" is not BEGIN:VCARD"
                                : "no line of it is BEGIN:VCALENDAR, BEGIN:VEVENT or BEGIN:VCARD";
    throw FileInState(source, "is neither a calendar nor an address book: " + why);
  }
  return ReadCalendar(*utf8, source, now);
}

}  // namespace tolvenar::ical
