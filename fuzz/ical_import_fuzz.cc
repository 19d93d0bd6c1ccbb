// The calendar import: any text either holds no calendar (a Failure that
// says so) or gives events whose records the event file reads back, and
// every line the import prints about them, as the program prints it, is free
// of control characters.

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "ical/import.h"
#include "ical/program.h"
#include "ical/text.h"

namespace {

/// True when a text holds a C0 control, DEL or a C1 control in UTF-8.
bool HoldsControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  using namespace tolvenar::ical;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A summary alone: a text with no event word stays whole.
  const SummaryFields fields = FieldsFromSummary(text);
  FUZZ_CHECK(fields.event_text.empty() == TrimBlanks(text).empty());

  CalendarContent content;
  try {
    content = ReadCalendar(text, "fuzz.ics", 1714979289);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kFile);
    return 0;
  }
  FUZZ_CHECK(content.unreadable_lines >= 0);
  // The lines named are some of those counted, the first few, in order, and
  // lines of the text.
  const std::vector<size_t>& numbers = content.unreadable_line_numbers;
  FUZZ_CHECK(numbers.size() <= kUnreadableLinesShown);
  FUZZ_CHECK(numbers.size() <= static_cast<size_t>(content.unreadable_lines));
  for (size_t i = 0; i < numbers.size(); ++i) {
    FUZZ_CHECK(numbers[i] >= 1 && numbers[i] <= size + 1);
    FUZZ_CHECK(i == 0 || numbers[i - 1] < numbers[i]);
  }
  for (const CalendarEvent& event : content.events) {
    FUZZ_CHECK(event.record.has_value() != !event.problem.empty());
    if (event.record) {
      FUZZ_CHECK(RecordRoundTrips(*event.record));
      FUZZ_CHECK(event.record->day_number >= 1 && event.record->day_number <= 366);
    }
  }
  EventTable table;
  std::vector<std::string> lines;
  const ImportCounts counts = MergeCalendarEvents(table, content.events, &lines);
  FUZZ_CHECK(counts.added + counts.skipped == static_cast<int>(content.events.size()));
  FUZZ_CHECK(table.count == counts.added);
  for (const std::string& line : lines) {
    std::ostringstream printed;
    PrintLine(printed, line, /*with_prefix=*/false);
    std::string shown = printed.str();
    FUZZ_CHECK(!shown.empty() && shown.back() == '\n');
    shown.pop_back();
    FUZZ_CHECK(!HoldsControl(shown));
  }
  return 0;
}
