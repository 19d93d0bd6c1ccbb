/*
 * Runs address books through the reader and the import and checks what becomes of their dates. The
 * ReadContactsTest tests mostly turn the events of ReadContacts into Outcome values, a day with
 * its two texts or a problem, and compare them as lists, so that order and count are checked too.
 * The ImportContactsTest tests mostly call ImportCalendar by way of Import on a MemoryFileSystem;
 * a test that imports twice passes the same one again, because the second run must meet what the
 * first one stored. ManyContacts, MixedContacts and InUtf16 build the larger or re-encoded inputs.
 */
#include "ical/vcard.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "common/time/calendar.h"
#include "ical/program.h"
#include "testing/fakes.h"
#include "testing/line_ends.h"

namespace tolvenar::ical {
namespace {

/// What one date of a contact became: a record, or why not.
struct Outcome {
  // The day counted from 1 in a year that has a February 29, so December 31 is 366 and a date has
  // the same number whatever the year of the contact. It stays 0 when problem is set.
  DayNumber day_number = 0;
  std::string event_text;
  std::string person_text;  // code page 437
  std::string problem;
  bool operator==(const Outcome&) const = default;
};

// googletest finds this by the namespace of the type and prints both lists with it when a
// comparison fails; without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.day_number << " [" << o.event_text << "] [" << o.person_text << "] " << o.problem;
}

// Flattens the events to comparable values in the order ReadContacts gives them. A Failure is not
// caught here, so a text passed in needs at least one contact that can be read, even if that
// contact gives no event.
std::vector<Outcome> OutcomesOf(std::string_view contacts) {
  std::vector<Outcome> outcomes;
  for (const CalendarEvent& event : ReadContacts(contacts, "test.vcf").events) {
    if (event.record) {
      outcomes.push_back(
          {event.record->day_number, event.record->event_text, event.record->person_text, ""});
    } else {
      outcomes.push_back({0, "", "", event.name + ": " + event.problem});
    }
  }
  return outcomes;
}

// The person is given in code page 437, as the record holds it, so an expected name may contain
// bytes such as \x81 for ü.
Outcome Birthday(DayNumber day, std::string person) { return {day, "birthday", person, ""}; }
Outcome Anniversary(DayNumber day, std::string person) { return {day, "anniversary", person, ""}; }
Outcome Problem(std::string problem) { return {0, "", "", problem}; }

/// The moment of an import in the tests.
constexpr std::time_t kNow = 1714979289;
// January to June have 31 + 29 + 31 + 30 + 31 + 30 = 182 days when February has 29, so July 4 is
// day 186.
constexpr DayNumber kJuly4 = 186;
// January to May have 152 days by the same count, plus 2.
constexpr DayNumber kJune2 = 154;

// Each case is one contact and the outcomes it must give. A date that cannot be used still gives
// an outcome, with a problem, while an empty expected list means that the contact holds no date
// and is passed over in silence. One date under two names must give a single outcome.
TEST(ReadContactsTest, TheShapesAddressBooksWrite) {
  struct Case {
    std::string what;
    std::string card;  // the lines inside BEGIN:VCARD and END:VCARD, LF
    std::vector<Outcome> expected;
  } const cases[] = {
      // Birthdays.
      {"extended date",
       "VERSION:3.0\nFN:Ann Lee\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"basic date", "VERSION:3.0\nFN:Ann Lee\nBDAY:19850704\n", {Birthday(kJuly4, "Ann Lee")}},
      {"value=date",
       "VERSION:3.0\nFN:Ann Lee\nBDAY;VALUE=date:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      // The day written, whatever the zone of the time after it.
      {"date and time",
       "VERSION:3.0\nFN:Ann Lee\nBDAY:1985-07-04T00:00:00Z\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"no year", "VERSION:4.0\nFN:Ann Lee\nBDAY:--0704\n", {Birthday(kJuly4, "Ann Lee")}},
      {"no year, extended",
       "VERSION:4.0\nFN:Ann Lee\nBDAY:--07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"text",
       "VERSION:4.0\nFN:Ann Lee\nBDAY;VALUE=text:circa 1800\n",
       {Problem("the birthday of Ann Lee: its date \"circa 1800\" is no date")}},
      {"no day",
       "VERSION:4.0\nFN:Ann Lee\nBDAY:1985-07\n",
       {Problem("the birthday of Ann Lee: its date \"1985-07\" lacks the month or the day")}},
      {"no such day",
       "VERSION:3.0\nFN:Ann Lee\nBDAY:1985-02-29\n",
       {Problem("the birthday of Ann Lee: its date \"1985-02-29\" does not exist")}},
      {"February 29 of a leap year",
       "VERSION:3.0\nFN:Ann Lee\nBDAY:1984-02-29\n",
       {Birthday(60, "Ann Lee")}},
      {"February 29 without a year",
       "VERSION:4.0\nFN:Ann Lee\nBDAY:--0229\n",
       {Birthday(60, "Ann Lee")}},
      // Anniversaries.
      {"vCard 4.0",
       "VERSION:4.0\nFN:Ann Lee\nANNIVERSARY:20010602\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"X-ANNIVERSARY",
       "VERSION:3.0\nFN:Ann Lee\nX-ANNIVERSARY:2001-06-02\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"X-EVOLUTION-ANNIVERSARY",
       "VERSION:3.0\nFN:Ann Lee\nX-EVOLUTION-ANNIVERSARY:2001-06-02\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"KDE's address book",
       "VERSION:3.0\nFN:Ann Lee\nX-KADDRESSBOOK-X-Anniversary:2001-06-02\n"
       "X-KADDRESSBOOK-X-SpousesName:Bob Lee\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"KDE's address book, basic date",
       "VERSION:3.0\nN:Lee;Ann;;;\nX-KADDRESSBOOK-X-ANNIVERSARY:20010602\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"labelled X-ABDATE",
       "VERSION:3.0\nFN:Ann Lee\nitem1.X-ABDATE;type=pref:2001-06-02\n"
       "item1.X-ABLabel:_$!<Anniversary>!$_\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"other labels",
       "VERSION:3.0\nFN:Ann Lee\nitem1.X-ABDATE:2001-06-02\nitem1.X-ABLabel:_$!<Other>!$_\n"
       "item2.X-ABLabel:_$!<Anniversary>!$_\nitem3.X-ABDATE:2002-01-01\n"
       "item3.X-ABLabel:Graduation\nX-ABDATE:2003-01-01\n",
       {Problem("the date of Ann Lee: its label \"_$!<Other>!$_\" names no kind of day"),
        {1, "Graduation", "Ann Lee", ""},
        Problem("the date of Ann Lee: it has no label")}},
      {"one date under two names",
       "VERSION:3.0\nFN:Ann Lee\nX-ANNIVERSARY:2001-06-02\nX-EVOLUTION-ANNIVERSARY:2001-06-02\n",
       {Anniversary(kJune2, "Ann Lee")}},
      {"both dates",
       "VERSION:3.0\nFN:Ann Lee\nBDAY:1985-07-04\nX-ANNIVERSARY:2001-06-02\n",
       {Birthday(kJuly4, "Ann Lee"), Anniversary(kJune2, "Ann Lee")}},
      {"neither date", "VERSION:3.0\nFN:Ann Lee\nTEL:123\n", {}},
      // Names.
      {"folded (3.0: the fold and one blank go)",
       "VERSION:3.0\nFN:Ann\n  Lee\nBDAY:1985-07-\n 04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"folded with a tab",
       "VERSION:4.0\nFN:Ann L\n\tee\nBDAY:--0704\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"folded (2.1: the blank stays)",
       "VERSION:2.1\nFN:Ann\n Lee\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"2.1 quoted-printable UTF-8",
       "VERSION:2.1\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen=20M=\n=C3=BCller\n"
       "BDAY:1985-07-04\n",
       {Birthday(kJuly4, "J\x81rgen M\x81ller")}},
      {"2.1 quoted-printable, lower-case hex, a blank after the soft break",
       "VERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:J=c3=bcrgen=20M= \n=C3=BCller\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "J\x81rgen M\x81ller")}},
      // A photo is passed over, whatever its bytes.
      {"2.1 photo",
       "VERSION:2.1\nFN:Ann Lee\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n  /9j/4A\xFF\n  AQSk\n\n"
       "BDAY:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"3.0 photo",
       "VERSION:3.0\nFN:Ann Lee\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4A\n AQSk\nBDAY:--0704\n",
       {Birthday(kJuly4, "Ann Lee")}},
      // The parser's lexer passes over blanks around a parameter's words, so
      // these are encoded too (and would make it run away).
      {"base64, a blank before the colon",
       "VERSION:3.0\nFN:Bob\nPHOTO;ENCODING=BASE64 :AAAA\nBDAY:19700101\n",
       {Birthday(1, "Bob")}},
      {"quoted-printable, a blank before the colon",
       "VERSION:3.0\nFN:Bob\nNOTE;ENCODING=QUOTED-PRINTABLE :a=Z\nBDAY:19700101\n",
       {Birthday(1, "Bob")}},
      {"quoted-printable, a blank before the semicolon",
       "VERSION:3.0\nFN:Bob\nNOTE;ENCODING=QUOTED-PRINTABLE ;CHARSET=UTF-8:a=Z\nBDAY:19700101\n",
       {Birthday(1, "Bob")}},
      {"quoted-printable by its short name",
       "VERSION:2.1\nFN:Bob\nNOTE;ENCODING=qp:a=Z\nBDAY:19700101\n",
       {Birthday(1, "Bob")}},
      {"quoted-printable name, blanks around the =",
       "VERSION:2.1\nFN;ENCODING = QUOTED-PRINTABLE ;CHARSET=UTF-8:J=C3=BCrgen\nBDAY:19700101\n",
       {Birthday(1, "J\x81rgen")}},
      {"2.1 Latin-1",
       "VERSION:2.1\nN;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "J\x81rgen M\x81ller")}},
      {"2.1 bare QUOTED-PRINTABLE",
       "VERSION:2.1\nFN;QUOTED-PRINTABLE:Ren=C3=A9e\nBDAY:1985-07-04\n",
       {Birthday(kJuly4,
                 "Ren\x82"
                 "e")}},
      {"no charset, not UTF-8",
       "VERSION:2.1\nFN:Ren\xE9"
       "e\nBDAY:1985-07-04\n",
       {Problem("the birthday of the contact at line 1 on 07/04: its name is not in its "
                "charset (UTF-8 where it names none)")}},
      {"unknown charset",
       "VERSION:2.1\nFN;CHARSET=X-NOTHING:Ann\nBDAY:1985-07-04\n",
       {Problem("the birthday of the contact at line 1 on 07/04: its name is not in its "
                "charset (UTF-8 where it names none)")}},
      {"UTF-8",
       "VERSION:3.0\nFN:Zo\u00EB \u00C5berg\nBDAY:1985-07-04\n",
       {Birthday(kJuly4,
                 "Zo\x89 \x8F"
                 "berg")}},
      {"not in code page 437",
       "VERSION:3.0\nFN:\u674E\u5A1C\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Li Na")}},
      {"nothing to spell",
       "VERSION:3.0\nFN:\U0001F382\nBDAY:1985-07-04\n",
       {Problem("the birthday of \U0001F382 on 07/04: its name holds no character that "
                "code page 437 has")}},
      // As in a calendar's summary, only the characters the page lacks are
      // left out (the import's line names them).
      {"partly in code page 437",
       "VERSION:3.0\nFN:Tom \U0001F382 M\u00FCller\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Tom  M\x81ller")}},
      {"escapes",
       "VERSION:3.0\nFN:Lee\\, Ann\\nMarie\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Lee, Ann Marie")}},
      {"N put together",
       "VERSION:3.0\nN:Lee;Ann;Marie,Jo;Dr.;Jr.\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Dr. Ann Marie Jo Lee Jr.")}},
      {"N with an escaped semicolon",
       "VERSION:3.0\nN:Lee\\;Smith;Ann;;;\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee;Smith")}},
      {"empty FN, N",
       "VERSION:3.0\nFN:\nN:Lee;Ann;;;\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"FN before N",
       "VERSION:3.0\nN:Lee;Ann;;;\nFN:Annie\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Annie")}},
      {"no name",
       "VERSION:3.0\nBDAY:1985-07-04\n",
       {Problem("the birthday of the contact at line 1 on 07/04: the contact has no name")}},
      {"letter case", "version:3.0\nfn:Ann Lee\nbday:1985-07-04\n", {Birthday(kJuly4, "Ann Lee")}},

      // As the address books write them.
      {"Evolution",
       "VERSION:3.0\nUID:pas-id-65A1\nFN:Ann Lee\nN:Lee;Ann;;;\n"
       "EMAIL;TYPE=HOME;X-EVOLUTION-UI-SLOT=1:ann@example.org\n"
       "TEL;TYPE=CELL;X-EVOLUTION-UI-SLOT=2:+1 555 0100\nBDAY:1985-07-04\n"
       "X-EVOLUTION-ANNIVERSARY:2001-06-02\nX-EVOLUTION-FILE-AS:Lee\\, Ann\n",
       {Birthday(kJuly4, "Ann Lee"), Anniversary(kJune2, "Ann Lee")}},
      // 1604 with X-APPLE-OMIT-YEAR is no year: February 29 exists then.
      {"Apple without a year",
       "VERSION:3.0\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\nN:Lee;Ann;;;\nFN:Ann Lee\n"
       "BDAY;X-APPLE-OMIT-YEAR=1604:1604-11-17\n"
       "item1.X-ABDATE;X-APPLE-OMIT-YEAR=1603;type=pref:1603-02-29\n"
       "item1.X-ABLabel:_$!<Anniversary>!$_\n",
       {Birthday(322, "Ann Lee"), Anniversary(60, "Ann Lee")}},
      {"Apple with a year that is not omitted",
       "VERSION:3.0\nFN:Ann Lee\nBDAY;X-APPLE-OMIT-YEAR=1604:1603-02-29\n",
       {Problem("the birthday of Ann Lee: its date \"1603-02-29\" does not exist")}},
      {"Apple with an omitted year of more digits than any number holds",
       "VERSION:3.0\nFN:Ann Lee\nBDAY;X-APPLE-OMIT-YEAR=99999999999999999999999:1603-02-29\n"
       "BDAY;X-APPLE-OMIT-YEAR=99999999999999:1985-07-04\n",
       {Problem("the birthday of Ann Lee: its date \"1603-02-29\" does not exist"),
        Birthday(kJuly4, "Ann Lee")}},
      {"Thunderbird, vCard 4.0",
       "VERSION:4.0\nEMAIL;PREF=1:ann@example.org\nFN:Ann Lee\nBDAY;VALUE=DATE:19850704\n"
       "ANNIVERSARY;VALUE=DATE:--0602\nN:Lee;Ann;;;\nUID:5c7e-11\n",
       {Birthday(kJuly4, "Ann Lee"), Anniversary(kJune2, "Ann Lee")}},
      {"Google's address book server, a plain label",
       "VERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nitem3.X-ABDATE:2010-06-02\n"
       "item3.X-ABLabel:Anniversary\nitem4.X-ABDATE:--07-04\nitem4.X-ABLabel:ANNIVERSARY\n"
       "item5.X-ABDATE:--0101\nitem5.X-ABLabel:birthday\n",
       {Anniversary(kJune2, "Ann Lee"), Anniversary(kJuly4, "Ann Lee"), Birthday(1, "Ann Lee")}},
      {"labels of the user's own",
       "VERSION:3.0\nFN:Anna M\u00FCller\nitem1.X-ABDATE:2010-06-02\n"
       "item1.X-ABLabel:Hochzeitstag\nitem2.X-ABDATE:--07-04\nitem2.X-ABLabel:Namenstag\n",
       {{kJune2, "Hochzeitstag", "Anna M\x81ller", ""},
        {kJuly4, "Namenstag", "Anna M\x81ller", ""}}},
      {"Android",
       "VERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nBDAY:1985-07-04\n"
       "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2001-06-02;1;;;;;;;;;;;;;\n"
       "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2010-01-02;0;Imieniny;;;;;;;;;;;\n"
       "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2010-01-03;2;;;;;;;;;;;;;\n"
       "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Annie;1;;;;;;;;;;;;;\n",
       {Birthday(kJuly4, "Ann Lee"),
        Anniversary(kJune2, "Ann Lee"),
        {2, "Imieniny", "Ann Lee", ""},
        Problem("the date of Ann Lee: its kind \"2\" names no day of its own")}},
      {"Outlook: an empty parameter, bare words, quoted-printable",
       "VERSION:2.1\nN;LANGUAGE=en-us:Lee;Ann\nFN:Ann Lee\nADR;HOME;PREF;:;;Main St 1;Town;;1;US\n"
       "LABEL;HOME;PREF;ENCODING=QUOTED-PRINTABLE:Main St 1=0D=0A=\nTown 1\n"
       "BDAY:19850704\nX-MS-ANNIVERSARY:20010602\nX-MS-OL-DEFAULT-POSTAL-ADDRESS:1\n",
       {Birthday(kJuly4, "Ann Lee"), Anniversary(kJune2, "Ann Lee")}},
      {"Outlook in its own charset",
       "VERSION:2.1\nN;LANGUAGE=de;CHARSET=Windows-1252:M\xFCller;J\xFCrgen\n"
       "FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:J=FCrgen=20M=FCller\n"
       "BDAY:19850704\n",
       {Birthday(kJuly4, "J\x81rgen M\x81ller")}},
      {"quoted parameter values",
       "VERSION:4.0\nFN;SORT-AS=\"Lee,Ann\":Ann Lee\nTEL;TYPE=\"work,voice\";VALUE=uri:tel:+1-555\n"
       "NOTE;ALTID=1;PID=1.1;X-A=\"a;b:c\":note\nBDAY;CHARSET=\"UTF-8\":--0704\n",
       {Birthday(kJuly4, "Ann Lee")}},
      {"a group that begins with a digit",
       "VERSION:3.0\n0.EMAIL:ann@example.org\n1.FN:Ann Lee\n2.BDAY:1985-07-04\n",
       {Birthday(kJuly4, "Ann Lee")}},
      // Respelled where code page 437 lacks a letter; what it has stays.
      {"Polish",
       "VERSION:3.0\nFN:\u0141ukasz \u017B\u00F3\u0142w\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Lukasz Z\xA2lw")}},
      {"Czech",
       "VERSION:3.0\nFN:Anton\u00EDn Dvo\u0159\u00E1k\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Anton\xA1n Dvor\xA0k")}},
      {"Cyrillic",
       "VERSION:3.0\nFN:\u0414\u043C\u0438\u0442\u0440\u0438\u0439\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Dmitrij")}},
      {"Greek",
       "VERSION:3.0\nFN:\u039D\u03AF\u03BA\u03BF\u03C2\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Nikos")}},
      // A script without capitals spells words that begin with one; a
      // capital spelled in two letters is one capital before lower case.
      {"Chinese",
       "VERSION:3.0\nFN:\u5F20\u4F1F\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Zhang Wei")}},
      {"Japanese kana",
       "VERSION:3.0\nFN:\u3055\u304F\u3089 \u305F\u306A\u304B\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Sakura Tanaka")}},
      {"Icelandic",
       "VERSION:3.0\nFN:Gu\u00F0r\u00FAn \u00DEr\u00E1insson\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "Gudr\xA3n Thr\xA0insson")}},
      {"Icelandic in capitals",
       "VERSION:3.0\nFN:\u00DER\u00C1INSSON\nBDAY:1985-07-04\n",
       {Birthday(kJuly4, "THRAINSSON")}},
      {"a name past the bound",
       "VERSION:3.0\nFN:" + std::string(501, 'a') + "\nBDAY:1985-07-04\n",
       {Problem("the birthday of " + std::string(60, 'a') +
                "... on 07/04: its name is longer than 500 characters")}},
      // U+FDFA respells as 18 letters: the bound holds for what is stored.
      {"a name within the bound that respells past it",
       "VERSION:3.0\nFN:" +
           [] {
             // 200 characters are within the bound of 500, but at 18 letters each they spell 3600,
             // so only a check made after the respelling refuses this name.
             std::string name;
             for (int i = 0; i < 200; ++i) name += "\uFDFA";
             return name;
           }() +
           "\nBDAY:1985-07-04\n",
       {Problem("the birthday of " +
                [] {
                  // The problem quotes only the first 60 characters of a long name, then "...".
                  // They are counted as characters and not as bytes: each of these takes three
                  // bytes in UTF-8, so a cut at 60 bytes would leave 20 of them.
                  std::string name;
                  for (int i = 0; i < 60; ++i) name += "\uFDFA";
                  return name;
                }() +
                "... on 07/04: its name spelled for code page 437 is longer than 500 characters")}},
  };
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      const std::string text = "BEGIN:VCARD\n" + c.card + "END:VCARD\n";
      EXPECT_EQ(OutcomesOf(crlf ? WithCrLf(text) : text), c.expected)
          << c.what << (crlf ? " (CR LF)" : " (LF)");
    }
  }
}

