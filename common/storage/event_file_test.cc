#include "common/storage/event_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/failure.h"
#include "testing/failure_of.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

TEST(EventFileTest, FormatEventLineWritesTheFieldsAsTheyAre) {
  EventRecord record{-12, "03/07", "say \"hi\", now", "me, \"myself\""};
  EXPECT_EQ(FormatEventLine(record), "-12,\"say \"hi\", now\",\"me, \"myself\"\"\r\n");
  EXPECT_EQ(FormatEventLine({366, "", "birthday", "Ann"}), "366,\"birthday\",\"Ann\"\r\n");
  EXPECT_EQ(FormatEventLine({0, "", "", ""}), "0,\"\",\"\"\r\n");
}

TEST(EventFileTest, ParseEventLineTakesGoodLinesApart) {
  struct Case {
    std::string line;
    EventLine expected;
  } const cases[] = {
      {R"(5,"","")", {5, "", ""}},
      {R"(5,"birthday","")", {5, "birthday", ""}},
      {R"(75,"taxes","Bob")", {75, "taxes", "Bob"}},
      {R"(-12,"x","y")", {-12, "x", "y"}},
      {R"(366,"a","b")", {366, "a", "b"}},
      {R"(07,"a","b")", {7, "a", "b"}},
      {R"(5 ,"a","b")", {5, "a", "b"}},
      // The last character is dropped whatever it is, and may be missing.
      {R"(5,"a","bc)", {5, "a", "b"}},
      {R"(5,"a",")", {5, "a", ""}},
      {R"(5,"a",)"
       "\"",
       {5, "a", ""}},
      // The person text may hold the separator; only the event text ends at it.
      {R"(5,"a","b","c")", {5, "a", "b\",\"c"}},
      // The last ',"' among positions 2 to 4 starts the event text.
      {R"(5,",x","p")", {5, ",x", "p"}},
      {R"(5,","x","p")", {5, "x", "p"}},
      // A fraction in the first three characters is rounded half to even.
      {R"(2.5,"a","b")", {2, "a", "b"}},
  };
  for (const Case& c : cases) {
    std::string error = "untouched";
    std::optional<EventLine> parsed = ParseEventLine(c.line, &error);
    ASSERT_TRUE(parsed) << c.line << ": " << error;
    EXPECT_EQ(*parsed, c.expected) << c.line << " -> " << parsed->day_number << " ["
                                   << parsed->event_text << "] [" << parsed->person_text << "]";
  }
}

