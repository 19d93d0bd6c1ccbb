// The key decoder: bytes in reads of any size at any times give only
// well-formed keys, never a crash or an overflow; and the line editor, given
// those keys, never hands a text for the data file a control character or a
// character that code page 437 lacks.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/terminal/key_decoder.h"
#include "fuzz/fuzz_check.h"
#include "testing/fakes.h"

namespace {

void CheckKeys(const std::vector<tolvenar::Key>& keys) {
  for (const tolvenar::Key& key : keys) {
    // One character, NUL and a scan code, or the bytes of a foreign key,
    // which never hold ASCII (that always decodes to a key of its own).
    const bool foreign = tolvenar::IsForeignKey(key);
    FUZZ_CHECK(key.size() == 1 || (key.size() == 2 && key[0] == '\0' && key[1] != '\0') || foreign);
    if (foreign) {
      for (size_t i = 2; i < key.size(); ++i) {
        FUZZ_CHECK(static_cast<unsigned char>(key[i]) >= 0x80);
      }
    }
    // Line feeds and the Delete byte never reach the programs.
    FUZZ_CHECK(key != "\n" && key != "\x7f");
  }
}

/// Reads texts for the data file from the keys until they run out.
void CheckTexts(tolvenar::ScriptedKeyboard& keyboard, tolvenar::FakeDevices& devices) {
  tolvenar::Console console = devices.MakeConsole(keyboard);
  try {
    for (;;) {
      const std::optional<std::string> text = console.ReadText("> ");
      if (!text) continue;
      for (char c : *text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    }
  } catch (const tolvenar::InputEnded&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  tolvenar::KeyDecoder decoder;
  tolvenar::FakeDevices devices;
  tolvenar::ScriptedKeyboard keyboard;
  auto take = [&](const std::vector<tolvenar::Key>& keys) {
    CheckKeys(keys);
    for (const tolvenar::Key& key : keys) keyboard.Press(key);
  };
  int64_t now_ms = provider.ConsumeIntegralInRange<int64_t>(0, 1'000'000);
  while (provider.remaining_bytes() > 0) {
    now_ms += provider.ConsumeIntegralInRange<int64_t>(0, 120);
    const std::string bytes = provider.ConsumeRandomLengthString(24);
    take(decoder.Feed(bytes, now_ms));
    if (std::optional<int64_t> deadline = decoder.Deadline()) FUZZ_CHECK(*deadline > now_ms - 1);
  }
  take(decoder.Finish());
  FUZZ_CHECK(!decoder.Deadline());
  CheckTexts(keyboard, devices);
  return 0;
}