TEST(ReadContactsTest, ManyContactsAndOneThatCannotBeRead) {
  // The nested agent has its birthday on January 1 and Bob's own comes after it, on January 2, so
  // a reader that lost its place in the nesting would show by the day. The byte order mark at the
  // start must not hide the first BEGIN:VCARD.
  const std::string text =
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nBDAY:1985-07-04\nEND:VCARD\n"
      "\n"
      "BEGIN:VCARD\nVERSION:2.1\nFN:Bob\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nFN:Agent\n"
      "BDAY:19700101\nEND:VCARD\nBDAY:1990-01-02\nEND:VCARD\n"
      "BEGIN:VCARD\n:::\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:4.0\nFN:Cyd\nANNIVERSARY:--1231\nEND:VCARD\n"
      // Cut short: the next BEGIN:VCARD (after no AGENT) starts a contact.
      "BEGIN:VCARD\nVERSION:3.0\nFN:Cut\nBDAY:19700101\n"
      // Quoted-printable with an "=" that is no escape (it stands for
      // itself), and with a byte 0xFF (no UTF-8).
      "BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE:J=ZZ\nBDAY:19850704\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE:J\xFF\nBDAY:19850704\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:2.1\nFN:Cut short\nBDAY:19850704\n";
  EXPECT_EQ(
      OutcomesOf(text),
      (std::vector<Outcome>{
          Birthday(kJuly4, "Ann"), Birthday(2, "Bob"),
          Problem("the contact at line 18: line 19 holds no property"), Anniversary(366, "Cyd"),
          Problem("the contact Cut at line 26: it has no END:VCARD"), Birthday(kJuly4, "J=ZZ"),
          Problem("the birthday of the contact at line 35 on 07/04: its name is not in its "
                  "charset (UTF-8 where it names none)"),
          Problem("the contact Cut short at line 40: it has no END:VCARD")}));
}

