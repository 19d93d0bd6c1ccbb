#include "ical/vcard.h"

#include <iconv.h>
#include <libical/vcc.h>
#include <libical/vobject.h>
#include <strings.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/calendar.h"
#include "common/failure.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

// libicalvcal (the vCard / vCalendar object parser that comes with libical)
// takes a contact apart into properties, parameters and groups, undoes the
// quoted-printable encoding and the line folding of vCard 2.1, and splits N
// into its fields. What it does not know of later versions is done here: the
// folding of vCard 3.0 and 4.0 (a line break and the one blank after it go),
// their backslash escapes, the charsets of 2.1 (through iconv), and the date
// forms (vCard 4.0's "--0704" among them), which it leaves as text.

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The lines of a text, without their line ends: CR LF, LF, or a CR alone
/// (the parser ends a line there too).
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(text.substr(end).starts_with("\r\n") ? end + 2 : end + 1);
  }
  return lines;
}

bool IsLine(std::string_view line, std::string_view what) {
  return EqualsIgnoringCase(TrimBlanks(line), what);
}

/// The text without a UTF-8 byte order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

/// Frees a list of parsed objects.
struct VObjectListFree {
  void operator()(VObject* list) const { cleanVObjects(list); }
};
using VObjectListPtr = std::unique_ptr<VObject, VObjectListFree>;

/// The parser reports its errors through this; a card it cannot read comes
/// back empty and is named then.
void IgnoreParserError(char*) {}

/// The value of an object as bytes (the parser keeps them one to a wide
/// character); empty when it has none.
std::string ValueOf(VObject* object) {
  switch (vObjectValueType(object)) {
    case VCVT_STRINGZ: {
      const char* value = vObjectStringZValue(object);
      return value ? value : "";
    }
    case VCVT_USTRINGZ: {
      char* value = fakeCString(vObjectUStringZValue(object));
      std::string bytes = value ? value : "";
      deleteStr(value);
      return bytes;
    }
    default:
      return "";
  }
}

/// The most parameters a walk over a property looks at.
constexpr int kMaxItems = 1000;

/// The value of the parameter (or sub-property) of that name, if it is there.
std::optional<std::string> ParameterOf(VObject* property, std::string_view name) {
  VObjectIterator it;
  initPropIterator(&it, property);
  // The parser can leave a list that runs in a circle after lines it cannot
  // read: no walk goes further than a property can have parameters.
  for (int seen = 0; moreIteration(&it) && seen < kMaxItems; ++seen) {
    VObject* parameter = nextVObject(&it);
    if (EqualsIgnoringCase(vObjectName(parameter), name)) return ValueOf(parameter);
  }
  return std::nullopt;
}

