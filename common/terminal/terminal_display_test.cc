/*
 * Drives a TerminalDisplay through a Console and compares the exact bytes that reach the sink,
 * along with what the mode listener hears. Before the first clear, text passes through as lines;
 * after it, output waits for Present and comes as differences from the last drawing. The tests
 * follow that switch, then force full drawings by Redraw and by a new size.
 */
#include "common/terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fakes.h"

namespace tolvenar {
namespace {

class TerminalDisplayTest : public ::testing::Test {
 protected:
  /// A console drawn by the display under test.
  Console MakeConsole() { return devices.MakeConsole(display); }

  FakeDevices devices{"03-07-1991"};
  StringSink sink;
  TerminalSize size;
  std::vector<std::pair<bool, LeavePlace>> modes;
  // Declared last, because it keeps a reference to sink and so must go before it. The lambda reads
  // size at each call, so assigning to size resizes the terminal.
  TerminalDisplay display{sink, [this] { return size; },
                          [this](bool full, LeavePlace leave) { modes.emplace_back(full, leave); }};
};

TEST_F(TerminalDisplayTest, LineModeWritesTheChangesAsTheyCome) {
  Console con = MakeConsole();
  con.PrintText("H\x82llo \xc9\xcd", true);
  con.Locate(3, 5);
  // The literals are split because a hex escape swallows any hex digits that follow, and 'c' is
  // one.
  devices.keyboard.Type(
      "ab\x08"
      "c\n");
  EXPECT_EQ(con.AskPlain("Name? "), "ac");
  display.Finish();
  EXPECT_EQ(sink.Text(),
            "H\xc3\xa9llo \xe2\x95\x94\xe2\x95\x90\r\n\x1b"
            "7\x1b[3;5HName? ab\b \bc");
  EXPECT_TRUE(modes.empty()) << "line mode never draws full screen";
}

TEST_F(TerminalDisplayTest, ARowAtALocatedPlaceEndsWhereTheLinesHadGot) {
  // The converter's progress marks on row 1: after them, its next line and the
  // shell's prompt come below its own lines, not on row 2.
  Console con = MakeConsole();
  con.PrintText("Please wait", true);
  con.Locate(1, 78);
  con.PrintText(" ", true);
  con.Locate(1, 78);
  con.PrintText(" ", true);
  con.PrintText("done", true);
  display.Finish();
  // Each finished row restores the saved place, so the second Locate has to save it again.
  EXPECT_EQ(sink.Text(),
            "Please wait\r\n\x1b"
            "7\x1b[1;78H \x1b"
            "8\x1b"
            "7\x1b[1;78H \x1b"
            "8done\r\n");
}

TEST_F(TerminalDisplayTest, FirstClearSwitchesToDrawingByDifference) {
  Console con = MakeConsole();
  con.PrintText("before", true);
  con.ClearScreen();
  con.PrintText("Page one", true);
  EXPECT_EQ(sink.Text(), "before\r\n") << "the clear and what follows wait for Present";
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_TRUE(modes[0].first);

  const size_t writes = sink.writes.size();
  con.Present();
  ASSERT_EQ(sink.writes.size(), writes + 1) << "one write per Present";
  EXPECT_EQ(sink.writes.back(), "\x1b[?25l\x1b[H\x1b[2JPage one\x1b[2;1H\x1b[?25h");
  EXPECT_EQ(modes.back(), std::make_pair(true, LeavePlace{1, false}));

  con.Present();
  EXPECT_EQ(sink.writes.size(), writes + 1) << "nothing changed, nothing written";

  con.Locate(1, 6);
  con.PrintText("two", false);
  con.Present();
  // Locate counts from 1. All three letters differ from the "one" they cover, and they leave the
  // terminal's cursor where the model has it, so no closing move is needed.
  EXPECT_EQ(sink.writes.back(), "\x1b[?25l\x1b[1;6Htwo\x1b[?25h");
  EXPECT_EQ(modes.back(), std::make_pair(true, LeavePlace{0, true}));

  display.Finish();
  EXPECT_EQ(sink.writes.back(), "\x1b[1;1H\r\n\x1b[?25h")
      << "the shell starts below the cursor's row";
  EXPECT_EQ(modes.back().first, false);
}

TEST_F(TerminalDisplayTest, ResizeAndRedrawStartOver) {
  Console con = MakeConsole();
  con.ClearScreen();
  con.PrintText("text", false);
  con.Present();
  const std::string full = sink.writes.back();

  display.Redraw();
  EXPECT_EQ(sink.writes.back(), full) << "a redraw clears and draws everything";

  size = {20, 70};
  con.Locate(24, 3);
  con.Present();
  // Draw asks for the size again and forgets the drawn frame when it differs. Of 20 rows 19 show
  // the model, so the cursor's row 23 (0-based) is clipped to 18.
  EXPECT_EQ(sink.writes.back().rfind("\x1b[?25l\x1b[H\x1b[2J", 0), 0u) << "a resize redraws";
  EXPECT_NE(sink.writes.back().find(kSmallTerminalWarning.substr(0, 20)), std::string::npos);
  EXPECT_EQ(modes.back(), std::make_pair(true, LeavePlace{18, true}))
      << "the cursor is kept above the warning row";
}

}  // namespace
}  // namespace tolvenar