TEST(ReadContactsTest, TheFirstLinesThatAreNoPropertyAreNamedByNumber) {
  std::string text = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nBDAY:1985-07-04\nno colon\nEND:VCARD\n";
  text += "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\n";
  for (int i = 0; i < 6; ++i) text += "junk\n";
  text += "BDAY:1985-07-05\nEND:VCARD\n";
  const CalendarContent content = ReadContacts(text, "test.vcf");
  EXPECT_EQ(content.unreadable_lines, 7);
  EXPECT_EQ(content.unreadable_line_numbers, (std::vector<size_t>{5, 10, 11, 12, 13}));
}

TEST(ReadContactsTest, AContactOfMoreDatesThanAreHeldIsSkippedAndTheOthersRead) {
  std::string card = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\n";
  // With the FN these make 1201 properties that count against the bound of 1000 for one contact.
  for (int i = 0; i < 1200; ++i) card += "BDAY:1985-07-04\n";
  card += "END:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN:Bob\nBDAY:1985-07-04\nEND:VCARD\n";
  // The whole contact is given up with a single problem: the dates that did fit within the bound
  // give no events, and Bob's contact is read as usual.
  EXPECT_EQ(OutcomesOf(card),
            (std::vector<Outcome>{
                Problem("the contact Ann Lee at line 1: it has more than 1000 names, dates and "
                        "labels"),
                Birthday(kJuly4, "Bob")}));
}

