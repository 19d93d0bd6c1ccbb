// The sync's record reader: any text is a record or refused, without a
// crash, and a record read is written back to a text that reads as the same
// record.

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ical/sync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar::ical;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<SyncRecord> record = ParseSyncRecord(text);
  if (record) FUZZ_CHECK(ParseSyncRecord(FormatSyncRecord(*record)) == record);
  return 0;
}
