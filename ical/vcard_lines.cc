#include "ical/vcard_lines.h"

#include "common/base/ascii.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

/// A place in a text, line by line: the line there (without its line end:
/// CR LF, LF or a CR alone) and its 1-based number. Copies are cheap.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) { Take(); }
  bool AtEnd() const { return at_end_; }
  std::string_view Line() const { return line_; }
  size_t Number() const { return number_; }
  void Advance() {
    ++number_;
    Take();
  }

 private:
  void Take() {
    at_end_ = rest_.empty();
    const size_t end = rest_.find_first_of("\r\n");
    line_ = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      rest_ = {};
    } else {
      rest_.remove_prefix(rest_.substr(end).starts_with("\r\n") ? end + 2 : end + 1);
    }
  }

  std::string_view rest_;
  std::string_view line_;
  size_t number_ = 1;
  bool at_end_ = false;
};

bool IsLine(std::string_view line, std::string_view what) {
  return AsciiEqualIgnoringCase(TrimBlanks(line), what);
}

/// The names of the encodings that a bare word of vCard 2.1 may be.
bool IsEncodingName(std::string_view word) {
  for (std::string_view name : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B", "QP"}) {
    if (AsciiEqualIgnoringCase(word, name)) return true;
  }
  return false;
}

/// A parameter value with its caret escapes undone (^' a double quote, ^n a
/// line end, ^^ a caret).
std::string WithoutCaretEscapes(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '^' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '\'' || next == 'n' || next == 'N' || next == '^') {
        out += next == '\'' ? '"' : (next == '^' ? '^' : '\n');
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

/// What the start of a logical line holds: the group, the name, the
/// parameters, and where the value starts (after the colon that no quoted
/// parameter value holds); nullopt for a line without such a colon.
struct LineHead {
  std::string group;
  std::string name;
  std::vector<VcardParameter> parameters;
  size_t value_start = 0;
};

std::optional<LineHead> HeadOf(std::string_view line) {
  LineHead head;
  const size_t name_end = line.find_first_of(";:");
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view name = TrimBlanks(line.substr(0, name_end));
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    head.group = std::string(name.substr(0, dot));
    name.remove_prefix(dot + 1);
  }
  // Letters, digits and "-" (and "_", which some writers use).
  const auto is_name = [](std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
      if (!IsAsciiAlphanumeric(c) && c != '-' && c != '_') return false;
    }
    return true;
  };
  if (!is_name(name) || (!head.group.empty() && !is_name(head.group))) return std::nullopt;
  head.name = AsciiUpper(name);
  size_t at = name_end;
  // At a ";" (a parameter follows) or the ":" before the value.
  while (at < line.size() && line[at] == ';') {
    ++at;
    const size_t start = at;
    // The parameter's name, up to "=", ";" or ":".
    while (at < line.size() && line[at] != '=' && line[at] != ';' && line[at] != ':') ++at;
    if (at >= line.size()) return std::nullopt;
    const std::string_view parameter_name = TrimBlanks(line.substr(start, at - start));
    if (line[at] != '=') {
      // A bare word of vCard 2.1, or an empty parameter (Outlook's "PREF;:").
      if (!parameter_name.empty() && head.parameters.size() < kMaxPropertyParameters) {
        head.parameters.push_back(
            {IsEncodingName(parameter_name) ? "ENCODING" : "TYPE", {std::string(parameter_name)}});
      }
      continue;
    }
    VcardParameter parameter{AsciiUpper(parameter_name), {}};
    ++at;  // the "="
    // Values between ",", each quoted or not; a quoted one may hold ";", ":"
    // and ",".
    for (;;) {
      while (at < line.size() && IsBlankOrTab(line[at])) ++at;
      std::string value;
      if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = WithoutCaretEscapes(line.substr(at + 1, close - at - 1));
        at = close + 1;
        // Anything up to the next separator belongs to the value too.
        while (at < line.size() && line[at] != ',' && line[at] != ';' && line[at] != ':') {
          value += line[at++];
        }
      } else {
        const size_t value_start = at;
        while (at < line.size() && line[at] != ',' && line[at] != ';' && line[at] != ':') ++at;
        value = WithoutCaretEscapes(TrimBlanks(line.substr(value_start, at - value_start)));
      }
      if (parameter.values.size() < kMaxParameterValues)
        parameter.values.push_back(std::move(value));
      if (at < line.size() && line[at] == ',') {
        ++at;
        continue;
      }
      break;
    }
    if (head.parameters.size() < kMaxPropertyParameters)
      head.parameters.push_back(std::move(parameter));
  }
  if (at >= line.size() || line[at] != ':') return std::nullopt;
  head.value_start = at + 1;
  return head;
}

