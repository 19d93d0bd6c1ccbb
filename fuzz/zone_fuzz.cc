// The zone file and TZ rule readers: any bytes, at any moment, give either no
// answer or an offset from UTC within what a zone can say, never a crash.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/time/local_zone.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first eight bytes are the moment, the rest the file or rule.
  if (size < 8) return 0;
  int64_t moment = 0;
  std::memcpy(&moment, data, 8);
  // Moments as far as a 64-bit civil year can go either way.
  moment %= int64_t{1} << 55;
  const std::string_view text(reinterpret_cast<const char*>(data) + 8, size - 8);

  const std::optional<int64_t> zone = tolvenar::ZoneOffsetAt(text, moment);
  FUZZ_CHECK(zone == tolvenar::ZoneOffsetAt(text, moment));
  if (zone) FUZZ_CHECK(*zone >= INT32_MIN && *zone <= INT32_MAX);

  // A rule's offsets are hours clamped to 24, minutes and seconds to 59, and
  // daylight time one hour past standard time at most by default.
  const std::optional<int64_t> rule = tolvenar::RuleOffsetAt(text, moment);
  if (rule) FUZZ_CHECK(*rule >= -89999 && *rule <= 89999 + 3600);
  return 0;
}
