// The sync's record reader: any text is a record or refused, without a
// crash, and a record read is written back to a text that reads as the same
// record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ical/sync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar::ical;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<SyncRecord> record = ParseSyncRecord(text);
  if (!record) return 0;
  const std::optional<SyncRecord> again = ParseSyncRecord(FormatSyncRecord(*record));
  FUZZ_CHECK(again == record);
  // The keys' texts come back too, not only the words they make.
  for (size_t i = 0; i < record->here.size(); ++i) {
    FUZZ_CHECK(again->here[i].event_text() == record->here[i].event_text());
    FUZZ_CHECK(again->here[i].person_text() == record->here[i].person_text());
  }
  return 0;
}
