// The code page conversion: every byte's glyph maps back to the byte, typed
// characters map only to bytes that show them, and the UTF-8 written for a
// glyph reads back as that glyph.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "common/screen/cp437.h"
#include "fuzz/fuzz_check.h"

namespace {

/// Decodes one UTF-8 character that fills text; 0xFFFFFFFF when it does not.
char32_t DecodeOne(const std::string& text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() == 1 && byte(0) < 0x80) return byte(0);
  if (text.size() == 2 && (byte(0) & 0xE0) == 0xC0) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (text.size() == 3 && (byte(0) & 0xF0) == 0xE0) {
    return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  }
  return 0xFFFFFFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    const char32_t glyph = Cp437ToUnicode(c);
    const std::optional<unsigned char> back = GlyphToCp437(glyph);
    FUZZ_CHECK(back && (*back == c || (c == 0 && *back == 0x20)));
    FUZZ_CHECK(DecodeOne(Cp437ToUtf8(c)) == glyph);
  }

  FuzzedDataProvider provider(data, size);
  while (provider.remaining_bytes() >= 3) {
    const char32_t cp = provider.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
    if (std::optional<unsigned char> typed = TypedToCp437(cp)) {
      FUZZ_CHECK(cp < 0x80 ? *typed == cp : *typed >= 0x80 && Cp437ToUnicode(*typed) == cp);
    }
    if (std::optional<unsigned char> shown = GlyphToCp437(cp)) {
      FUZZ_CHECK(Cp437ToUnicode(*shown) == cp);
    }
    std::string utf8;
    AppendUtf8(utf8, cp);
    FUZZ_CHECK(!utf8.empty() && utf8.size() <= 4);
  }
  return 0;
}
