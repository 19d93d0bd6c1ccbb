// What a file given to the import is taken for: UTF-16 with a byte order mark
// or without one, a UTF-8 mark, a vCard file or a calendar. Any text either
// gives events whose records the event file reads back, or is refused with a
// Failure of a file; a text that IsContactsText takes for contacts never
// comes back as a calendar's refusal.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "ical/import.h"
#include "ical/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  using namespace tolvenar::ical;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string storage;
  const std::optional<std::string_view> utf8 = TextInUtf8(text, &storage);
  // Only UTF-16 is ever refused, and only a converted text changes its bytes.
  if (utf8 && utf8->data() != storage.data()) FUZZ_CHECK(text.ends_with(*utf8));

  const bool contacts = IsContactsText(text);
  if (contacts) FUZZ_CHECK(utf8.has_value());
  try {
    const CalendarContent content = ReadEventsOf(text, "fuzz.ics", 1714979289);
    FUZZ_CHECK(utf8.has_value());
    FUZZ_CHECK(content.unreadable_lines >= 0);
    for (const CalendarEvent& event : content.events) {
      FUZZ_CHECK(event.record.has_value() == event.problem.empty());
      if (event.record) {
        FUZZ_CHECK(RecordRoundTrips(*event.record));
        FUZZ_CHECK(event.record->day_number >= 1 && event.record->day_number <= 366);
      }
    }
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kFile);
    if (!utf8) FUZZ_CHECK(std::string_view(failure.what()).ends_with("cannot be read"));
  }
  return 0;
}
