// The calendar import: any text either holds no calendar (a Failure that
// says so) or gives events whose records the event file reads back, and
// every line the import prints about them, as the program prints it, is free
// of control and format characters.

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/base/utf8.h"
#include "common/screen/message_text.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "ical/import.h"
#include "ical/program.h"
#include "ical/text.h"

namespace {

/// True when a text holds a character that would make its line show other
/// than it holds (a control character, a format character, a line or
/// paragraph separator), or a byte of no UTF-8 character.
bool HoldsHiddenOrMoving(const std::string& text) {
  for (size_t pos = 0; pos < text.size();) {
    const auto [code_point, length] = tolvenar::DecodeUtf8At(text, pos);
    if (length == 0 || tolvenar::HidesOrMovesText(code_point)) return true;
    pos += length;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  using namespace tolvenar::ical;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // What a sync compares is read one event at a time as from the whole text.
  const CalendarIdentifiers ids = ReadCalendarIdentifiers(text);
  const CalendarIdentifiers reference_ids = ReadCalendarIdentifiers(text, false);
  FUZZ_CHECK(ids.one_calendar == reference_ids.one_calendar);
  FUZZ_CHECK(ids.product_id == reference_ids.product_id);
  FUZZ_CHECK(ids.uids == reference_ids.uids);
  FUZZ_CHECK(ids.nested_uids == reference_ids.nested_uids);

  // A summary alone: a text with no event word stays whole.
  const SummaryFields fields = FieldsFromSummary(text);
  FUZZ_CHECK(fields.event_text.empty() == TrimBlanks(text).empty());

  CalendarContent content;
  try {
    content = ReadCalendar(text, "fuzz.ics", 1714979289);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kFile);
    // libical given the whole text at once refuses it alike.
    try {
      ReadCalendarAtOnce(text, "fuzz.ics", 1714979289);
      FUZZ_CHECK(false);
    } catch (const Failure& again) {
      FUZZ_CHECK(std::string_view(again.what()) == failure.what());
    }
    return 0;
  }
  // libical given the whole text at once reads the same.
  const CalendarContent at_once = ReadCalendarAtOnce(text, "fuzz.ics", 1714979289);
  FUZZ_CHECK(at_once.unreadable_lines == content.unreadable_lines);
  FUZZ_CHECK(at_once.events.size() == content.events.size());
  for (size_t i = 0; i < content.events.size(); ++i) {
    const CalendarEvent& a = content.events[i];
    const CalendarEvent& b = at_once.events[i];
    FUZZ_CHECK(a.name == b.name && a.problem == b.problem && a.dropped == b.dropped &&
               a.uid == b.uid);
    FUZZ_CHECK(a.record.has_value() == b.record.has_value());
    if (a.record) {
      FUZZ_CHECK(a.record->day_number == b.record->day_number);
      FUZZ_CHECK(a.record->event_text == b.record->event_text);
      FUZZ_CHECK(a.record->person_text == b.record->person_text);
    }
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
    FUZZ_CHECK(!HoldsHiddenOrMoving(shown));
  }
  return 0;
}
