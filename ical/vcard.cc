#include "ical/vcard.h"

#include <iconv.h>
#include <libical/vcc.h>
#include <libical/vobject.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "common/base/failure.h"
#include "common/time/calendar.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

// libicalvcal (the vCard / vCalendar object parser that comes with libical)
// takes a contact apart into properties, parameters and groups, undoes the
// quoted-printable encoding and the line folding of vCard 2.1, and splits N
// into its fields. What it does not know of later versions is done here: the
// folding of vCard 3.0 and 4.0 (a line break and the one blank after it go),
// their backslash escapes, the charsets of 2.1 (through iconv), and the date
// forms (vCard 4.0's "--0704" among them), which it leaves as text. Its
// lexer runs away with all memory on some malformed lines, so each contact
// is handed to it only in a shape it can take (see ParserText).

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// Takes the first line off a text that is not empty and gives it without its
/// line end: CR LF, LF, or a CR alone (the parser ends a line there too).
std::string_view NextLine(std::string_view& text) {
  const size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
  } else {
    text.remove_prefix(text.substr(end).starts_with("\r\n") ? end + 2 : end + 1);
  }
  return line;
}

/// Where the value of a property line starts, as the parser sees it: after
/// its first colon; npos when it has none.
size_t ValueStart(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? colon : colon + 1;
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

/// The value of the parameter (or sub-property) of that name, if it is there.
std::optional<std::string> ParameterOf(VObject* property, std::string_view name) {
  VObjectIterator it;
  initPropIterator(&it, property);
  while (moreIteration(&it)) {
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

/// The text for a message: control characters, and every byte beyond ASCII
/// of a text that is not UTF-8, replaced by "?".
std::string Shown(std::string_view text) {
  std::string shown(text);
  const bool utf8 = ToUtf8(shown, "").has_value();
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80)) c = '?';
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
void AddContactEvents(VObject* card, std::vector<CalendarEvent>* events) {
  // The names as UTF-8; nullopt inside when their charset cannot be read.
  std::optional<std::optional<std::string>> formatted_name;
  std::optional<std::optional<std::string>> fielded_name;
  std::vector<ContactDate> dates;
  std::vector<std::pair<std::string, std::string>> labels;  // group, label

  VObjectIterator it;
  initPropIterator(&it, card);
  while (moreIteration(&it)) {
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

    // As for a calendar's summary: the characters that code page 437 lacks
    // are left out of the name, and a line names them.
    const std::string kept(TrimBlanks(KeepCp437Characters(person, &event.dropped)));
    std::optional<std::string> person_text = Utf8TextToCp437(kept);
    if (!readable_name) {
      event.problem = "its name is not in its charset (UTF-8 where it names none)";
    } else if (person.empty()) {
      event.problem = "the contact has no name";
    } else if (kept.empty() || !person_text) {
      event.problem = "its name holds no character that code page 437 has";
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

/// True for an AGENT line without a value: in vCard 2.1 the agent's own
/// contact follows it, from BEGIN:VCARD to END:VCARD.
bool IsAgentWithoutValue(std::string_view line) {
  const size_t start = ValueStart(line);
  if (start == std::string_view::npos || !TrimBlanks(line.substr(start)).empty()) return false;
  std::string_view name = line.substr(0, std::min(line.find(';'), start - 1));
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
    name.remove_prefix(dot + 1);  // its group
  return IsLine(name, "AGENT");
}

/// The contacts of a text: the lines from each BEGIN:VCARD to its END:VCARD,
/// a run of blank lines as its first one (it means no more than that). A
/// BEGIN:VCARD inside a contact starts the next one, and leaves the one
/// before it cut short, unless it follows an AGENT line without a value.
std::vector<CardText> CardsOf(std::string_view text) {
  std::vector<CardText> cards;
  int depth = 0;
  bool after_agent = false;
  bool after_blank = false;
  for (size_t number = 1; !text.empty(); ++number) {
    const std::string_view line = NextLine(text);
    const bool blank = TrimBlanks(line).empty();
    if (IsLine(line, "BEGIN:VCARD")) {
      if (depth > 0 && after_agent) {
        ++depth;
      } else {
        depth = 1;
        cards.push_back({number, {}});
      }
    }
    // A nested contact (an AGENT of vCard 2.1) is not the contact's own, and
    // the parser cannot read it: it is left out (and its AGENT line, which
    // has no value of its own then, with it).
    if (depth == 1 && !(blank && after_blank)) cards.back().lines.push_back(line);
    if (depth > 0 && IsLine(line, "END:VCARD")) --depth;
    if (!blank) after_agent = IsAgentWithoutValue(line);
    after_blank = blank;
  }
  return cards;
}

// The parser's lexer has two decoders that lose their way on bad input and
// then allocate without end: quoted-printable (an "=" that is not followed by
// two upper-case hex digits or a line end) and base64 (a stray byte). It also
// takes a byte 0xFF for the end of its input, and a property's encoding stays
// in force after a syntax error. So it is given no encoded value at all:
// base64 values (photos, keys, sounds: no names or dates) are left out, and
// quoted-printable values are decoded here (RFC 2045) and handed over plain.

/// The parameters of a property line as the parser's words: the parts
/// between ";" up to the first colon, the property's name first.
std::vector<std::string_view> WordsOf(std::string_view line) {
  const size_t start = ValueStart(line);
  if (start == std::string_view::npos) return {};
  std::vector<std::string_view> words;
  std::string_view rest = line.substr(0, start - 1);
  for (;;) {
    const size_t semicolon = rest.find(';');
    words.push_back(rest.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return words;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (EqualsIgnoringCase(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

/// True when a parameter may name the encoding, by its full name or its
/// short one, to the parser. Its lexer ends a word at a blank, "=" or ";"
/// and passes over blanks; after a syntax error the encoding stays in force.
/// So the full name anywhere in it counts, and the short one as a word.
bool NamesEncoding(std::string_view parameter, std::string_view name, std::string_view short_name) {
  if (ContainsIgnoringCase(parameter, name)) return true;
  while (!parameter.empty()) {
    const size_t end = parameter.find_first_of(" \t=");
    if (EqualsIgnoringCase(parameter.substr(0, end), short_name)) return true;
    if (end == std::string_view::npos) break;
    parameter.remove_prefix(end + 1);
  }
  return false;
}

bool NamesQuotedPrintable(std::string_view parameter) {
  return NamesEncoding(parameter, "QUOTED-PRINTABLE", "QP");
}

bool NamesBase64(std::string_view parameter) { return NamesEncoding(parameter, "BASE64", "B"); }

/// True when a parameter of the property line names the encoding.
bool HasEncoding(std::string_view line, bool (*names)(std::string_view)) {
  const std::vector<std::string_view> words = WordsOf(line);
  for (size_t i = 1; i < words.size(); ++i) {
    if (names(words[i])) return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// The bytes of a quoted-printable value given as its lines: a line that
/// ends in "=" (blanks after it do not count) goes on in the next one; "="
/// and two hex digits is that byte; any other "=" stands for itself. Line
/// ends and control characters in the bytes become blanks.
std::string DecodeQuotedPrintable(std::span<const std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.ends_with('=')) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '=' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 &&
          HexValue(line[i + 2]) >= 0) {
        c = static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
        i += 2;
      }
      bytes += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return bytes;
}

/// The text of a contact to give the parser: its lines as the parser would
/// split them (at CR LF, LF or CR), vCard 2.1 folding left to it (it keeps
/// the blank), later versions unfolded here (the line break and the one
/// blank or tab after it go); without base64 values, lines that are no
/// property and properties without a value (the parser would take the next
/// line for it); quoted-printable values decoded. nullopt when the parser
/// cannot read it: for a byte 0xFF or NUL.
std::optional<std::string> ParserText(const CardText& card) {
  bool version_21 = false;
  for (std::string_view line : card.lines) {
    if (line.size() >= 8 && EqualsIgnoringCase(line.substr(0, 8), "VERSION:")) {
      version_21 = TrimBlanks(line.substr(8)) == "2.1";
      break;
    }
  }
  // The properties, each as its lines: a quoted-printable value goes on
  // after a line that ends in "=", a base64 value of vCard 2.1 over the lines
  // without a colon and the empty line after them, a folded line after a
  // blank or tab.
  // The lines of all properties stand in one list, in order: views of the
  // card's text, or of the lines put together from folded ones.
  std::vector<std::string_view> lines;
  std::deque<std::string> unfolded;
  struct Property {
    size_t first = 0;  ///< its first line in lines
    size_t count = 1;
    bool named = false;  ///< its first line has the colon after the parameters
    bool quoted_printable = false;
    bool base64 = false;
    bool ended = false;  ///< a base64 value has had its empty line
  };
  std::vector<Property> properties;
  const auto encodings = [&lines](Property& property) {
    const std::string_view first = lines[property.first];
    property.named = ValueStart(first) != std::string_view::npos;
    property.quoted_printable = HasEncoding(first, NamesQuotedPrintable);
    property.base64 = HasEncoding(first, NamesBase64);
  };
  for (std::string_view line : card.lines) {
    if (!properties.empty()) {
      Property& last = properties.back();
      if (last.quoted_printable && TrimBlanks(lines.back()).ends_with('=')) {
        lines.push_back(line);
        ++last.count;
        continue;
      }
      if (last.base64 && !last.ended && line.find(':') == std::string_view::npos) {
        last.ended = TrimBlanks(line).empty();
        lines.push_back(line);
        ++last.count;
        continue;
      }
      if (!version_21 && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        std::string_view& folded = lines.back();
        const bool own = !unfolded.empty() && folded.data() == unfolded.back().data() &&
                         folded.size() == unfolded.back().size();
        if (!own) unfolded.emplace_back(folded);
        unfolded.back() += line.substr(1);
        folded = unfolded.back();
        // Only a colon that comes with the fold can change the parameters.
        if (last.count == 1 && !last.named && line.find(':') != std::string_view::npos)
          encodings(last);
        continue;
      }
    }
    properties.push_back({lines.size()});
    lines.push_back(line);
    encodings(properties.back());
  }

  std::string text;
  for (const Property& property : properties) {
    if (property.base64) continue;
    const std::span<const std::string_view> property_lines(lines.data() + property.first,
                                                           property.count);
    const std::string_view first = property_lines.front();
    const size_t start = ValueStart(first);
    // A line of vCard 2.1 folded onto the one before it stays.
    if (start == std::string_view::npos && !first.starts_with(' ') && !first.starts_with('\t'))
      continue;
    if (!property.quoted_printable) {
      if (property.count == 1 && start != std::string_view::npos &&
          TrimBlanks(first.substr(start)).empty()) {
        continue;
      }
      for (std::string_view line : property_lines) {
        text += line;
        text += '\n';
      }
      continue;
    }
    std::vector<std::string_view> value_lines(property_lines.begin(), property_lines.end());
    value_lines.front().remove_prefix(start);
    const std::string value = DecodeQuotedPrintable(value_lines);
    if (TrimBlanks(value).empty()) continue;
    // The name and the parameters but the encoding, and the plain value.
    const std::vector<std::string_view> words = WordsOf(first);
    std::string line(words.front());
    for (size_t i = 1; i < words.size(); ++i) {
      if (NamesQuotedPrintable(words[i])) continue;
      line += ';';
      line += words[i];
    }
    text += line + ':' + value + '\n';
  }
  if (text.find_first_of(std::string_view("\0\xFF", 2)) != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

bool IsContactsText(std::string_view text) {
  text = WithoutByteOrderMark(text);
  while (!text.empty()) {
    const std::string_view line = NextLine(text);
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
    // Not read either: a contact cut short (no END:VCARD).
    const bool readable = card_text && IsLine(card.lines.back(), "END:VCARD");
    VObjectListPtr parsed(readable ? Parse_MIME(card_text->data(), card_text->size()) : nullptr);
    VObject* contact = parsed.get();
    while (contact != nullptr && !EqualsIgnoringCase(vObjectName(contact), VCCardProp))
      contact = nextVObjectInList(contact);
    if (contact == nullptr) {
      events.push_back({"the contact at line " + std::to_string(card.first_line),
                        std::nullopt,
                        "it cannot be read",
                        {}});
      continue;
    }
    any_read = true;
    AddContactEvents(contact, &events);
  }
  if (!any_read) {
    throw Failure(FailureKind::kFile,
                  std::string(source) + " holds no vCard contact that can be read");
  }
  return events;
}

CalendarContent ReadEventsOf(std::string_view text, std::string_view source, std::time_t now) {
  if (IsContactsText(text)) return CalendarContent{ReadContacts(text, source)};
  return ReadCalendar(text, source, now);
}

}  // namespace tolvenar::ical