bool HasValue(const std::vector<VcardParameter>& parameters, std::string_view name,
              std::string_view value) {
  for (const VcardParameter& parameter : parameters) {
    if (parameter.name != name) continue;
    for (const std::string& v : parameter.values) {
      if (AsciiEqualIgnoringCase(TrimBlanks(v), value)) return true;
    }
  }
  return false;
}

bool IsQuotedPrintable(const std::vector<VcardParameter>& parameters) {
  return HasValue(parameters, "ENCODING", "QUOTED-PRINTABLE") ||
         HasValue(parameters, "ENCODING", "QP");
}

bool IsBase64(const std::vector<VcardParameter>& parameters) {
  return HasValue(parameters, "ENCODING", "BASE64") || HasValue(parameters, "ENCODING", "B");
}

/// Appends to *bytes the bytes of one line of a quoted-printable value: a
/// line that ends in "=" (blanks after it do not count) goes on in the next
/// one; "=" and two hex digits is that byte; any other "=" stands for itself.
/// Line ends and control characters in the bytes become blanks.
void DecodeQuotedPrintableLine(std::string_view line, std::string* bytes) {
  while (!line.empty() && IsBlankOrTab(line.back())) line.remove_suffix(1);
  if (line.ends_with('=')) line.remove_suffix(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '=' && i + 2 < line.size() && HexDigitValue(line[i + 1]) >= 0 &&
        HexDigitValue(line[i + 2]) >= 0) {
      c = static_cast<char>(HexDigitValue(line[i + 1]) * 16 + HexDigitValue(line[i + 2]));
      i += 2;
    }
    *bytes += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
}

/// Reads the contacts of a text one after the other.
class ContactReader {
 public:
  ContactReader(std::string_view text, const VcardPropertyFilter& keep)
      : at_(text), keep_(keep ? &keep : nullptr) {}

  void Read(const std::function<void(const VcardContact&)>& each) {
    while (!at_.AtEnd()) {
      if (!IsLine(at_.Line(), "BEGIN:VCARD")) {
        at_.Advance();  // text between contacts
        continue;
      }
      each(ReadContact());
    }
  }

 private:
  /// The contact whose BEGIN:VCARD is at at_; at_ goes past its END:VCARD,
  /// or to the BEGIN:VCARD that cuts it short.
  VcardContact ReadContact() {
    VcardContact contact;
    contact.first_line = at_.Number();
    at_.Advance();
    // The version decides the folding: vCard 2.1 keeps the blank of a fold.
    bool version_21 = false;
    for (LineCursor ahead = at_; !ahead.AtEnd(); ahead.Advance()) {
      if (IsLine(ahead.Line(), "END:VCARD") || IsLine(ahead.Line(), "BEGIN:VCARD")) break;
      const std::string_view line = TrimBlanks(ahead.Line());
      if (AsciiStartsWithIgnoringCase(line, "VERSION:")) {
        version_21 = TrimBlanks(line.substr(8)) == "2.1";
        break;
      }
    }
    bool after_agent = false;
    while (!at_.AtEnd()) {
      const std::string_view first = at_.Line();
      if (IsLine(first, "END:VCARD")) {
        at_.Advance();
        if (contact.properties.empty() && contact.left_out == 0 && contact.unreadable_lines > 0) {
          contact.problem = "line " + std::to_string(contact.unreadable_line_numbers.front()) +
                            " holds no property";
        }
        return contact;
      }
      if (IsLine(first, "BEGIN:VCARD")) {
        if (!after_agent) break;
        SkipNested();
        after_agent = false;
        continue;
      }
      if (TrimBlanks(first).empty()) {
        at_.Advance();
        continue;
      }
      const size_t line_number = at_.Number();
      std::string logical = Unfolded(version_21);
      std::optional<LineHead> head = HeadOf(logical);
      if (!head) {
        if (contact.unreadable_line_numbers.size() < kUnreadableLinesNoted)
          contact.unreadable_line_numbers.push_back(line_number);
        ++contact.unreadable_lines;
        after_agent = false;
        continue;
      }
      VcardProperty property;
      property.line = line_number;
      property.group = std::move(head->group);
      property.name = std::move(head->name);
      property.parameters = std::move(head->parameters);
      const bool kept = !keep_ || property.name == "VERSION" || (*keep_)(property.name);
      std::string raw = logical.substr(head->value_start);
      if (IsQuotedPrintable(property.parameters)) {
        // A soft line break ("=" at the end) goes on in the next line, whatever
        // it starts with.
        std::string bytes;
        bool goes_on = TrimBlanks(raw).ends_with('=');
        DecodeQuotedPrintableLine(raw, &bytes);
        while (goes_on && !at_.AtEnd() && !IsLine(at_.Line(), "END:VCARD")) {
          goes_on = TrimBlanks(at_.Line()).ends_with('=');
          DecodeQuotedPrintableLine(at_.Line(), &bytes);
          at_.Advance();
        }
        raw = std::move(bytes);
      } else if (IsBase64(property.parameters)) {
        // vCard 2.1 may write a base64 value over lines that are not folded,
        // ended by an empty line.
        if (version_21) {
          while (!at_.AtEnd() && at_.Line().find(':') == std::string_view::npos) {
            const bool empty = TrimBlanks(at_.Line()).empty();
            at_.Advance();
            if (empty) break;
          }
        }
        raw.clear();
      }
      after_agent = property.name == "AGENT" && TrimBlanks(raw).empty();
      if (!kept) {
        ++contact.left_out;
        continue;
      }
      if (contact.properties.size() == kMaxContactProperties && property.name != "VERSION") {
        contact.too_many = true;
        continue;
      }
      const std::optional<std::string> charset = property.FirstValue("CHARSET");
      std::optional<std::string> value = InUtf8(raw, charset);
      property.readable = value.has_value();
      if (value) property.value = std::move(*value);
      if (property.name == "VERSION") {
        contact.version = std::string(TrimBlanks(property.value));
        continue;
      }
      contact.properties.push_back(std::move(property));
    }
    contact.problem = "it has no END:VCARD";
    return contact;
  }