TEST(ReadContactsTest, WhatIsAContactsFile) {
  EXPECT_TRUE(IsContactsText("BEGIN:VCARD\r\nEND:VCARD\r\n"));
  // A byte order mark, an empty line, a line of blanks, lower case and a blank after the keyword
  // come together here; none of them may hide the first line that counts.
  EXPECT_TRUE(IsContactsText("\xEF\xBB\xBF\n  \nbegin:vcard \nEND:VCARD\n"));
  EXPECT_FALSE(IsContactsText("BEGIN:VCALENDAR\nBEGIN:VCARD\n"));
  EXPECT_FALSE(IsContactsText(""));
  try {
    // With other contacts that can be read, this one would be an event with a problem. As it is
    // the only one, ReadContacts throws instead, and the message names the source it was given.
    ReadContacts("BEGIN:VCARD\n:::\nEND:VCARD\n", "bad.vcf");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "bad.vcf holds no vCard contact that can be read");
  }
}

/// A vCard file of count contacts, "Person first" and on, each with a birthday.
std::string ManyContacts(int count, int first = 0) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    // The month changes with every contact and the day with every twelfth, never above 28, so that
    // each date exists in any month. Person 400 gets month 1 + 400 % 12 = 5 and day 1 + 400 / 12 %
    // 28 = 1 + 33 % 28 = 6, which is May 6.
    const int month = 1 + i % 12;
    const int day = 1 + i / 12 % 28;
    // Adding 100 and dropping the first digit pads to two digits: month 7 gives 107 and then "07".
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + std::to_string(i) + "\r\nBDAY:1980" +
            std::to_string(100 + month).substr(1) + std::to_string(100 + day).substr(1) +
            "\r\nEND:VCARD\r\n";
  }
  return text;
}