TEST(EventFileTest, ParseEventLineNamesWhatIsWrong) {
  const std::string no_start = "no comma and double quote follow the day number";
  const std::string no_separator = "no \",\" separates the event from the person";
  struct Case {
    std::string line;
    std::string error;
  } const cases[] = {
      {"", "the line is empty"},
      {"5", no_start},
      {"5,x", no_start},
      {"5,", no_start},
      {R"(12345,"a","b")", no_start},
      {R"(5,"abc)", no_separator},
      {R"(5,"a",b")", no_separator},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<EventLine> parsed = ParseEventLine(c.line, &error);
    EXPECT_FALSE(parsed) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(EventFileTest, LongEventTextsRoundTrip) {
  // Event texts reaching past column 45 of the line, after days of every width.
  struct Case {
    DayNumber day;
    size_t length;
  } const cases[] = {{123, 39}, {123, 40}, {5, 41}, {5, 42}, {7, 100}, {-99, 60}};
  for (const Case& c : cases) {
    EventRecord record{c.day, "", std::string(c.length, 'e'), "person"};
    std::string line = FormatEventLine(record);
    line.resize(line.size() - 2);
    std::optional<EventLine> parsed = ParseEventLine(line, nullptr);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(*parsed, (EventLine{c.day, record.event_text, "person"})) << line;
  }
}

TEST(EventFileTest, FormattedLinesRoundTrip) {
  const EventRecord records[] = {
      {1, "", "birthday", "Ann"},
      {366, "", "anniversary", "Bob & Carol"},
      {-12, "", "taxes", ""},
      {0, "", "", "nobody"},
      {42, "", "a, b, c", "\"quoted\""},
      {99, "", "say \"hi\" now", "x,\"y\",z"},
      {100, "", "ends in a quote\"", "ends, in a comma,"},
      {200, "", "\"starts with a quote", "\","},
      {300, "", "tabs\tand\x01 bytes \xe9", "\",\"\",\""},
  };
  for (const EventRecord& record : records) {
    std::string line = FormatEventLine(record);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    line.resize(line.size() - 2);
    std::string error;
    std::optional<EventLine> parsed = ParseEventLine(line, &error);
    ASSERT_TRUE(parsed) << line << ": " << error;
    EXPECT_EQ(*parsed, (EventLine{record.day_number, record.event_text, record.person_text}))
        << line;
  }
}

TEST(EventFileTest, SortSpansHalveFromThePowerOfTwoAboveTheCount) {
  struct Case {
    int count;
    std::vector<int> spans;
  } const cases[] = {
      {0, {}},
      {1, {0}},
      {2, {1}},
      {3, {1}},
      {4, {3, 1}},
      {7, {3, 1}},
      {8, {7, 3, 1}},
      {10, {7, 3, 1}},
      {50, {31, 15, 7, 3, 1}},
      {255, {127, 63, 31, 15, 7, 3, 1}},
      {256, {255, 127, 63, 31, 15, 7, 3, 1}},
      {400, {255, 127, 63, 31, 15, 7, 3, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortSpans(c.count), c.spans) << c.count;
  }
}

/// A table with the given days; record i gets the event "e<i>", the person
/// "p<i>" and the date text "d<i>".
EventTable TableOf(const std::vector<int>& days) {
  EventTable table;
  for (size_t i = 0; i < days.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    table[static_cast<int>(i) + 1] = {static_cast<DayNumber>(days[i]), "d" + n, "e" + n, "p" + n};
  }
  table.count = static_cast<int16_t>(days.size());
  return table;
}

TEST(EventFileTest, TableCopiesAreIndependentAndUnusedRecordsAreEmpty) {
  const EventTable empty;
  EXPECT_EQ(empty[kMaxEvents].event_text, "");
  EXPECT_THROW(empty[kMaxEvents + 1], std::out_of_range);

  EventTable original = TableOf({5, 6});
  EventTable copy = original;
  copy[1].event_text = "changed";
  EventTable assigned;
  assigned = original;
  original[2].person_text = "changed";
  EXPECT_EQ(original[1].event_text, "e1");
  EXPECT_EQ(copy[2].person_text, "p2");
  EXPECT_EQ(assigned[1].event_text, "e1");
  EXPECT_EQ(assigned[2].person_text, "p2");
  EXPECT_EQ(assigned.count, 2);

  // A copy of a table that was never indexed is empty too.
  EventTable never_used;
  never_used.count = 3;
  EventTable copy_of_unused = never_used;
  EXPECT_EQ(copy_of_unused.count, 3);
  EXPECT_EQ(copy_of_unused[1].person_text, "");
}

TEST(EventFileTest, SortEventsWorkedExample) {
  EventTable table;
  const char* events[] = {"a", "b", "c", "d"};
  const DayNumber days[] = {5, 5, 1, 1};
  for (int i = 1; i <= 4; ++i) table[i] = {days[i - 1], "", events[i - 1], ""};
  table.count = 4;
  SortEvents(table);
  std::vector<std::pair<int, std::string>> sorted;
  for (int i = 1; i <= 4; ++i) sorted.emplace_back(table[i].day_number, table[i].event_text);
  EXPECT_EQ(sorted,
            (std::vector<std::pair<int, std::string>>{{1, "d"}, {1, "c"}, {5, "b"}, {5, "a"}}));
}

TEST(EventFileTest, SortEventsMovesDayEventAndPersonButNotTheDate) {
  std::vector<int> days;
  for (int i = 0; i < 137; ++i) days.push_back((i * 97 + 13) % 401 - 20);  // negatives too
  EventTable table = TableOf(days);
  table[138] = {-32768, "above", "above", "above"};  // beyond count: must stay out
  SortEvents(table);

  std::vector<int> sorted_days = days;
  std::sort(sorted_days.begin(), sorted_days.end());
  for (int i = 1; i <= 137; ++i) {
    const EventRecord& record = table[i];
    EXPECT_EQ(record.day_number, sorted_days[i - 1]) << i;
    EXPECT_EQ(record.date_text, "d" + std::to_string(i));
    // Event and person still belong to the day they came with.
    const int from = std::stoi(record.event_text.substr(1));
    EXPECT_EQ(record.person_text, "p" + std::to_string(from));
    EXPECT_EQ(days[from - 1], record.day_number);
  }
  EXPECT_EQ(table[138].event_text, "above");
  EXPECT_EQ(table[138].day_number, -32768);
}

TEST(EventFileTest, SortEventsOfOneOrNoRecords) {
  EventTable one = TableOf({9});
  one[2] = {1, "", "outside", ""};
  SortEvents(one);
  EXPECT_EQ(one[1].day_number, 9);
  EXPECT_EQ(one[2].event_text, "outside");

  EventTable none = TableOf({});
  none[1] = {9, "", "outside", ""};
  none[2] = {1, "", "outside too", ""};
  SortEvents(none);
  EXPECT_EQ(none[1].day_number, 9);
}

TEST(EventFileTest, SortEventsCallsTheHookAfterEachSpan) {
  std::vector<int> days;
  for (int i = 0; i < 50; ++i) days.push_back((i * 37 + 11) % 97);
  EventTable table = TableOf(days);
  const std::vector<int> spans = SortSpans(50);
  size_t calls = 0;
  SortEvents(table, [&] {
    // The span just finished is sorted: every record is at most the one a span further on.
    ASSERT_LT(calls, spans.size());
    const int span = spans[calls++];
    for (int i = 1; i + span <= 50; ++i) {
      EXPECT_LE(table[i].day_number, table[i + span].day_number) << "span " << span << " at " << i;
    }
  });
  EXPECT_EQ(calls, spans.size());
}

/// An event file in memory and the table it is loaded into.
class EventFileLoadTest : public ::testing::Test {
 protected:
  void PutFile(std::string content) { files.Put("TOLVENAR.DAT", std::move(content)); }
  std::string FileContent() const { return files.Get("TOLVENAR.DAT").value_or("<none>"); }
  std::optional<Failure> LoadFailure() {
    return FailureOf([this] { LoadEvents(files, table, nullptr); });
  }

  MemoryFileSystem files;
  EventTable table;
};

TEST_F(EventFileLoadTest, WriteThenLoadRoundTrips) {
  EventTable written = TableOf({75, -3, 366, 1});
  written[2].event_text = "a, \"quoted\" event";
  written[3].person_text = "x\",\"y";
  WriteEvents(files, written, {1, 4});
  EXPECT_EQ(files.writes, 1);
  EXPECT_EQ(FileContent().substr(0, 13), "75,\"e1\",\"p1\"\r");

  LoadEvents(files, table, nullptr);
  ASSERT_EQ(table.count, 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(table[i].day_number, written[i].day_number);
    EXPECT_EQ(table[i].event_text, written[i].event_text);
    EXPECT_EQ(table[i].person_text, written[i].person_text);
    EXPECT_EQ(table[i].date_text, "");  // never read from the file
  }
}

TEST_F(EventFileLoadTest, RecordRoundTripsAgreesWithTheLoader) {
  const std::string long_text(300, 'x');
  struct Case {
    DayNumber day;
    std::string event;
    std::string person;
    bool round_trips;
  } const cases[] = {
      {5, "birthday", "Ann", true},
      {75, "taxes", "", true},
      {366, "anniversary", "Bo and Cy", true},
      {0, "", "", true},
      {5, "", "", true},
      // ',' after a one-digit day puts a second ',"' where the reader looks
      // for the start of the event text.
      {5, ",", "Bob", false},
      {50, ",", "Bob", true},
      {123, ",", "Bob", true},
      {5, ",\"party", "", false},
      {55, ",\"party", "", true},
      {-5, ",\"party", "", true},
      // A '",' at the end of the event text makes the separator early.
      {2, "party\",", "Ann", false},
      {200, "party\",", "Ann", false},
      {2, "a\",\"b", "", false},
      {-12, "a\",\"b", "x", false},
      {7, "\"", "\"", true},
      {7, "\",", "", false},
      {7, "say \"hi\", now", "me, \"myself\"", true},
      {7, "ends in a quote\"", "ends, in a comma,", true},
      {7, "x", "a\",\"b", true},
      {7, "x", ",\"", true},
      {7, long_text, long_text, true},
      {-9, "e", "p", true},
      {-99, "e", "p", true},
      // The day number is read from the first three characters only.
      {-100, "e", "p", false},
      {1000, "e", "p", false},
      {32767, "e", "p", false},
      // A line end inside a text splits the line.
      {7, "two\rlines", "", false},
      {7, "", "two\nlines", false},
  };
  for (const Case& c : cases) {
    const EventRecord record{c.day, "", c.event, c.person};
    SCOPED_TRACE(FormatEventLine(record));
    EXPECT_EQ(RecordRoundTrips(record), c.round_trips);

    // What the loader makes of the line matches the verdict.
    PutFile(FormatEventLine(record));
    std::optional<Failure> failure = LoadFailure();
    const bool same = !failure && table.count == 1 && table[1].day_number == c.day &&
                      table[1].event_text == c.event && table[1].person_text == c.person;
    EXPECT_EQ(same, c.round_trips);

    // WriteEvents stores only what loads back; otherwise the file stays as it was.
    EventTable written;
    written[1] = record;
    written.count = 1;
    PutFile("old");
    std::optional<Failure> write_failure = FailureOf([&] { WriteEvents(files, written, {1, 1}); });
    EXPECT_EQ(!write_failure, c.round_trips);
    EXPECT_EQ(FileContent(), c.round_trips ? FormatEventLine(record) : "old");
  }
}

TEST_F(EventFileLoadTest, ASaveThatWouldPassTheSizeBoundIsRefusedBeforeWriting) {
  // Records whose lines make a file of exactly the bound, and one byte more.
  for (const size_t size : {kMaxFileSize, kMaxFileSize + 1}) {
    SCOPED_TRACE(size);
    EventTable big;
    big.count = kMaxEvents;
    for (int index = 1; index <= kMaxEvents; ++index) {
      big[index] = {static_cast<DayNumber>(index), "", "birthday",
                    std::string(size / kMaxEvents, 'p')};
    }
    size_t total = 0;
    for (int index = 1; index <= kMaxEvents; ++index) total += FormatEventLine(big[index]).size();
    big[1].person_text.resize(big[1].person_text.size() + size - total, 'q');
    PutFile("old");
    files.writes = 0;
    std::optional<Failure> failure = FailureOf([&] { WriteEvents(files, big, {1, big.count}); });
    if (size == kMaxFileSize) {
      EXPECT_FALSE(failure);
      EXPECT_EQ(FileContent().size(), kMaxFileSize);
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::kDataFile);
    EXPECT_STREQ(failure->what(), "TOLVENAR.DAT cannot be written: it would be larger than 4 MiB");
    EXPECT_EQ(FileContent(), "old");
    EXPECT_EQ(files.writes, 0);
  }
}

TEST_F(EventFileLoadTest, ALoadedLineThatWouldNotBeWrittenBackIsNeverSaved) {
  // Hand-made lines that load, but whose records the writer cannot give back:
  // after a one-digit day an event text that is ',' or starts with ',"' is
  // misread. The second case is the input the loader fuzzer found.
  struct Case {
    std::string content;
    const char* message;  // nullptr: not checked
  } const cases[] = {
      {"07,\",\",\"p\"\r\n",
       "TOLVENAR.DAT cannot be written: the event \",\" of day 7 would not read back as it is."},
      {"1\",\",\"b\",7e\xd4\x91\xdd\xf2\xf4"
       "5,\"taxaet\"a\",\"\"\n3,\"b\",\"\"\r2,\"c\",\"\"",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    PutFile(c.content);
    ASSERT_FALSE(LoadFailure());
    SortEvents(table);
    std::optional<Failure> failure = FailureOf([&] {
      WriteEvents(files, table, {1, table.count});
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::kDataFile);
    if (c.message) {
      EXPECT_STREQ(failure->what(), c.message);
    }
    EXPECT_EQ(FileContent(), c.content);
    EXPECT_EQ(files.writes, 0);
  }
}

TEST_F(EventFileLoadTest, LineEnds) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> events;
    bool cut;  ///< it ends in the middle of a line: its last byte is no LF
  } const cases[] = {
      {"empty file", "", {}, false},
      {"CR LF", "1,\"a\",\"\"\r\n2,\"b\",\"\"\r\n", {"a", "b"}, false},
      {"no final line end", "1,\"a\",\"\"\r\n2,\"b\",\"\"", {"a", "b"}, true},
      {"LF only", "1,\"a\",\"\"\n2,\"b\",\"\"\n3,\"c\",\"\"\n", {"a", "b", "c"}, false},
      {"CR only", "1,\"a\",\"\"\r2,\"b\",\"\"\r", {"a", "b"}, true},
      {"mixed", "1,\"a\",\"\"\n2,\"b\",\"\"\r\n3,\"c\",\"\"", {"a", "b", "c"}, true},
      {"one line without end", "1,\"a\",\"\"", {"a"}, true},
  };
  for (const Case& c : cases) {
    PutFile(c.content);
    table.count = 99;
    EXPECT_EQ(LoadEvents(files, table, nullptr), c.cut) << c.name;
    std::vector<std::string> events;
    for (int i = 1; i <= table.count; ++i) events.push_back(table[i].event_text);
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST_F(EventFileLoadTest, LoadKeepsDateTextsAndRecordsAboveTheCount) {
  table = TableOf({10, 20, 30, 40, 50});
  PutFile("7,\"new\",\"one\"\r\n8,\"new\",\"two\"\r\n");
  LoadEvents(files, table, nullptr);
  EXPECT_EQ(table.count, 2);
  EXPECT_EQ(table[1].day_number, 7);
  EXPECT_EQ(table[2].person_text, "two");
  EXPECT_EQ(table[1].date_text, "d1");
  EXPECT_EQ(table[3].day_number, 30);
  EXPECT_EQ(table[5].event_text, "e5");
}

TEST_F(EventFileLoadTest, BadLinesNameTheLineAndTheFault) {
  const std::string good = "1,\"a\",\"b\"\r\n";
  struct Case {
    std::string content;
    std::string message;
  } const cases[] = {
      {good + "\r\n" + good, "TOLVENAR.DAT line 2: the line is empty."},
      {"\r\n", "TOLVENAR.DAT line 1: the line is empty."},
      {good + good + "garbage",
       "TOLVENAR.DAT line 3: no comma and double quote follow the day number."},
      {"5,\"no separator\"\r\n" + good,
       "TOLVENAR.DAT line 1: no \",\" separates the event from the person."},
      // A lone CR between lines ends one line and leaves an empty one.
      {"1,\"a\",\"b\"\r\r\n", "TOLVENAR.DAT line 2: the line is empty."},
      {"1,\"a\",\"b\"\n\n", "TOLVENAR.DAT line 2: the line is empty."},
  };
  for (const Case& c : cases) {
    PutFile(c.content);
    std::optional<Failure> failure = LoadFailure();
    ASSERT_TRUE(failure) << c.content;
    EXPECT_EQ(failure->kind(), FailureKind::kDataFile);
    EXPECT_EQ(failure->what(), c.message);
  }
}

TEST_F(EventFileLoadTest, AtMostFourHundredLines) {
  std::string content;
  for (int i = 1; i <= kMaxEvents; ++i)
    content +=
        FormatEventLine({static_cast<DayNumber>(i % 366 + 1), "", "e" + std::to_string(i), ""});
  PutFile(content);
  LoadEvents(files, table, nullptr);
  EXPECT_EQ(table.count, 400);
  EXPECT_EQ(table[400].event_text, "e400");

  // Too many lines is what is reported, even when a bad line comes first.
  for (const std::string& longer : {content + "1,\"one too many\",\"\"", "\r\n" + content}) {
    PutFile(longer);
    std::optional<Failure> failure = LoadFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::kTooManyEvents);
    EXPECT_STREQ(failure->what(),
                 "TOLVENAR.DAT has more than 400 lines; the program holds at most 400 events.");
  }
}

/// Files in memory handed over in pieces of one size, so that lines and line
/// ends fall across the borders between pieces.
class PieceFileSystem : public MemoryFileSystem {
 public:
  explicit PieceFileSystem(size_t piece_size) : piece_size_(piece_size) {}
  bool ReadPieces(std::string_view name,
                  const std::function<void(std::string_view)>& take) override {
    const std::optional<std::string> content = Read(name);
    if (!content) return false;
    const std::string_view text = *content;
    for (size_t at = 0; at < text.size(); at += piece_size_) take(text.substr(at, piece_size_));
    return true;
  }

 private:
  size_t piece_size_;
};

/// What loading a file gives: each record as "day|event|person", or the failure.
std::vector<std::string> LoadOutcome(FileSystem& files) {
  EventTable table;
  std::optional<Failure> failure = FailureOf([&] { LoadEvents(files, table, nullptr); });
  if (failure) return {std::string("failure: ") + failure->what()};
  std::vector<std::string> records;
  for (int i = 1; i <= table.count; ++i) {
    records.push_back(std::to_string(table[i].day_number) + "|" + table[i].event_text + "|" +
                      table[i].person_text);
  }
  return records;
}

TEST_F(EventFileLoadTest, TheFileReadInPiecesLoadsAsInOne) {
  std::string full;
  for (int i = 1; i <= kMaxEvents; ++i)
    full +=
        FormatEventLine({static_cast<DayNumber>(i % 366 + 1), "", "e" + std::to_string(i), "p"});
  const std::string contents[] = {
      "",
      "1,\"a\",\"b\"\r\n22,\"cc\",\"dd\"\r\n333,\"e\",\"f\"\r\n",
      "1,\"a\",\"b\"\n2,\"c\",\"d\"\r3,\"e\",\"f\"\r\n4,\"g\",\"h\"",  // every line end, no last
                                                                       // one
      "1,\"a\",\"b\"\r\r\n2,\"c\",\"d\"\r\n",                          // a lone CR: an empty line
      "1,\"a\",\"b\"\r\n\n",                                           // CR LF, then a lone LF
      "1,\"a\",\"b\"\r\n2,\"no separator\"\r\n3,\"c\",\"d\"\r\n",
      // Other control characters inside long texts are no line ends.
      "12,\"tab\there and\x01there\x0e\",\"\x0b\x0c\x7f\x80\xff person with a long name\"\r\n"
      "13,\"\t\t\t\t\t\t\t\t\t\",\"x\"\n",
      full,
      full + "1,\"one too many\",\"\"",
      "\r\n" + full,
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 40));
    PutFile(content);
    const std::vector<std::string> whole = LoadOutcome(files);
    for (size_t piece_size : {1, 2, 3, 7, 16, 17, 33, 4096}) {
      SCOPED_TRACE(piece_size);
      PieceFileSystem pieces(piece_size);
      pieces.Put("TOLVENAR.DAT", content);
      EXPECT_EQ(LoadOutcome(pieces), whole);
    }
  }
  // The whole-file outcomes themselves are checked by the tests above; one here.
  PutFile(contents[3]);
  EXPECT_EQ(LoadOutcome(files),
            std::vector<std::string>{"failure: TOLVENAR.DAT line 2: the line is empty."});
}

TEST_F(EventFileLoadTest, AFileOfTooManyLinesIsReadNoFurtherThanTheLineAfterTheLast) {
  /// Hands the file over in pieces of 64 bytes, counting the bytes handed over.
  class CountingFileSystem : public MemoryFileSystem {
   public:
    size_t handed = 0;
    bool ReadPieces(std::string_view name,
                    const std::function<void(std::string_view)>& take) override {
      const std::optional<std::string> content = Read(name);
      if (!content) return false;
      for (size_t at = 0; at < content->size(); at += 64) {
        const std::string_view piece = std::string_view(*content).substr(at, 64);
        handed += piece.size();
        take(piece);
      }
      return true;
    }
  };
  const std::string line = "1,\"a\",\"b\"\r\n";  // 11 bytes
  std::string four_mib;
  while (four_mib.size() < 4 * 1024 * 1024 - line.size()) four_mib += line;
  CountingFileSystem counting;
  counting.Put("TOLVENAR.DAT", four_mib);
  EXPECT_EQ(LoadOutcome(counting),
            std::vector<std::string>{
                "failure: TOLVENAR.DAT has more than 400 lines; the program holds at most 400 "
                "events."});
  // Line 401 ends at byte 4411, within the piece that ends at 4416.
  EXPECT_EQ(counting.handed, 4416u);
}

TEST_F(EventFileLoadTest, MissingFileWithoutHandler) {
  std::optional<Failure> failure = LoadFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::kMissingFile);
  EXPECT_STREQ(failure->what(), "TOLVENAR.DAT was not found");
}

TEST_F(EventFileLoadTest, MissingFileHandlerIsCalledUntilTheFileExists) {
  int calls = 0;
  LoadEvents(files, table, [&] {
    // The first call returns without creating the file; the opening is retried.
    if (++calls == 2) PutFile("60,\"leap\",\"day\"\r\n");
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(table.count, 1);
  EXPECT_EQ(table[1].event_text, "leap");
}

TEST_F(EventFileLoadTest, MissingFileHandlerMayEndTheProgram) {
  EXPECT_THROW(LoadEvents(files, table, [] { throw ProgramEnd{}; }), ProgramEnd);
}

TEST_F(EventFileLoadTest, WriteEventsRanges) {
  const EventTable source = TableOf({1, 2, 3, 4});
  struct Case {
    IndexRange first;
    IndexRange second;
    std::vector<int> written;
  } const cases[] = {
      {{1, 4}, {}, {1, 2, 3, 4}},     {{1, 0}, {2, 4}, {2, 3, 4}},  // all but the first
      {{1, 3}, {5, 4}, {1, 2, 3}},                                  // all but the last
      {{1, 1}, {3, 4}, {1, 3, 4}},                                  // all but one in the middle
      {{3, 4}, {1, 2}, {3, 4, 1, 2}}, {{1, 0}, {1, 0}, {}},
  };
  for (const Case& c : cases) {
    const int writes = files.writes;
    WriteEvents(files, source, c.first, c.second);
    EXPECT_EQ(files.writes, writes + 1);
    std::string expected;
    for (int index : c.written) expected += FormatEventLine(source[index]);
    EXPECT_EQ(FileContent(), expected)
        << c.first.first << ".." << c.first.last << ", " << c.second.first << ".." << c.second.last;
  }
}

}  // namespace
}  // namespace tolvenar
