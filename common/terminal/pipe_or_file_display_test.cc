/*
 * Drives the display through a console on fake devices and compares the exact bytes that reach a
 * string sink. The display holds text back, so each test calls Finish or Present before it reads
 * the sink.
 */
#include "common/terminal/pipe_or_file_display.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fakes.h"

namespace tolvenar {
namespace {

/// The display under test and the fake devices of a console around it.
class PipeOrFileDisplayTest : public ::testing::Test {
 protected:
  /// A console shown by display.
  Console MakeConsole(Display& display) { return devices.MakeConsole(display); }

  FakeDevices devices{"03-07-1991"};
  StringSink sink;
};

TEST_F(PipeOrFileDisplayTest, TextReadsLikeTheScreenFromTopToBottom) {
  PipeOrFileDisplay display(sink, false);
  Console con = MakeConsole(display);
  con.PrintText("First line", true);
  con.PrintText(std::string(85, '-'), true);  // wraps at column 80
  devices.keyboard.Type("Bx\x08ob\n");
  EXPECT_EQ(con.AskQuestion("Name"), "Bob");
  con.ClearScreen();
  con.Locate(5, 1);  // an empty line is not ended again
  con.PrintText("\x82t\x82", false);
  // Ends the unfinished line with a single newline; the target row and column add no blank rows or
  // spaces to the output.
  con.Locate(7, 3);
  con.PrintText("end", false);
  display.Finish();
  EXPECT_EQ(sink.Text(), "First line\n" + std::string(80, '-') +
                             "\n-----\nName? Bob\n"
                             "\xc3\xa9t\xc3\xa9\nend\n");
}

TEST_F(PipeOrFileDisplayTest, AnErasedMultibyteCharacterGoesWhole) {
  PipeOrFileDisplay display(sink, false);
  Console con = MakeConsole(display);
  // \xc9 is held as three UTF-8 bytes, so the first \x08 must drop all three and the second the a.
  devices.keyboard.Type("a\xc9\x08\x08\x82\n");
  EXPECT_EQ(con.ReadLine("> "), "\x82");
  display.Finish();
  EXPECT_EQ(sink.Text(), "> \xc3\xa9\n");
}

TEST_F(PipeOrFileDisplayTest, PartialLineIsShownBeforeAWaitOnlyForATypist) {
  for (bool typist : {false, true}) {
    StringSink out;
    PipeOrFileDisplay display(out, typist);
    Console con = MakeConsole(display);
    con.PrintText("Line", true);
    con.PrintText("Answer? ", false);
    con.Present();
    EXPECT_EQ(out.Text(), typist ? "Line\nAnswer? " : "Line\n");
    con.PrintText("42", false);
    // For a typist the prompt is already out, so this adds only 42 and the newline; otherwise the
    // whole line is written now.
    display.Finish();
    EXPECT_EQ(out.Text(), "Line\nAnswer? 42\n") << "typist " << typist;
  }
}

}  // namespace
}  // namespace tolvenar