/// A vCard file of count contacts in the shapes address books write, one
/// date each: the birthday or anniversary of "<name> <i>" on the i-th day
/// of the year (from January 1).
std::string MixedContacts(int count) {
  // In each shape # stands for the number of the contact, { for the date as MM-DD and } for the
  // date as MMDD. The years used, 1604 and 2000, are leap years, so day 60, February 29, exists in
  // every shape with a year. The import test below expects its events by the position of a shape,
  // so a new order or a new shape must be carried over there.
  const char* const shapes[] = {
      // Evolution
      "VERSION:3.0\nFN:Ann Lee #\nEMAIL;TYPE=HOME;X-EVOLUTION-UI-SLOT=1:a@b\n"
      "X-EVOLUTION-ANNIVERSARY:2000-{\n",
      // Apple, no year
      "VERSION:3.0\nN:Lee #;Ann;;;\nFN:Ann Lee #\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-{\n",
      // Thunderbird, vCard 4.0
      "VERSION:4.0\nEMAIL;PREF=1:a@b\nFN:Ann Lee #\nBDAY;VALUE=DATE:--}\n",
      // Google, a plain label
      "VERSION:3.0\nFN:Ann Lee #\nitem3.X-ABDATE:2000-{\nitem3.X-ABLabel:Anniversary\n",
      // Outlook
      "VERSION:2.1\nN:Lee #;Ann\nFN:Ann Lee #\nADR;HOME;PREF;:;;Main St 1;Town\nBDAY:2000}\n",
      // quoted values, a group with a digit
      "VERSION:4.0\nTEL;TYPE=\"work,voice\":1\n0.EMAIL:a@b\nFN;SORT-AS=\"Lee,Ann\":Ann Lee #\n"
      "ANNIVERSARY:2000}\n",
      // a label of the user's own
      "VERSION:3.0\nFN:Anna M\u00FCller #\nitem1.X-ABDATE:2000-{\nitem1.X-ABLabel:Hochzeitstag\n",
      // names to respell
      "VERSION:3.0\nFN:\u0141ukasz \u017B\u00F3\u0142w #\nBDAY:2000-{\n",
      "VERSION:3.0\nFN:\u0414\u043C\u0438\u0442\u0440\u0438\u0439 #\nBDAY:2000-{\n",
      // quoted-printable and a charset
      "VERSION:2.1\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen=20M=\n=C3=BCller #\n"
      "BDAY:2000-{\n",
  };
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The date has two digits for the month, one character between, and two for the day; the
    // substr calls below take the digits and leave that character out. The remainder keeps the day
    // within 1 to 366 for larger counts.
    const std::string day = DayNumberToDate(static_cast<DayNumber>(i % 366 + 1));
    std::string card = shapes[i % std::size(shapes)];
    const auto put = [&card](char mark, const std::string& with) {
      // Replaces the first such mark only. A mark that does not occur would make replace throw,
      // which is why each call stands behind a find. The date marks occur at most once in a shape,
      // while # may stand in both N and FN and so needs a loop.
      card.replace(card.find(mark), 1, with);
    };
    while (card.find('#') != std::string::npos) put('#', std::to_string(i));
    if (card.find('{') != std::string::npos) put('{', day.substr(0, 2) + "-" + day.substr(3));
    if (card.find('}') != std::string::npos) put('}', day.substr(0, 2) + day.substr(3));
    text += "BEGIN:VCARD\n" + card + "END:VCARD\n";
  }
  return WithCrLf(text);
}

