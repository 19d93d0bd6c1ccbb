#include "common/event_file.h"

#include <utility>

#include "common/failure.h"
#include "common/number.h"

namespace tolvenar {

namespace {

/// What separates the event text from the person text.
constexpr std::string_view kFieldSeparator = "\",\"";

/// The character at a 1-based position, or '\0' (standing for the empty text)
/// beyond the end; it is only compared with ',' and '"', which it never equals.
char CharAt(std::string_view line, size_t pos) {
  return pos >= 1 && pos <= line.size() ? line[pos - 1] : '\0';
}

/// Splits file content into lines: a line ends at CR (a LF right after it is
/// part of the line end) or at a lone LF; a last line without a line end counts.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    const char c = content[pos];
    if (c == '\r' || c == '\n') {
      lines.push_back(content.substr(start, pos - start));
      ++pos;
      if (c == '\r' && pos < content.size() && content[pos] == '\n') ++pos;
      start = pos;
    } else {
      ++pos;
    }
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

/// The fields of a file line, as parts of the line.
struct EventLineView {
  DayNumber day_number = 0;
  std::string_view event_text;
  std::string_view person_text;
};

/// ParseEventLine without copying the texts.
std::optional<EventLineView> ParseEventLineView(std::string_view line, std::string* error) {
  auto fail = [error](const char* text) {
    if (error) *error = text;
    return std::nullopt;
  };
  if (line.empty()) return fail("the line is empty");

  EventLineView result;
  // The day number is read from the first three characters, commas left out.
  char day_chars[3];
  size_t day_length = 0;
  for (size_t i = 0; i < 3 && i < line.size(); ++i) {
    if (line[i] != ',') day_chars[day_length++] = line[i];
  }
  result.day_number = RoundHalfEven(ReadNumber(std::string_view(day_chars, day_length)));

  // The event text starts after the last ',"' found at position 2, 3 or 4.
  size_t event_start = 0;
  for (size_t pos = 2; pos <= 4; ++pos) {
    if (CharAt(line, pos) == ',' && CharAt(line, pos + 1) == '"') event_start = pos + 2;
  }
  if (event_start == 0) return fail("no comma and double quote follow the day number");

  // The event text runs to the first '","'; the person text from there to the
  // end of the line, the closing quote dropped.
  const size_t event_index = event_start - 1;
  const size_t separator = line.find(kFieldSeparator, event_index);
  if (separator == std::string_view::npos) {
    return fail("no \",\" separates the event from the person");
  }
  result.event_text = line.substr(event_index, separator - event_index);
  const size_t person_index = separator + kFieldSeparator.size();
  if (person_index < line.size()) {
    result.person_text = line.substr(person_index, line.size() - person_index - 1);
  }
  return result;
}

/// True when line, the file line of record, reads back as the record.
bool LineRoundTrips(const EventRecord& record, std::string_view line) {
  const std::string_view body = line.substr(0, line.size() - 2);  // without CR LF
  // The loader ends a line at every CR and LF: a text holding one splits it.
  if (body.find_first_of("\r\n") != std::string_view::npos) return false;
  const std::optional<EventLineView> parsed = ParseEventLineView(body, nullptr);
  return parsed && parsed->day_number == record.day_number &&
         parsed->event_text == record.event_text && parsed->person_text == record.person_text;
}

}  // namespace

std::optional<std::string_view> EventTypeWord(char code) {
  switch (code) {
    case 'A': case 'a': return "anniversary";
    case 'B': case 'b': return "birthday";
    case 'T': case 't': return "taxes";
    default: return std::nullopt;
  }
}

std::optional<EventLine> ParseEventLine(std::string_view line, std::string* error) {
  std::optional<EventLineView> view = ParseEventLineView(line, error);
  if (!view) return std::nullopt;
  return EventLine{view->day_number, std::string(view->event_text),
                   std::string(view->person_text)};
}

std::string FormatEventLine(const EventRecord& record) {
  std::string line = std::to_string(record.day_number);
  line += ",\"";
  line += record.event_text;
  line += "\",\"";
  line += record.person_text;
  line += "\"\r\n";
  return line;
}

bool RecordRoundTrips(const EventRecord& record) {
  return LineRoundTrips(record, FormatEventLine(record));
}

void LoadEvents(FileSystem& files, EventTable& table, const MissingFileHandler& on_missing) {
  std::optional<std::string> content = files.Read(kEventFileName);
  while (!content) {
    if (!on_missing) {
      throw Failure(FailureKind::kMissingFile, std::string(kEventFileName) + " was not found");
    }
    on_missing();
    content = files.Read(kEventFileName);
  }

  const std::vector<std::string_view> lines = SplitLines(*content);
  if (lines.size() > static_cast<size_t>(kMaxEvents)) {
    throw Failure(FailureKind::kTooManyEvents,
                  std::string(kEventFileName) + " has more than " + std::to_string(kMaxEvents) +
                      " lines; the program holds at most " + std::to_string(kMaxEvents) +
                      " events.");
  }

  // Every line is taken apart before the table changes, so that a bad line
  // leaves the table as it was.
  std::vector<EventLineView> parsed;
  parsed.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string error;
    std::optional<EventLineView> line = ParseEventLineView(lines[i], &error);
    if (!line) {
      throw Failure(FailureKind::kDataFile, std::string(kEventFileName) + " line " +
                                                std::to_string(i + 1) + ": " + error + ".");
    }
    parsed.push_back(*line);
  }

  for (size_t i = 0; i < parsed.size(); ++i) {
    EventRecord& record = table[static_cast<int>(i) + 1];
    record.day_number = parsed[i].day_number;
    record.event_text.assign(parsed[i].event_text);
    record.person_text.assign(parsed[i].person_text);
  }
  table.count = static_cast<int16_t>(parsed.size());
}

void WriteEvents(FileSystem& files, const EventTable& table, IndexRange first,
                 IndexRange second) {
  std::string content;
  for (const IndexRange& range : {first, second}) {
    for (int index = range.first; index <= range.last; ++index) {
      const EventRecord& record = table[index];
      const std::string line = FormatEventLine(record);
      // A record read from a line that its own rewrite would not give back (a
      // hand-made line, say) is refused before the file changes.
      if (!LineRoundTrips(record, line)) {
        throw Failure(FailureKind::kDataFile,
                      std::string(kEventFileName) + " cannot be written: the event \"" +
                          record.event_text + "\" of day " + std::to_string(record.day_number) +
                          " would not read back as it is.");
      }
      content += line;
    }
  }
  files.Replace(kEventFileName, content);
}

std::vector<int> SortSpans(int count) {
  int span = 1;
  while (span <= count) span *= 2;
  std::vector<int> spans;
  while (span > 1) {
    span = (span - 1) / 2;
    spans.push_back(span);
  }
  return spans;
}

void SortEvents(EventTable& table, const std::function<void()>& after_span) {
  const int count = table.count;
  for (int span : SortSpans(count)) {
    bool exchanged = true;
    while (exchanged) {
      exchanged = false;
      for (int i = 1; i <= count - span; ++i) {
        EventRecord& low = table[i];
        EventRecord& high = table[i + span];
        if (low.day_number > high.day_number) {
          std::swap(low.day_number, high.day_number);
          std::swap(low.event_text, high.event_text);
          std::swap(low.person_text, high.person_text);
          exchanged = true;
        }
      }
    }
    if (after_span) after_span();
  }
}

}  // namespace tolvenar
