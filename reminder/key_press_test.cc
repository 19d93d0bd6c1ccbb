// One press is one key wherever a key is read: the bytes a terminal sends for
// a press decode into a single key, which ends exactly one key wait and,
// unless it is Up or Down, leaves the browsing editor where it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/terminal/key_decoder.h"
#include "reminder/help_pages.h"
#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

/// The keys of bytes sent at once, with every escape's wait run out.
std::vector<Key> Decode(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys = decoder.Feed(bytes, 0);
  std::vector<Key> after_wait = decoder.Feed("", KeyDecoder::kEscapeTimeoutMs);
  keys.insert(keys.end(), after_wait.begin(), after_wait.end());
  return keys;
}

/// The three lines ShowEvent prints for the events of kThreeEvents.
std::string Shown(int event) {
  const char* const lines[] = {
      "Date:   01/10\nType:   birthday\nPerson: One",
      "Date:   01/20\nType:   anniversary\nPerson: Two",
      "Date:   01/30\nType:   taxes\nPerson: Three",
  };
  return lines[event - 1];
}
const std::string kThreeEvents =
    "10,\"birthday\",\"One\"\r\n20,\"anniversary\",\"Two\"\r\n30,\"taxes\",\"Three\"\r\n";

TEST(KeyPressTest, EachPressIsOneKeyThatEndsOneWaitAndOnlyTheArrowsMoveTheEditor) {
  struct Case {
    const char* name;
    std::string bytes;
    Key key;
    int shown;  // the event browsing shows after Down and this key
  };
  const Case cases[] = {
      {"Alt-x", "\x1bx", ExtendedKey(45), 2},
      {"Alt-[", "\x1b[", ExtendedKey(26), 2},
      {"Shift+Tab", "\x1b[Z", ExtendedKey(scan::kShiftTab), 2},
      {"Ctrl+Down", "\x1b[1;5B", ExtendedKey(scan::kCtrlDown), 2},
      {"Ctrl+Up", "\x1b[1;5A", ExtendedKey(scan::kCtrlUp), 2},
      {"Alt+Up", "\x1b[1;3A", ExtendedKey(scan::kAltUp), 2},
      {"Alt+Down", "\x1b[1;3B", ExtendedKey(scan::kAltDown), 2},
      // Shift leaves the arrows as they are, as on the PC.
      {"Shift+Up", "\x1b[1;2A", ExtendedKey(scan::kUp), 1},
      {"Shift+Down", "\x1b[1;2B", ExtendedKey(scan::kDown), 3},
      {"Up", "\x1b[A", ExtendedKey(scan::kUp), 1},
      {"Down", "\x1bOB", ExtendedKey(scan::kDown), 3},
      {"F1", "\x1bOP", ExtendedKey(scan::kF1), 2},
      {"F2", "\x1bOQ", ExtendedKey(scan::kF2), 2},
      {"F3", "\x1bOR", ExtendedKey(scan::kF3), 2},
      {"F4", "\x1bOS", ExtendedKey(scan::kF4), 2},
      {"F5", "\x1b[15~", ExtendedKey(scan::kF5), 2},
      {"F6", "\x1b[17~", ExtendedKey(scan::kF6), 2},
      {"F7", "\x1b[18~", ExtendedKey(scan::kF7), 2},
      {"F8", "\x1b[19~", ExtendedKey(scan::kF8), 2},
      {"F9", "\x1b[20~", ExtendedKey(scan::kF9), 2},
      {"F10", "\x1b[21~", ExtendedKey(scan::kF10), 2},
      {"F11", "\x1b[23~", ExtendedKey(scan::kF11), 2},
      {"F12", "\x1b[24~", ExtendedKey(scan::kF12), 2},
      {"Home", "\x1b[H", ExtendedKey(scan::kHome), 2},
      {"End", "\x1b[4~", ExtendedKey(scan::kEnd), 2},
      {"Esc", "\x1b", "\x1b", 2},
      {"\u00e9, two bytes", "\xc3\xa9", "\x82", 2},
      {"\u2554, three bytes", "\xe2\x95\x94", "\xc9", 2},
      {"\u20ac, which the page lacks", "\xe2\x82\xac", ForeignKey("\xe2\x82\xac"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Decode(c.bytes), std::vector<Key>{c.key});

    // At the key wait of help page 2, the key shows page 3, and only that.
    ReminderHarness help;
    help.keyboard.Press(c.key);
    EXPECT_THROW(help.Run("h"), InputEnded);
    EXPECT_EQ(help.Row(1), kDataEntryPage[0]);

    // While browsing, after a Down that shows event 2.
    ReminderHarness browsing;
    browsing.SetDataFile(kThreeEvents);
    browsing.keyboard.Press(ExtendedKey(scan::kDown));
    browsing.keyboard.Press(c.key);
    EXPECT_THROW(browsing.Run("e"), InputEnded);
    EXPECT_EQ(browsing.ScreenText(),
              "Press UP or DOWN arrow keys to scroll through the data file.\n"
              "When you find the item you want to edit, press ENTER.\n\n\n\n" +
                  Shown(c.shown));

    // Enter then chooses the event on the screen.
    ReminderHarness chosen;
    chosen.SetDataFile(kThreeEvents);
    chosen.keyboard.Press(ExtendedKey(scan::kDown));
    chosen.keyboard.Press(c.key);
    chosen.keyboard.Type("\n");
    chosen.keyboard.TypeLine("e");
    EXPECT_THROW(chosen.Run("e"), InputEnded);
    EXPECT_EQ(chosen.Row(1), "This is the event you have asked to edit:");
    EXPECT_EQ(chosen.Row(2) + "\n" + chosen.Row(3) + "\n" + chosen.Row(4), Shown(c.shown));
  }
}

}  // namespace
}  // namespace tolvenar
