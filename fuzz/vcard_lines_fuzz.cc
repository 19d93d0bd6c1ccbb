// The vCard content-line reader on its own: any text is taken apart into
// contacts in order, each property starting on a line of the text inside its
// contact, with no value longer than the text could give, and the one-at-a-time
// form gives the same contacts as the list.

#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "ical/vcard_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar::ical;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';

  const std::vector<VcardContact> contacts = ReadVcardContacts(text);
  size_t last_line = 0;
  size_t count = 0;
  ReadVcardContacts(text, [&](const VcardContact& contact) {
    FUZZ_CHECK(count < contacts.size());
    FUZZ_CHECK(contact.first_line == contacts[count].first_line);
    FUZZ_CHECK(contact.properties.size() == contacts[count].properties.size());
    ++count;
    FUZZ_CHECK(contact.first_line > last_line && contact.first_line <= lines);
    last_line = contact.first_line;
    FUZZ_CHECK(contact.unreadable_lines >= 0);
    FUZZ_CHECK((contact.unreadable_lines > 0) == !contact.unreadable_line_numbers.empty());
    size_t last_property = contact.first_line;
    for (const VcardProperty& property : contact.properties) {
      FUZZ_CHECK(property.line > last_property && property.line <= lines);
      last_property = property.line;
      FUZZ_CHECK(!property.name.empty());
      FUZZ_CHECK(property.value.size() <= 4 * size);
      FUZZ_CHECK(property.readable || property.value.empty());
      for (const VcardParameter& parameter : property.parameters) {
        FUZZ_CHECK(!parameter.name.empty() || !parameter.values.empty());
      }
    }
  });
  FUZZ_CHECK(count == contacts.size());
  return 0;
}
