#include "common/storage/event_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/number.h"

namespace tolvenar {

namespace {

/// What separates the event text from the person text.
constexpr std::string_view kFieldSeparator = "\",\"";

/// The index of the first CR or LF in text from start on, or text.size().
size_t LineEnd(std::string_view text, size_t start) {
  const char* p = text.data() + start;
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time; the last few bytes of the text are looked at in
  // the sixteen that end with it, the bits of the bytes before p shifted out.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto line_ends_in = [&](const char* chunk) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
  };
  for (; end - p >= 16; p += 16) {
    if (const unsigned found = line_ends_in(p)) return p - text.data() + __builtin_ctz(found);
  }
  if (p < end && text.size() >= 16) {
    const unsigned found = line_ends_in(end - 16) >> (16 - (end - p));
    return found ? p - text.data() + __builtin_ctz(found) : text.size();
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n') break;
  }
  return p - text.data();
}

/// The day number of a line: its first three characters, commas left out,
/// read by the number rule. When they are one to three digits, by far the
/// usual case, the digits are the value.
DayNumber ReadDayNumber(std::string_view line) {
  const size_t length = std::min<size_t>(3, line.size());
  int value = 0;
  size_t digits = 0;
  size_t i = 0;
  for (; i < length; ++i) {
    const char c = line[i];
    if (c == ',') continue;
    if (!IsAsciiDigit(c)) break;
    value = value * 10 + (c - '0');
    ++digits;
  }
  if (i == length && digits > 0) return static_cast<DayNumber>(value);

  char day_chars[3];
  size_t day_length = 0;
  for (i = 0; i < length; ++i) {
    if (line[i] != ',') day_chars[day_length++] = line[i];
  }
  return RoundHalfEven(ReadNumber(std::string_view(day_chars, day_length)));
}

/// ParseEventLine without copying the texts.
std::optional<EventLineView> ParseEventLineView(std::string_view line, std::string* error) {
  auto fail = [error](const char* text) {
    if (error) *error = text;
    return std::nullopt;
  };
  if (line.empty()) return fail("the line is empty");

  EventLineView result;
  result.day_number = ReadDayNumber(line);

  // The event text starts after the last ',"' found at (1-based) position 2,
  // 3 or 4: a comma at index 1, 2 or 3 with a quote after it.
  size_t event_index = 0;
  if (line.size() >= 3) {
    for (size_t comma = std::min<size_t>(3, line.size() - 2); comma >= 1; --comma) {
      if (line[comma] == ',' && line[comma + 1] == '"') {
        event_index = comma + 2;
        break;
      }
    }
  }
  if (event_index == 0) return fail("no comma and double quote follow the day number");

  // The event text runs to the first '","'; the person text from there to the
  // end of the line, the closing quote dropped.
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* separator = begin + event_index;
  for (;;) {
    separator = static_cast<const char*>(std::memchr(separator, '"', end - separator));
    if (separator == nullptr || end - separator < static_cast<ptrdiff_t>(kFieldSeparator.size())) {
      return fail("no \",\" separates the event from the person");
    }
    if (separator[1] == kFieldSeparator[1] && separator[2] == kFieldSeparator[2]) break;
    ++separator;
  }
  result.event_text = std::string_view(begin + event_index, separator - (begin + event_index));
  const char* const person = separator + kFieldSeparator.size();
  if (person < end) result.person_text = std::string_view(person, end - person - 1);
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

/// Cuts the text of the event file, handed over in pieces, into lines and
/// takes each apart. A line ends at CR (a LF right after it is part of the
/// line end) or at a lone LF; a last line without a line end counts. A file
/// of too many lines is refused before any bad line is named, so the first
/// error waits until every line is counted.
class LineScanner {
 public:
  explicit LineScanner(const std::function<void(const EventLineView&)>& each_line)
      : each_line_(each_line) {}

  /// The next piece of the text.
  void Take(std::string_view piece);
  /// After the last piece: the last line if it has no line end, then the
  /// failure of too many lines or of the first bad line.
  void Finish();
  /// True once there are more lines than the table holds: the rest of the
  /// text cannot change the outcome.
  bool TooMany() const { return count_ > static_cast<size_t>(kMaxEvents); }

 private:
  /// One whole line, without its line end.
  void Line(std::string_view line);

  const std::function<void(const EventLineView&)>& each_line_;
  std::string partial_;    ///< the start of a line that the last piece cut off
  bool after_cr_ = false;  ///< the last piece ended with a CR (a LF may follow)
  size_t count_ = 0;       ///< lines so far
  size_t bad_line_ = 0;    ///< the first bad line, 1-based; 0 while all read well
  std::string error_;      ///< what is wrong with it
};

void LineScanner::Take(std::string_view piece) {
  size_t start = after_cr_ && !piece.empty() && piece[0] == '\n' ? 1 : 0;
  after_cr_ = false;
  while (start < piece.size()) {
    const size_t end = LineEnd(piece, start);
    if (end == piece.size()) {  // the line goes on in the next piece
      partial_.append(piece.substr(start));
      return;
    }
    std::string_view line = piece.substr(start, end - start);
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    Line(line);
    partial_.clear();
    start = end + 1;
    if (piece[end] == '\r') {
      if (start == piece.size()) {
        after_cr_ = true;
      } else if (piece[start] == '\n') {
        ++start;
      }
    }
  }
}

void LineScanner::Line(std::string_view line) {
  ++count_;
  if (bad_line_ != 0 || count_ > static_cast<size_t>(kMaxEvents)) return;
  const std::optional<EventLineView> parsed = ParseEventLineView(line, &error_);
  if (!parsed) {
    bad_line_ = count_;
    return;
  }
  each_line_(*parsed);
}

void LineScanner::Finish() {
  if (!partial_.empty()) Line(partial_);
  if (count_ > static_cast<size_t>(kMaxEvents)) {
    throw Failure(FailureKind::kTooManyEvents, std::string(kEventFileName) + " has more than " +
                                                   std::to_string(kMaxEvents) +
                                                   " lines; the program holds at most " +
                                                   std::to_string(kMaxEvents) + " events.");
  }
  if (bad_line_ != 0) {
    throw Failure(FailureKind::kDataFile, std::string(kEventFileName) + " line " +
                                              std::to_string(bad_line_) + ": " + error_ + ".");
  }
}

}  // namespace

std::optional<std::string_view> EventTypeWord(char code) {
  switch (code) {
    case 'A':
    case 'a':
      return "anniversary";
    case 'B':
    case 'b':
      return "birthday";
    case 'T':
    case 't':
      return "taxes";
    default:
      return std::nullopt;
  }
}

std::optional<EventLine> ParseEventLine(std::string_view line, std::string* error) {
  std::optional<EventLineView> view = ParseEventLineView(line, error);
  if (!view) return std::nullopt;
  return EventLine{view->day_number, std::string(view->event_text), std::string(view->person_text)};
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

bool ScanEventLines(FileSystem& files, const MissingFileHandler& on_missing,
                    const std::function<void(const EventLineView&)>& each_line) {
  LineScanner scanner(each_line);
  char last_byte = '\n';  // an empty file ends in no line
  // Thrown out of the reading at the line after the last one the table
  // holds, so that a file refused as too long is not read to its end.
  struct EnoughRead {};
  const auto take = [&scanner, &last_byte](std::string_view piece) {
    if (!piece.empty()) last_byte = piece.back();
    scanner.Take(piece);
    if (scanner.TooMany()) throw EnoughRead{};
  };
  try {
    while (!files.ReadPieces(kEventFileName, take)) {
      if (!on_missing) {
        throw Failure(FailureKind::kMissingFile, std::string(kEventFileName) + " was not found");
      }
      on_missing();
    }
  } catch (const EnoughRead&) {
  }
  scanner.Finish();
  return last_byte != '\n';
}

bool LoadEvents(FileSystem& files, EventTable& table, const MissingFileHandler& on_missing) {
  // Every line is taken apart before the table changes, so that a bad line
  // leaves the table as it was.
  std::vector<EventLine> lines;
  const bool cut = ScanEventLines(files, on_missing, [&lines](const EventLineView& line) {
    lines.push_back({line.day_number, std::string(line.event_text), std::string(line.person_text)});
  });
  for (size_t i = 0; i < lines.size(); ++i) {
    EventRecord& record = table[static_cast<int>(i) + 1];
    record.day_number = lines[i].day_number;
    record.event_text = std::move(lines[i].event_text);
    record.person_text = std::move(lines[i].person_text);
  }
  table.count = static_cast<int16_t>(lines.size());
  return cut;
}

void WriteEvents(FileSystem& files, const EventTable& table, IndexRange first, IndexRange second) {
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
  // Every run refuses to read a larger file: saving it would lock the user out.
  if (content.size() > kMaxFileSize) {
    throw Failure(FailureKind::kDataFile, std::string(kEventFileName) +
                                              " cannot be written: it would be larger than 4 MiB");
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