struct ImportRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs one import and gathers its status and its two streams. The run changes files, so a second
// call with the same one meets the events of the first. The moment is the constant kNow, which
// keeps the results independent of the clock.
ImportRun Import(MemoryFileSystem& files, std::string_view text) {
  std::ostringstream out;
  std::ostringstream err;
  ImportRun run;
  run.status = ImportCalendar(files, text, "contacts.vcf", out, err, kNow);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(ImportContactsTest, ThreeHundredContactsInOneWriteAndNothingTheSecondTime) {
  MemoryFileSystem files;
  // 30 contacts of each of the ten shapes; as 300 is below 366, no two of them share a day.
  const std::string contacts = MixedContacts(300);
  ImportRun run = Import(files, contacts);
  EXPECT_EQ(run.status, 0) << run.err;
  // Each respelled name has its line; nothing else is said.
  EXPECT_TRUE(run.out.starts_with(
      "Wrote \"Lukasz Z\u00F3lw 7\" for \"\u0141ukasz \u017B\u00F3\u0142w 7\": the data file "
      "cannot hold \u0141, \u017B, \u0142.\nWrote \"Dmitrij 8\" for"))
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\nAdded 300 events to TOLVENAR.DAT, skipped 0.\n")) << run.out;
  // Two of the ten shapes have names that are respelled, with 30 contacts each and a number in
  // every name: 60 lines, and one for the total. Jürgen Müller needs no line, as code page 437 has
  // ü.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 61);
  // All events are stored together; a write for each event would count 300.
  EXPECT_EQ(files.writes, 1);
  EXPECT_TRUE(files.locked);
  EventTable table;
  LoadEvents(files, table, nullptr);
  ASSERT_EQ(table.count, 300);
  // Every contact on its day, with its event and its name.
  for (int index = 1; index <= table.count; ++index) {
    const EventRecord& record = table[index];
    const std::string& person = record.person_text;
    // Every name ends in a blank and the number of its contact, which leads from the record back
    // to the shape and the day it was made from.
    const int i = std::stoi(person.substr(person.rfind(' ') + 1));
    EXPECT_EQ(record.day_number, i % 366 + 1) << person;
    // The last digit of the number is the index in the shapes of MixedContacts: 0, 3 and 5 are
    // anniversaries, 6 has the user's own label, and the others are birthdays.
    const char* expected_text = i % 10 == 0 || i % 10 == 3 || i % 10 == 5 ? "anniversary"
                                : i % 10 == 6                             ? "Hochzeitstag"
                                                                          : "birthday";
    EXPECT_EQ(record.event_text, expected_text) << person;
  }
  for (int index = 2; index <= table.count; ++index) {
    EXPECT_LE(table[index - 1].day_number, table[index].day_number);
  }

  // The same contacts again are all found to be present. The count of writes stays at 1, so an
  // import that adds nothing must not write the file.
  run = Import(files, contacts);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("Added 0 events to TOLVENAR.DAT, skipped 300.\n")) << run.out;
  EXPECT_EQ(files.writes, 1);
}

