#include "ical/sync_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvenar::ical {
namespace {

TEST(SyncRecordTest, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  SyncRecord record;
  record.data_file = "/home/ann lee/TOLVENAR.DAT";
  record.here = {{1, "Dentist", "me"},
                 {186, "birthday", "Ann"},
                 {200, ""},
                 {201, " 100% \x01\xFF a/b", "c/d "}};
  record.files["a b.ics"] = {123, 0xfedcba9876543210ULL, {"x@y", "z w"}, {{1, "Dentist", "me"}}};
  record.files["empty.ics"] = {0, 1, {}, {}};
  record.files["feed.ics"] = {9, 2, {"f"}, {{360, "Christmas"}}, {"Christmas", "Good Friday"}};
  record.files["two.ics"] = {
      5,          3,
      {"u", "v"}, {{1, "Dentist", "me"}, {2, "Eve"}},
      {},         {{"u", {{2, "Eve"}}}, {"v", {{1, "Dentist", "me"}, {2, "Eve"}}}}};
  const std::string text = FormatSyncRecord(record);
  const std::optional<SyncRecord> parsed = ParseSyncRecord(text);
  EXPECT_EQ(parsed, record) << text;
  // The texts themselves come back, not only the words they make.
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->here.size(), record.here.size());
  for (size_t i = 0; i < record.here.size(); ++i) {
    EXPECT_EQ(parsed->here[i].event_text(), record.here[i].event_text()) << i;
    EXPECT_EQ(parsed->here[i].person_text(), record.here[i].person_text()) << i;
  }
  // Each key once, its texts as they are but for "%", control characters and
  // the event text's "/".
  EXPECT_EQ(text.find("Dentist", text.find("Dentist") + 1), std::string::npos) << text;
  EXPECT_NE(text.find("key 186 1 birthday/Ann\n"), std::string::npos) << text;
  EXPECT_NE(text.find("key 201 1  100%25 %01\xFF a%2Fb/c/d \n"), std::string::npos) << text;

  const std::string head = "TOLVENAR-SYNC 3\ndata =x\n";
  const std::vector<std::string> bad_texts = {
      "",                                             // empty
      "TOLVENAR-SYNC 3\n",                            // no event file named
      text.substr(0, text.size() - 1),                // cut short
      "TOLVENAR-SYNC 4" + text.substr(15),            // another version
      text + "file =a%20b.ics 1 2\n",                 // a file twice
      head + "key 1x 1 a/\n",                         // no day number
      head + "key 1 2 a/\n",                          // neither held here nor not
      head + "key 1 1\n",                             // no texts
      head + "key 1 1 a\n",                           // no "/" between the texts
      head + "key 1 1 %4/\n",                         // a broken percent code
      head + "key 1 1 a/%4\n",                        // the same in the person's text
      head + "key 1 1 a\tb/\n",                       // a control character as it is
      head + "of 0\n",                                // keys of no file
      head + "key 1 1 a/\nfile =f 1 2\nof 1\n",       // a key the table does not hold
      head + "file =f 1 2\nkey 1 1 a/\n",             // a key after the files
      head + "once =a\n",                             // a one-off of no file
      head + "file f 1 2\n",                          // a field without its mark
      "TOLVENAR-SYNC 3\ndata x\n",                    // the same
      head + "key 1 1 a/\nfile =f 1 2 =u\nof 0:1\n",  // a UID the file has not
      head + "key 1 1 a/\nfile =f 1 2 =u\nof 0:\n",   // no UID's place
      "TOLVENAR-SYNC 2\ndata =x\nkey 1 1 a\nfile =f 1 2 =u\nof 0:0\n",  // UIDs of keys in 2
  };
  for (const std::string& bad : bad_texts) {
    EXPECT_EQ(ParseSyncRecord(bad), std::nullopt) << bad;
  }
}

TEST(SyncRecordTest, ARecordOfTheSecondVersionIsStillRead) {
  // As the second version wrote it: the keys of a file of two UIDs are not
  // known by UID.
  const std::string second =
      "TOLVENAR-SYNC 2\n"
      "data =%2Fhome%2Fann%2FTOLVENAR.DAT\n"
      "key 61 1 Dentist me\n"
      "key 103 1 the birthday of Eve\n"
      "key 186 0 the birthday of Carl\n"
      "file =other.ics 400 0123456789abcdef =eve =carl\n"
      "of 1 2\n"
      "file =one.ics 300 00000000000000ff =d\n"
      "of 0\n";
  SyncRecord expected;
  expected.data_file = "/home/ann/TOLVENAR.DAT";
  expected.here = {{61, "Dentist me"}, {103, "the birthday of Eve"}};
  expected.files["other.ics"] = {400,
                                 0x0123456789abcdefULL,
                                 {"eve", "carl"},
                                 {{103, "the birthday of Eve"}, {186, "the birthday of Carl"}}};
  expected.files["one.ics"] = {300, 0xff, {"d"}, {{61, "Dentist me"}}};
  EXPECT_EQ(ParseSyncRecord(second), expected);
  EXPECT_EQ(ParseSyncRecord(FormatSyncRecord(expected)), expected);
}

TEST(SyncRecordTest, ARecordOfTheFirstVersionIsStillRead) {
  // As the first version wrote it, after a sync of two events here and a
  // feed's one-off there.
  const std::string first =
      "TOLVENAR-SYNC 1\n"
      "data =%2Ftmp%2Fwt%2Fd%2FTOLVENAR.DAT\n"
      "here 61 =Dentist%20me\n"
      "here 186 =the%20birthday%20of%20Ann%20Lee\n"
      "here 360 =Christmas\n"
      "file =7da3256eb049ba09%40tolvenar.ics 473 96eaffc3f26a156c =7da3256eb049ba09%40tolvenar\n"
      "key 61 =Dentist%20me\n"
      "file =f44d3440ef08d218%40tolvenar.ics 520 187efefa272c5335 =f44d3440ef08d218%40tolvenar\n"
      "key 186 =the%20birthday%20of%20Ann%20Lee\n"
      "file =xmas.ics 176 fe34824d799de856 =x2024\n"
      "key 360 =Christmas\n"
      "once =Christmas\n";
  SyncRecord expected;
  expected.data_file = "/tmp/wt/d/TOLVENAR.DAT";
  expected.here = {{61, "Dentist me"}, {186, "the birthday of Ann Lee"}, {360, "Christmas"}};
  expected.files["7da3256eb049ba09@tolvenar.ics"] = {
      473, 0x96eaffc3f26a156cULL, {"7da3256eb049ba09@tolvenar"}, {{61, "Dentist me"}}};
  expected.files["f44d3440ef08d218@tolvenar.ics"] = {520,
                                                     0x187efefa272c5335ULL,
                                                     {"f44d3440ef08d218@tolvenar"},
                                                     {{186, "the birthday of Ann Lee"}}};
  expected.files["xmas.ics"] = {
      176, 0xfe34824d799de856ULL, {"x2024"}, {{360, "Christmas"}}, {"Christmas"}};
  EXPECT_EQ(ParseSyncRecord(first), expected);
  EXPECT_EQ(ParseSyncRecord(FormatSyncRecord(expected)), expected);
  for (const std::string& bad :
       {std::string("TOLVENAR-SYNC 1\ndata =x\nkey 1 =a\n"),
        std::string("TOLVENAR-SYNC 1\ndata =x\nonce =a\n"),
        std::string("TOLVENAR-SYNC 1\ndata =x\nhere 1 a\n"), std::string("TOLVENAR-SYNC 1\n")}) {
    EXPECT_EQ(ParseSyncRecord(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tolvenar::ical
