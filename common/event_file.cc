#include "common/event_file.h"

#include <utility>

#include "common/console.h"
#include "common/failure.h"

namespace tolvenar {

namespace {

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
  auto fail = [error](const char* text) {
    if (error) *error = text;
    return std::nullopt;
  };
  if (line.empty()) return fail("the line is empty");

  EventLine result;
  // The day number is read from the first three characters, commas left out.
  std::string day_chars;
  for (size_t pos = 1; pos <= 3; ++pos) {
    if (pos <= line.size() && line[pos - 1] != ',') day_chars += line[pos - 1];
  }
  result.day_number = RoundHalfEven(ReadNumber(day_chars));

  // The event text starts after the last ',"' found at position 2, 3 or 4.
  size_t event_start = 0;
  for (size_t pos = 2; pos <= 4; ++pos) {
    if (CharAt(line, pos) == ',' && CharAt(line, pos + 1) == '"') event_start = pos + 2;
  }
  if (event_start == 0) return fail("no comma and double quote follow the day number");

  // The event text runs to the first '","'.
  size_t person_start = 0;
  for (size_t pos = event_start; pos <= line.size(); ++pos) {
    if (CharAt(line, pos) == '"' && CharAt(line, pos + 1) == ',' && CharAt(line, pos + 2) == '"') {
      person_start = pos + 3;
      break;
    }
    result.event_text += line[pos - 1];
  }
  if (person_start == 0) return fail("no \",\" separates the event from the person");

  // The person text runs to the end of the line, the closing quote dropped.
  if (person_start + 1 <= line.size()) {
    result.person_text = std::string(line.substr(person_start - 1, line.size() - person_start));
  }
  return result;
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
  std::vector<EventLine> parsed;
  parsed.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string error;
    std::optional<EventLine> line = ParseEventLine(lines[i], &error);
    if (!line) {
      throw Failure(FailureKind::kDataFile, std::string(kEventFileName) + " line " +
                                                std::to_string(i + 1) + ": " + error + ".");
    }
    parsed.push_back(std::move(*line));
  }

  for (size_t i = 0; i < parsed.size(); ++i) {
    EventRecord& record = table[static_cast<int>(i) + 1];
    record.day_number = parsed[i].day_number;
    record.event_text = std::move(parsed[i].event_text);
    record.person_text = std::move(parsed[i].person_text);
  }
  table.count = static_cast<int16_t>(parsed.size());
}

void WriteEvents(FileSystem& files, const EventTable& table, IndexRange first,
                 IndexRange second) {
  std::string content;
  for (const IndexRange& range : {first, second}) {
    for (int index = range.first; index <= range.last; ++index) {
      content += FormatEventLine(table[index]);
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

void SortEvents(EventTable& table) {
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
  }
}

void SortAndSave(Console& console, EventTable& table, const MissingFileHandler& on_missing) {
  console.PrintText("Please wait while I sort your data.", true);
  LoadEvents(console.files(), table, on_missing);
  SortEvents(table);
  WriteEvents(console.files(), table, {1, table.count});
}

}  // namespace tolvenar