TEST(ImportContactsTest, TheLimitAndTheLockHoldForContactsToo) {
  MemoryFileSystem files;
  // 390 events leave room for ten more below the limit of 400. Persons 390 to 409 follow: those up
  // to 399 fit, and Person 400 is the first that does not.
  ASSERT_EQ(Import(files, ManyContacts(390)).status, 0);
  const ImportRun run = Import(files, ManyContacts(20, 390));
  // The ten that find the file full: one line, with their count.
  EXPECT_EQ(run.out,
            "Skipped 10 events, the first of them the birthday of Person 400 on 05/06: "
            "TOLVENAR.DAT is full (400 events).\n"
            "Added 10 events to TOLVENAR.DAT, skipped 10.\n");

  MemoryFileSystem locked;
  // Makes the import find the lock taken, as if by another run. It must then refuse with status 1
  // before it writes anything.
  locked.held_elsewhere = true;
  const ImportRun refused = Import(locked, ManyContacts(1));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(locked.writes, 0);
  EXPECT_EQ(refused.err,
            "tolvenar-ical: TOLVENAR.DAT is being changed by another run; nothing was imported.\n");
}

TEST(ImportContactsTest, AnAddressBookAndItsBirthdayCalendarGiveOneEventEach) {
  // Three contacts whose dates the calendar below holds as well, in its own wording. Both must
  // come down to equal records, or the second import would add doubles.
  const std::string contacts = WithCrLf(
      "BEGIN:VCARD\nVERSION:3.0\nFN:Leon Green\nBDAY:2000-01-01\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:\u0141ukasz \u017B\u00F3\u0142w\nBDAY:--0229\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nitem1.X-ABDATE:2010-06-02\n"
      "item1.X-ABLabel:_$!<Anniversary>!$_\nEND:VCARD\n");
  // The summaries differ from the contacts' names by an emoji in front and, in two of them, a year
  // in parentheses; none of this may reach the record. The rule of the second event takes the last
  // day of February, while the contact says --0229; both must give day 60.
  const std::string birthdays = WithCrLf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//IDN nextcloud.com//Birthday calendar//EN\n"
      "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20000101\nRRULE:FREQ=YEARLY\n"
      "SUMMARY:\U0001F382 Leon Green (2000)\nX-NEXTCLOUD-BC-FIELD-TYPE:BDAY\nEND:VEVENT\n"
      "BEGIN:VEVENT\nDTSTART;VALUE=DATE:19720229\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\n"
      "SUMMARY:\U0001F382 \u0141ukasz \u017B\u00F3\u0142w\nX-NEXTCLOUD-BC-FIELD-TYPE:BDAY\n"
      "X-NEXTCLOUD-BC-UNKNOWN-YEAR:1\nEND:VEVENT\n"
      "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20100602\nRRULE:FREQ=YEARLY\n"
      "SUMMARY:\U0001F48D Ann Lee (2010)\nX-NEXTCLOUD-BC-FIELD-TYPE:ANNIVERSARY\nEND:VEVENT\n"
      "END:VCALENDAR\n");
  for (bool contacts_first : {true, false}) {
    // A new file system for each order, so that the first import starts without the events of the
    // round before.
    MemoryFileSystem files;
    const ImportRun first = Import(files, contacts_first ? contacts : birthdays);
    const ImportRun second = Import(files, contacts_first ? birthdays : contacts);
    EXPECT_TRUE(first.out.ends_with("Added 3 events to TOLVENAR.DAT, skipped 0.\n")) << first.out;
    EXPECT_TRUE(second.out.ends_with("Added 0 events to TOLVENAR.DAT, skipped 3.\n")) << second.out;
    // The bytes are the same whichever source came first. They are in code page 437, where \xA2 is
    // ó, and the records stand by day: 1, 60, 154.
    EXPECT_EQ(*files.Get("TOLVENAR.DAT"),
              "1,\"birthday\",\"Leon Green\"\r\n60,\"birthday\",\"Lukasz Z\xA2lw\"\r\n"
              "154,\"anniversary\",\"Ann Lee\"\r\n");
  }
}

