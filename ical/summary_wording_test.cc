#include "ical/summary_wording.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvenar::ical {
namespace {

TEST(FieldsFromSummaryTest, BirthdaysAndAnniversariesNameTheirPersonAndTheRestStaysWhole) {
  struct Case {
    std::string summary;
    SummaryFields expected;
  } const cases[] = {
      // The calendars people use.
      {"ANNIVERSARY - Mum & Dad", {"anniversary", "Mum & Dad"}},
      {"Wedding anniversary of Ann & Bob", {"Wedding anniversary of", "Ann & Bob"}},
      {"Anna M\u00fcller (40th birthday)", {"birthday", "Anna M\u00fcller"}},
      {"Tom's birthday", {"birthday", "Tom"}},
      {"Birthday", {"Birthday", ""}},
      {"Mary, Queen of Scots", {"Mary, Queen of Scots", ""}},
      {"Ann\u2019s Birthday", {"birthday", "Ann"}},
      {"Ann's 3rd anniversary", {"anniversary", "Ann"}},
      {"Birthday of Ann", {"birthday", "Ann"}},
      {"Birthday: Ann Lee!", {"birthday", "Ann Lee!"}},
      {"birthday \u2013 O'Brien", {"birthday", "O'Brien"}},
      // Only the first of the two words is the event.
      {"Anniversary of Ann's birthday", {"anniversary", "Ann's birthday"}},
      // The export's own wording gives its record back.
      {"the birthday of Ann", {"birthday", "Ann"}},
      {"the anniversary of Bob & Eve", {"anniversary", "Bob & Eve"}},
      {"the taxes for me", {"taxes", "me"}},
      {"the taxes for", {"taxes", ""}},
      {"the birthday of", {"birthday", ""}},
      // No wording fits: the summary whole, trimmed, as the event's own words.
      {"  Dentist at 10  ", {"Dentist at 10", ""}},
      {"Dentist me", {"Dentist me", ""}},
      {"The Taxes for Bob", {"The Taxes for Bob", ""}},
      {"Birthday party at Ann's", {"Birthday party at Ann's", ""}},
      {"Birthdays", {"Birthdays", ""}},
      {"Wedding anniversary", {"Wedding anniversary", ""}},
      // The birthday calendars of address books and calendar services.
      {"Ann Lee birthday", {"birthday", "Ann Lee"}},
      {"Ann Lee\u2019s Birthday", {"birthday", "Ann Lee"}},
      {"Ann Lee - Birthday", {"birthday", "Ann Lee"}},
      {"Ann Lee: Birthday", {"birthday", "Ann Lee"}},
      {"Ann & Bob \u2013 Anniversary", {"anniversary", "Ann & Bob"}},
      {"Birthday: Ann Lee", {"birthday", "Ann Lee"}},
      {"- birthday", {"- birthday", ""}},
      {"Tom's  birthday", {"birthday", "Tom"}},
      {"'s birthday", {"'s birthday", ""}},
      // A year in brackets after the person, from any calendar.
      {"Dummy's Birthday (1965)", {"birthday", "Dummy"}},
      {"Birthday of Ann (*1965)", {"birthday", "Ann"}},
      {"Anniversary: Ann & Bob (1990)", {"anniversary", "Ann & Bob"}},
      {"Wedding anniversary of Ann & Bob (1990)", {"Wedding anniversary of", "Ann & Bob"}},
      {"Birthday (1965)", {"Birthday (1965)", ""}},
      {"Concert (2019)", {"Concert (2019)", ""}},
      {"Ann's birthday (40)", {"birthday", "Ann"}},
      {"Ann's birthday (forty)", {"Ann's birthday (forty)", ""}},
      // The export's wording keeps what the person's text holds.
      {"the birthday of Ann (1965)", {"birthday", "Ann (1965)"}},
  };
  for (const Case& c : cases) {
    const SummaryFields got = FieldsFromSummary(c.summary);
    EXPECT_EQ(got, c.expected) << c.summary << ": [" << got.event_text << "] [" << got.person_text
                               << "]";
  }
}

}  // namespace
}  // namespace tolvenar::ical
