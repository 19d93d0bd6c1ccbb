#include "common/terminal/deferred_terminal_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/base/failure.h"
#include "common/terminal/terminal_display.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

TEST(RowEndForTest, EndsRowsSoThatTheTerminalShowsCrLf) {
  struct Case {
    tcflag_t oflag;
    std::optional<std::string_view> row_end;
  };
  const Case cases[] = {
      {0, "\r\n"},                    // no output processing: as raw mode writes it
      {OLCUC | OCRNL, "\r\n"},        // ... whatever the other flags say
      {OPOST | ONLCR, "\n"},          // a fresh terminal adds the CR itself
      {OPOST | ONLCR | OCRNL, "\n"},  // no CR is written for it to change
      {OPOST | ONLCR | ONOCR, "\n"},
      {OPOST, "\r\n"},                        // stty -onlcr: both pass unchanged
      {OPOST | OCRNL, std::nullopt},          // CR would become LF
      {OPOST | ONOCR, std::nullopt},          // CR would be dropped at column 1
      {OPOST | ONLCR | OLCUC, std::nullopt},  // letters would become capitals
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowEndFor(c.oflag), c.row_end) << "oflag " << std::oct << c.oflag;
  }
}

/// What a test prints: on a console, whose keyboard holds the keys to type.
using Steps = std::function<void(Console&, ScriptedKeyboard&)>;

/// A report's rows, with letters outside ASCII and a row that does not end.
void PrintRows(Console& con, ScriptedKeyboard&) {
  con.PrintText("", true);
  con.PrintText("There are ", false);
  con.PrintNumber(3, false);
  con.PrintText(" days remaining before", true);
  con.PrintText("the birthday of Jos\x82 \x01", true);
  con.PrintText("open", false);
}

/// The bytes that a terminal display in raw mode writes for the same steps.
std::string RawModeBytes(const Steps& steps) {
  FakeDevices devices;
  StringSink sink;
  TerminalDisplay terminal(sink, [] { return TerminalSize{}; });
  Console con = devices.MakeConsole(terminal);
  steps(con, devices.keyboard);
  con.Present();
  terminal.Finish();
  return sink.Text();
}

TEST(DeferredTerminalDisplayTest, WritesTheRowsInOneCallWhenShown) {
  FakeDevices devices;
  StringSink sink;
  int asked = 0;
  DeferredTerminalDisplay lines(sink, "\r\n", [&] { ++asked; });
  Console con = devices.MakeConsole(lines);
  PrintRows(con, devices.keyboard);
  EXPECT_TRUE(sink.writes.empty()) << "nothing before the model is shown";
  con.Present();
  lines.Finish();
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.Text(), RawModeBytes(PrintRows));
  EXPECT_EQ(
      sink.Text(),
      "\r\nThere are  3  days remaining before\r\nthe birthday of Jos\xc3\xa9 \xe2\x98\xba\r\n"
      "open");
  EXPECT_EQ(asked, 0) << "rows alone need nothing of the terminal";
}

TEST(DeferredTerminalDisplayTest, EndsRowsAsTheTerminalWantsAndWritesThemOnce) {
  FakeDevices devices;
  StringSink sink;
  DeferredTerminalDisplay lines(sink, "\n",
                                [] { FAIL() << "rows alone need nothing of the terminal"; });
  Console con = devices.MakeConsole(lines);
  con.PrintText("one", true);
  con.PrintText("two", true);
  lines.Finish();
  lines.Finish();
  EXPECT_EQ(sink.writes, std::vector<std::string>{"one\ntwo\n"});
}

TEST(DeferredTerminalDisplayTest, HandsOverAtWhatRowsCannotShow) {
  // Each step needs the terminal's own display; handed over, that shows the
  // run as it would have from the start, and nothing comes twice.
  const Steps steps[] = {
      [](Console& con, ScriptedKeyboard&) { con.Locate(10, 5); },
      [](Console& con, ScriptedKeyboard&) { con.ClearScreen(); },
      [](Console& con, ScriptedKeyboard& keyboard) {
        // The prompt is shown before the wait, in rows; the erase needs more.
        keyboard.Type("ab\x08\n");
        con.AskPlain("Name? ");
      },
  };
  for (const Steps& step : steps) {
    const Steps run = [&](Console& con, ScriptedKeyboard& keyboard) {
      PrintRows(con, keyboard);
      step(con, keyboard);
      con.PrintText("after", true);
    };
    FakeDevices devices;
    StringSink line_sink, terminal_sink;
    TerminalDisplay terminal(terminal_sink, [] { return TerminalSize{}; });
    std::optional<DeferredTerminalDisplay> lines;
    lines.emplace(line_sink, "\r\n", [&] { lines->HandOver(terminal); });
    Console con = devices.MakeConsole(*lines);
    run(con, devices.keyboard);
    con.Present();
    lines->Finish();
    terminal.Finish();
    EXPECT_TRUE(lines->handed_over());
    EXPECT_EQ(line_sink.Text() + terminal_sink.Text(), RawModeBytes(run));
  }
}

/// A sink whose every write fails, as /dev/full does.
class FullSink : public ByteSink {
 public:
  void Write(std::string_view) override {
    ++writes;
    throw Failure(FailureKind::kConsole, "the screen cannot be written: full");
  }
  int writes = 0;
};

TEST(DeferredTerminalDisplayTest, AFailedWriteIsNotTriedAgain) {
  FakeDevices devices;
  FullSink sink;
  DeferredTerminalDisplay lines(sink, "\n", [] {});
  Console con = devices.MakeConsole(lines);
  con.PrintText("lost", true);
  EXPECT_THROW(con.Present(), Failure);
  lines.Finish();
  EXPECT_EQ(sink.writes, 1);
}

}  // namespace
}  // namespace tolvenar
