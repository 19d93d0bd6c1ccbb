// The key decoder: bytes in reads of any size at any times give only
// well-formed keys, never a crash or an overflow.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/key_decoder.h"
#include "fuzz/fuzz_check.h"

namespace {

void CheckKeys(const std::vector<tolvenar::Key>& keys) {
  for (const tolvenar::Key& key : keys) {
    // One character, or NUL and a scan code.
    FUZZ_CHECK(key.size() == 1 || (key.size() == 2 && key[0] == '\0' && key[1] != '\0'));
    // Line feeds and the Delete byte never reach the programs.
    FUZZ_CHECK(key != "\n" && key != "\x7f");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  tolvenar::KeyDecoder decoder;
  int64_t now_ms = provider.ConsumeIntegralInRange<int64_t>(0, 1'000'000);
  while (provider.remaining_bytes() > 0) {
    now_ms += provider.ConsumeIntegralInRange<int64_t>(0, 120);
    const std::string bytes = provider.ConsumeRandomLengthString(24);
    CheckKeys(decoder.Feed(bytes, now_ms));
    if (std::optional<int64_t> deadline = decoder.Deadline()) FUZZ_CHECK(*deadline > now_ms - 1);
  }
  CheckKeys(decoder.Finish());
  FUZZ_CHECK(!decoder.Deadline());
  return 0;
}