/// The bytes of a value in the charset it names (UTF-8 where it names none) as
/// UTF-8; nullopt for a charset iconv does not know or bytes that are not in it.
std::optional<std::string> ToUtf8(const std::string& bytes, const std::string& charset) {
  const iconv_t converter = iconv_open("UTF-8", charset.empty() ? "UTF-8" : charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string in = bytes;
  char* in_at = in.data();
  size_t in_left = in.size();
  char buffer[256];
  bool ok = true;
  while (in_left > 0) {
    char* out_at = buffer;
    size_t out_left = sizeof buffer;
    const size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    out.append(buffer, static_cast<size_t>(out_at - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(converter);
  if (!ok) return std::nullopt;
  return out;
}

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

/// The raw text of an N property, its fields joined by ";" again: the parser
/// splits it at every ";", also at an escaped one.
std::string RawName(VObject* name) {
  std::string raw;
  bool first = true;
  for (const char* field : {VCFamilyNameProp, VCGivenNameProp, VCAdditionalNamesProp,
                            VCNamePrefixesProp, VCNameSuffixesProp}) {
    if (std::optional<std::string> value = ParameterOf(name, field)) {
      if (!first) raw += ';';
      raw += *value;
      first = false;
    }
  }
  const std::string rest = ValueOf(name);
  if (!rest.empty()) {
    if (!first) raw += ';';
    raw += rest;
  }
  return raw;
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

/// A value's bytes as UTF-8, by the CHARSET it names.
std::optional<std::string> TextOf(VObject* property, const std::string& bytes) {
  return ToUtf8(bytes, ParameterOf(property, "CHARSET").value_or(""));
}

/// A month and day, with the year when the date gives one.
struct DateValue {
  std::optional<int> year;
  int month = 0;  ///< 0: not given
  int day = 0;    ///< 0: not given
};

/// The number of the digits, or nullopt when the text is not all digits.
std::optional<int> DigitsValue(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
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
  const auto field = [](std::string_view digits) { return DigitsValue(digits).value_or(-1); };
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
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[date.month - 1];
  if (date.month == 2 && date.year) {
    const int year = *date.year;
    days = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
  }
  return date.day <= days;
}

/// The text for a message: control characters replaced by "?".
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

/// A date of a contact that may become an event.
struct ContactDate {
  std::string_view event_text;  ///< "birthday" or "anniversary"
  VObject* property = nullptr;
  std::string problem;  ///< why it cannot be an event, before its value is looked at
};

/// The properties that name an anniversary, beside the labelled X-ABDATE.
bool IsAnniversaryProperty(std::string_view name) {
  return EqualsIgnoringCase(name, "ANNIVERSARY") || EqualsIgnoringCase(name, "X-ANNIVERSARY") ||
         EqualsIgnoringCase(name, "X-EVOLUTION-ANNIVERSARY");
}

/// The label an address book gives an X-ABDATE of an anniversary.
constexpr std::string_view kAnniversaryLabel = "_$!<Anniversary>!$_";

/// The events of one parsed contact, appended to *events.
void AddContactEvents(VObject* card, size_t line_count, std::vector<CalendarEvent>* events) {
  // The names as UTF-8; nullopt inside when their charset cannot be read.
  std::optional<std::optional<std::string>> formatted_name;
  std::optional<std::optional<std::string>> fielded_name;
  std::vector<ContactDate> dates;
  std::vector<std::pair<std::string, std::string>> labels;  // group, label

  VObjectIterator it;
  initPropIterator(&it, card);
  // A property a line at most (see ParameterOf).
  for (size_t seen = 0; moreIteration(&it) && seen <= line_count; ++seen) {
    VObject* property = nextVObject(&it);
    const std::string_view name = vObjectName(property);
    if (EqualsIgnoringCase(name, VCFullNameProp)) {
      if (!formatted_name) formatted_name = TextOf(property, ValueOf(property));
    } else if (EqualsIgnoringCase(name, VCNameProp)) {
      if (!fielded_name) fielded_name = TextOf(property, RawName(property));
    } else if (EqualsIgnoringCase(name, VCBirthDateProp)) {
      dates.push_back({"birthday", property, ""});
    } else if (IsAnniversaryProperty(name)) {
      dates.push_back({"anniversary", property, ""});
    } else if (EqualsIgnoringCase(name, "X-ABDATE")) {
      dates.push_back({"anniversary", property, "it has no label"});
    } else if (EqualsIgnoringCase(name, "X-ABLABEL")) {
      labels.emplace_back(ParameterOf(property, VCGroupingProp).value_or(""),
                          PlainText(TextOf(property, ValueOf(property)).value_or("")));
    }
  }
  if (dates.empty()) return;

  // An X-ABDATE is an anniversary when the label of its group says so.
  for (ContactDate& date : dates) {
    if (date.problem.empty()) continue;
    const std::optional<std::string> group = ParameterOf(date.property, VCGroupingProp);
    if (!group) continue;
    for (const auto& [label_group, label] : labels) {
      if (!EqualsIgnoringCase(label_group, *group)) continue;
      date.problem = EqualsIgnoringCase(label, kAnniversaryLabel)
                         ? ""
                         : "its label \"" + Shown(label) + "\" is not an anniversary";
    }
  }

  // The formatted name, else the fields of N put together.
  std::string person;
  bool readable_name = true;
  if (formatted_name) {
    readable_name = formatted_name->has_value();
    if (readable_name) person = PlainText(**formatted_name);
  }
  if (readable_name && person.empty() && fielded_name) {
    readable_name = fielded_name->has_value();
    if (readable_name) person = NameFromFields(**fielded_name);
  }

  std::set<std::pair<std::string_view, DayNumber>> added;
  for (const ContactDate& date : dates) {
    CalendarEvent event;
    event.name =
        std::string("the ") + std::string(date.event_text) + " of " +
        (person.empty() ? std::string("a contact without a name") : "\"" + Shown(person) + "\"");
    const std::string value = PlainText(ValueOf(date.property));
    const std::optional<std::string> type = ParameterOf(date.property, VCValueProp);
    const std::optional<DateValue> parsed =
        type && EqualsIgnoringCase(*type, "text") ? std::nullopt : ParseDate(value);
    if (!date.problem.empty()) {
      event.problem = date.problem;
    } else if (!parsed) {
      event.problem = "its date \"" + Shown(value) + "\" is no date";
    } else if (parsed->month == 0 || parsed->day == 0) {
      event.problem = "its date \"" + Shown(value) + "\" lacks the month or the day";
    } else if (!Exists(*parsed)) {
      event.problem = "its date \"" + Shown(value) + "\" does not exist";
    }
    if (!event.problem.empty()) {
      events->push_back(std::move(event));
      continue;
    }
    std::string date_text = std::to_string(100 + parsed->month).substr(1) + "/" +
                            std::to_string(100 + parsed->day).substr(1);
    event.name += " on " + date_text;
    EventRecord record;
    DateToDayNumber(date_text, record.day_number);
    // The same date under two of the names (ANNIVERSARY and X-ANNIVERSARY) is one event.
    if (!added.insert({date.event_text, record.day_number}).second) continue;

    std::optional<std::string> person_text = Utf8TextToCp437(person);
    if (!readable_name) {
      event.problem = "its name is not in its charset (UTF-8 where it names none)";
    } else if (person.empty()) {
      event.problem = "the contact has no name";
    } else if (!person_text) {
      event.problem = "its text holds characters that code page 437 lacks";
    } else {
      record.event_text = std::string(date.event_text);
      record.person_text = std::move(*person_text);
      if (RecordRoundTrips(record)) {
        event.record = std::move(record);
      } else {
        event.problem = std::string("it would not read back from ") + std::string(kEventFileName);
      }
    }
    events->push_back(std::move(event));
  }
}

/// One contact's lines, as they stand in the file.
struct CardText {
  size_t first_line = 0;  ///< 1-based
  std::vector<std::string_view> lines;
};

/// The contacts of a text: the lines from each BEGIN:VCARD to its END:VCARD.
std::vector<CardText> CardsOf(std::string_view text) {
  std::vector<CardText> cards;
  const std::vector<std::string_view> lines = LinesOf(text);
  int depth = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (IsLine(line, "BEGIN:VCARD")) {
      if (depth++ == 0) cards.push_back({index + 1, {}});
    }
    // A nested contact (an AGENT of vCard 2.1) is not the contact's own, and
    // the parser cannot read it: it is left out (and its AGENT line, which
    // has no value of its own then, with it).
    if (depth == 1) cards.back().lines.push_back(line);
    if (depth > 0 && IsLine(line, "END:VCARD")) --depth;
  }
  return cards;
}

/// Where the value of a property line starts: after its first colon outside
/// double quotes; npos when it has none.
size_t ValueStart(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i + 1;
  }
  return std::string_view::npos;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// A piece of a quoted-printable value as the parser can take it: without
/// the blanks at its end (RFC 2045 has them dropped), the hex digits in upper
/// case. nullopt for an "=" followed by anything but two hex digits or the end
/// of the line (the parser's decoder then runs away with all memory), and for
/// a byte 0xFF.
std::optional<std::string> SoundQuotedPrintable(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // The parser takes a byte 0xFF there for the end of its input, and loops.
  if (value.find('\xFF') != std::string_view::npos) return std::nullopt;
  std::string sound(value);
  for (size_t i = 0; i < sound.size(); ++i) {
    if (sound[i] != '=' || i + 1 == sound.size()) continue;
    if (i + 2 >= sound.size() || !IsHexDigit(sound[i + 1]) || !IsHexDigit(sound[i + 2]))
      return std::nullopt;
    for (size_t digit : {i + 1, i + 2}) {
      if (sound[digit] >= 'a') sound[digit] = static_cast<char>(sound[digit] - 'a' + 'A');
    }
    i += 2;
  }
  return sound;
}

/// The parameters of a property line in upper case, each after a ";".
std::vector<std::string> ParametersOf(std::string_view line) {
  const size_t start = ValueStart(line);
  std::string upper(line.substr(0, start == std::string_view::npos ? 0 : start - 1));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::vector<std::string> parameters;
  for (std::string_view part : SplitUnescaped(upper, ';')) parameters.emplace_back(part);
  if (!parameters.empty()) parameters.erase(parameters.begin());  // the name
  return parameters;
}

/// True when a parameter of the line has that value (after an "=", or alone),
/// whatever its name: so the parser takes an encoding.
bool HasParameterValue(std::string_view line, std::string_view value) {
  for (const std::string& parameter : ParametersOf(line)) {
    const size_t equals = parameter.find('=');
    if (std::string_view(parameter).substr(equals == std::string::npos ? 0 : equals + 1) == value)
      return true;
  }
  return false;
}

/// True when a property line's value is quoted-printable.
bool IsQuotedPrintable(std::string_view line) {
  return HasParameterValue(line, "QUOTED-PRINTABLE");
}

/// True when a property line's value is base64 (a photo, a key, a sound).
bool IsBase64(std::string_view line) {
  return HasParameterValue(line, "BASE64") || HasParameterValue(line, "B");
}

/// The text of a contact to give the parser: vCard 2.1 as it is (the parser
/// unfolds it, keeping the blank), later versions unfolded here (the line
/// break and the one blank or tab after it go); without the properties that
/// have no value (the parser would take the next line for the value); its
/// quoted-printable values made sound. nullopt when one cannot be.
std::optional<std::string> ParserText(const CardText& card) {
  bool version_21 = false;
  for (std::string_view line : card.lines) {
    if (line.size() >= 8 && EqualsIgnoringCase(line.substr(0, 8), "VERSION:")) {
      version_21 = TrimBlanks(line.substr(8)) == "2.1";
      break;
    }
  }
  // The properties, each as its lines: a quoted-printable value goes on
  // after a line that ends in "=", a folded line after a blank or tab.
  // A base64 value of vCard 2.1 goes on over the lines without a colon
  // and the empty line after them.
  struct Property {
    std::vector<std::string> lines;
    bool quoted_printable = false;
    bool base64 = false;
    bool ended = false;  ///< a base64 value has had its empty line
  };
  std::vector<Property> properties;
  for (std::string_view line : card.lines) {
    if (!properties.empty()) {
      Property& last = properties.back();
      if (last.quoted_printable && TrimBlanks(last.lines.back()).ends_with('=')) {
        last.lines.emplace_back(line);
        continue;
      }
      if (last.base64 && !last.ended && line.find(':') == std::string_view::npos) {
        last.ended = TrimBlanks(line).empty();
        last.lines.emplace_back(line);
        continue;
      }
      if (!version_21 && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        last.lines.back() += line.substr(1);
        last.quoted_printable = IsQuotedPrintable(last.lines.front());
        last.base64 = IsBase64(last.lines.front());
        continue;
      }
    }
    properties.push_back({{std::string(line)}, IsQuotedPrintable(line), IsBase64(line), false});
  }

  // Binary values are no names or dates, and the parser's base64 decoder
  // loses its way on a stray byte: they are left out.
  std::string text;
  for (Property& property : properties) {
    if (property.base64) continue;
    std::string& first = property.lines.front();
    const size_t start = ValueStart(first);
    // A line without a colon is no property (the parser would read on into
    // the next line for its value); a line of vCard 2.1 folded onto the one
    // before it stays.
    if (start == std::string_view::npos && !first.starts_with(' ') && !first.starts_with('\t'))
      continue;
    if (property.lines.size() == 1 && start != std::string_view::npos &&
        TrimBlanks(std::string_view(first).substr(start)).empty()) {
      continue;
    }
    if (property.quoted_printable) {
      for (size_t i = 0; i < property.lines.size(); ++i) {
        std::string& line = property.lines[i];
        const size_t from = i == 0 ? start : 0;
        std::optional<std::string> value =
            SoundQuotedPrintable(std::string_view(line).substr(from));
        if (!value) return std::nullopt;
        line = line.substr(0, from) + *value;
      }
    }
    for (const std::string& line : property.lines) text += line + '\n';
  }
  return text;
}

}  // namespace

bool IsContactsText(std::string_view text) {
  for (std::string_view line : LinesOf(WithoutByteOrderMark(text))) {
    if (TrimBlanks(line).empty()) continue;
    return IsLine(line, "BEGIN:VCARD");
  }
  return false;
}

std::vector<CalendarEvent> ReadContacts(std::string_view text, std::string_view source) {
  registerMimeErrorHandler(IgnoreParserError);
  std::vector<CalendarEvent> events;
  bool any_read = false;
  for (const CardText& card : CardsOf(WithoutByteOrderMark(text))) {
    const std::optional<std::string> card_text = ParserText(card);
    // Not read either: a contact cut short (no END:VCARD), one with a NUL
    // byte (no text, and the parser loses its way).
    const bool readable = card_text && IsLine(card.lines.back(), "END:VCARD") &&
                          card_text->find('\0') == std::string::npos;
    VObjectListPtr parsed(readable ? Parse_MIME(card_text->data(), card_text->size()) : nullptr);
    VObject* contact = parsed.get();
    while (contact != nullptr && !EqualsIgnoringCase(vObjectName(contact), VCCardProp))
      contact = nextVObjectInList(contact);
    if (contact == nullptr) {
      events.push_back({"the contact at line " + std::to_string(card.first_line), std::nullopt,
                        "it cannot be read"});
      continue;
    }
    any_read = true;
    AddContactEvents(contact, card.lines.size(), &events);
  }
  if (!any_read) {
    throw Failure(FailureKind::kFile,
                  std::string(source) + " holds no vCard contact that can be read");
  }
  return events;
}

std::vector<CalendarEvent> ReadEventsOf(std::string_view text, std::string_view source) {
  return IsContactsText(text) ? ReadContacts(text, source) : ReadCalendar(text, source);
}

}  // namespace tolvenar::ical