TEST(ImportContactsTest, ARespelledTextIsNamedOnceAndOnlyWhenItIsWritten) {
  MemoryFileSystem files;
  // One name with three kinds of characters, shared by two events: ř is respelled as r, á is in
  // code page 437 and stays, and the violin has no spelling and is left out.
  const std::string contacts = WithCrLf(
      "BEGIN:VCARD\nVERSION:3.0\nFN:Dvo\u0159\u00E1k \U0001F3BB\nBDAY:1985-07-04\n"
      "ANNIVERSARY:2001-06-02\nEND:VCARD\n");
  const ImportRun first = Import(files, contacts);
  // The respelling belongs to the text and is told once for both events; the character left out is
  // told for each event that loses it.
  EXPECT_EQ(first.out,
            "Wrote \"Dvor\u00E1k\" for \"Dvo\u0159\u00E1k \U0001F3BB\": the data file cannot "
            "hold \u0159.\n"
            "Added the birthday of Dvo\u0159\u00E1k \U0001F3BB on 07/04 without \"\U0001F3BB\", "
            "which code page 437 lacks.\n"
            "Added the anniversary of Dvo\u0159\u00E1k \U0001F3BB on 06/02 without "
            "\"\U0001F3BB\", which code page 437 lacks.\n"
            "Added 2 events to TOLVENAR.DAT, skipped 0.\n");
  // Both events are in the file by now, so nothing is written and no respelling may be reported.
  const ImportRun second = Import(files, contacts);
  EXPECT_EQ(second.out.find("Wrote"), std::string::npos) << second.out;
}

/// The text in UTF-16 of that byte order, with its byte order mark or without.
std::string InUtf16(std::string in, bool little_endian, bool with_mark = true) {
  // The names with LE and BE set the byte order and make iconv write no mark of its own, so the
  // mark can be added or left out below.
  const iconv_t to = iconv_open(little_endian ? "UTF-16LE" : "UTF-16BE", "UTF-8");
  // More than enough room: a byte of UTF-8 gives at most two bytes of UTF-16, as "A" does, so
  // iconv cannot stop for want of space.
  std::string out(in.size() * 4, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  size_t in_left = in.size(), out_left = out.size();
  // iconv moves the two pointers and lowers the two counts as it goes. It takes its input through
  // a pointer to non-const bytes, which the parameter, a copy, can give.
  const size_t done = iconv(to, &in_at, &in_left, &out_at, &out_left);
  iconv_close(to);
  EXPECT_NE(done, static_cast<size_t>(-1));
  // out_left is now the room that was not used, so the difference is the length written.
  out.resize(out.size() - out_left);
  if (!with_mark) return out;
  return (little_endian ? "\xFF\xFE" : "\xFE\xFF") + out;
}

TEST(ImportContactsTest, Utf16AndTextThatIsNeitherCalendarNorAddressBook) {
  const std::string utf8 =
      "BEGIN:VCARD\nVERSION:3.0\nFN:Zo\u00EB \u0141ee\nBDAY:1985-07-04\nEND:VCARD\n";
  for (bool crlf : {false, true}) {
    for (bool little_endian : {true, false}) {
      for (bool with_mark : {true, false}) {
        // Eight texts in all, and the four without a mark must be recognised as UTF-16 by their
        // bytes alone.
        const std::string text = InUtf16(crlf ? WithCrLf(utf8) : utf8, little_endian, with_mark);
        EXPECT_TRUE(IsContactsText(text));
        const CalendarContent content = ReadEventsOf(text, "contacts.vcf", kNow);
        ASSERT_EQ(content.events.size(), 1u);
        ASSERT_TRUE(content.events[0].record);
        EXPECT_EQ(content.events[0].record->person_text, "Zo\x89 Lee");
      }
    }
  }
  // Broken UTF-16 (an odd byte, a high surrogate alone), with a mark or
  // without: refused in words, as a calendar of broken UTF-16 is.
  for (const std::string& text :
       {std::string("\xFF\xFE"
                    "A"),
        std::string("\xFE\xFF\xD8\x00"), InUtf16(utf8, true, false) + "x"}) {
    // The unary plus turns the lambda into a function pointer, which gives both entries of the
    // list one type. The lambda drops the moment, as ReadContacts takes none. Both functions must
    // refuse with the same words.
    for (const auto& read : {ReadEventsOf, +[](std::string_view t, std::string_view s,
                                               std::time_t) { return ReadContacts(t, s); }}) {
      try {
        read(text, "broken.vcf", kNow);
        // ADD_FAILURE lets the loop go on to the next text, where FAIL would leave the test.
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "broken.vcf is UTF-16 that cannot be read");
      }
    }
  }
  // What is neither says why.
  const struct {
    // A std::string, as the last text holds a zero byte and states its length of 4 to keep it.
    // Read as little-endian, the two bytes after its mark are the unit D800, the first half of a
    // surrogate pair without the second.
    std::string text;
    const char* why;
  } neither[] = {
      {"", "x.txt is neither a calendar nor an address book: it is empty"},
      {" \r\n\r\n", "x.txt is neither a calendar nor an address book: it is empty"},
      {"hello\r\n",
       "x.txt is neither a calendar nor an address book: no line of it is BEGIN:VCALENDAR, "
       "BEGIN:VEVENT or BEGIN:VCARD"},
      {"186,\"birthday\",\"Ann\"\r\nBEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n",
       "x.txt is neither a calendar nor an address book: its first line "
       "\"186,\"birthday\",\"Ann\"\" "
       "is not BEGIN:VCARD"},
      {"\xFF\xFE", "x.txt is neither a calendar nor an address book: it is empty"},
      {std::string("\xFF\xFE\x00\xD8", 4), "x.txt is UTF-16 that cannot be read"},
  };
  // Blank lines alone, or a byte order mark alone, count as empty. For a BEGIN:VCARD on a later
  // line the cause quotes the first line, since that is the one that decides.
  for (const auto& c : neither) {
    try {
      ReadEventsOf(c.text, "x.txt", kNow);
      ADD_FAILURE() << "no failure for: " << c.text;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), c.why);
    }
  }
}

}  // namespace
}  // namespace tolvenar::ical
