// The vCard reader: any text is taken apart into contacts and events or
// refused with a Failure, without a crash and in memory that grows with the
// text alone; every record it gives is one the event file reads back.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "ical/vcard.h"
#include "ical/vcard_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The content lines: each property starts on a line of the text, in order,
  // and a value is never longer than the text it came from (charsets that
  // grow a byte into several aside, it is at most four times as long).
  size_t last_line = 0;
  for (const ical::VcardContact& contact : ical::ReadVcardContacts(text)) {
    FUZZ_CHECK(contact.first_line > last_line);
    last_line = contact.first_line;
    for (const ical::VcardProperty& property : contact.properties) {
      FUZZ_CHECK(property.line > contact.first_line);
      FUZZ_CHECK(!property.name.empty());
      FUZZ_CHECK(property.value.size() <= 4 * size);
      FUZZ_CHECK(property.readable || property.value.empty());
    }
    // The first of its lines that are no property, in order, inside it.
    const std::vector<size_t>& numbers = contact.unreadable_line_numbers;
    FUZZ_CHECK(numbers.size() <= ical::kUnreadableLinesNoted);
    FUZZ_CHECK(numbers.size() == std::min(ical::kUnreadableLinesNoted,
                                          static_cast<size_t>(contact.unreadable_lines)));
    for (size_t i = 0; i < numbers.size(); ++i) {
      FUZZ_CHECK(numbers[i] > contact.first_line);
      FUZZ_CHECK(i == 0 || numbers[i - 1] < numbers[i]);
    }
  }

  try {
    for (const ical::CalendarEvent& event : ical::ReadContacts(text, "fuzz.vcf").events) {
      FUZZ_CHECK(event.record.has_value() == event.problem.empty());
      if (event.record) {
        FUZZ_CHECK(RecordRoundTrips(*event.record));
        FUZZ_CHECK(event.record->day_number >= 1 && event.record->day_number <= 366);
      }
    }
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kFile);
  }
  return 0;
}
