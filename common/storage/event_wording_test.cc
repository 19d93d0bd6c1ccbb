/*
 * Runs a table of event and person texts through EventWords, then joins WordingFor's pieces by
 * hand and expects the same words, so the two functions cannot drift apart.
 */
#include "common/storage/event_wording.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvenar {
namespace {

TEST(EventWordingTest, TheReportsWordsAreItsPiecesAroundTheTexts) {
  struct Case {
    const char* event_text;
    const char* person_text;
    const char* words;
  } const cases[] = {
      {"birthday", "Ann", "the birthday of Ann"},
      {"anniversary", "Bo and Cy", "the anniversary of Bo and Cy"},
      {"taxes", "the state", "the taxes for the state"},
      {"Birthday", "Ann", "Birthday Ann"},  // the special words in their letters only
      {"Dentist", "me", "Dentist me"},
      {"Dentist me", "", "Dentist me "},
      {"", "", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventWords(c.event_text, c.person_text), c.words) << c.event_text;
    const EventWording wording = WordingFor(c.event_text);
    // A string_view has no operator+ with a C string, so before and after are made strings first.
    EXPECT_EQ(
        std::string(wording.before) + c.event_text + std::string(wording.after) + c.person_text,
        c.words)
        << c.event_text;
  }
}

}  // namespace
}  // namespace tolvenar
