// The answer parser: any typed line gives an answer taken from the line, or
// "Redo from start", never a crash.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> answer = ParseAnswer(line);
  if (!answer) {
    // Only a comma or text after a closing quote makes the answer unusable.
    FUZZ_CHECK(line.find_first_of(",\"") != std::string_view::npos);
    return 0;
  }
  FUZZ_CHECK(line.find(*answer) != std::string_view::npos);
  if (line.find('"') == std::string_view::npos) {
    FUZZ_CHECK(answer->find(',') == std::string::npos);
    if (!answer->empty()) {
      FUZZ_CHECK(answer->front() != ' ' && answer->front() != '\t');
      FUZZ_CHECK(answer->back() != ' ');
    }
  }
  return 0;
}