  /// A value's bytes in the charset it names, as UTF-8.
  static std::optional<std::string> InUtf8(const std::string& raw,
                                           const std::optional<std::string>& charset) {
    if (!charset || charset->empty() || AsciiEqualIgnoringCase(*charset, "UTF-8")) {
      for (size_t pos = 0; pos < raw.size();) {
        if (!NextCharacter(raw, pos)) return std::nullopt;
      }
      return raw;
    }
    return ConvertToUtf8(raw, charset->c_str());
  }

  /// Passes over a contact nested in another, from its BEGIN:VCARD to its
  /// END:VCARD (nested ones in it too).
  void SkipNested() {
    int depth = 0;
    for (; !at_.AtEnd(); at_.Advance()) {
      if (IsLine(at_.Line(), "BEGIN:VCARD")) ++depth;
      if (IsLine(at_.Line(), "END:VCARD") && --depth == 0) {
        at_.Advance();
        return;
      }
    }
  }

  /// The logical line at at_, with the lines folded onto it (they start
  /// with a blank or a tab): the line end goes, and for other versions than
  /// 2.1 the one blank after it too. at_ goes past them.
  std::string Unfolded(bool version_21) {
    std::string line(at_.Line());
    at_.Advance();
    while (!at_.AtEnd() && !at_.Line().empty() && IsBlankOrTab(at_.Line()[0])) {
      line += version_21 ? at_.Line() : at_.Line().substr(1);
      at_.Advance();
    }
    return line;
  }

  LineCursor at_;
  const VcardPropertyFilter* keep_;  ///< nullptr: every property is held
};

}  // namespace

const std::vector<std::string>* VcardProperty::Parameter(std::string_view parameter_name) const {
  for (const VcardParameter& parameter : parameters) {
    if (AsciiEqualIgnoringCase(parameter.name, parameter_name)) return &parameter.values;
  }
  return nullptr;
}

std::optional<std::string> VcardProperty::FirstValue(std::string_view parameter_name) const {
  const std::vector<std::string>* values = Parameter(parameter_name);
  if (values == nullptr || values->empty()) return std::nullopt;
  return values->front();
}

void ReadVcardContacts(std::string_view text, const std::function<void(const VcardContact&)>& each,
                       const VcardPropertyFilter& keep) {
  ContactReader(text, keep).Read(each);
}

std::vector<VcardContact> ReadVcardContacts(std::string_view text) {
  std::vector<VcardContact> contacts;
  ReadVcardContacts(text,
                    [&contacts](const VcardContact& contact) { contacts.push_back(contact); });
  return contacts;
}

}  // namespace tolvenar::ical
