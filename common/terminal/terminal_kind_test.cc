#include "common/terminal/terminal_kind.h"

#include <gtest/gtest.h>

namespace tolvenar {
namespace {

TEST(TerminalKindTest, DumbEmptyAndUnsetTypesCannotMoveTheCursor) {
  for (const char* type : {static_cast<const char*>(nullptr), "", "dumb"}) {
    EXPECT_FALSE(CanAddressCursor(type)) << (type ? type : "unset");
    EXPECT_TRUE(TypeCannotAddressCursor(type)) << (type ? type : "unset");
  }
  // Every other type is left to the database.
  EXPECT_FALSE(TypeCannotAddressCursor("xterm"));
  EXPECT_FALSE(TypeCannotAddressCursor("no-such-terminal-type"));
}

// The answers of the terminfo database that every Debian system carries
// (ncurses-base): "dumb" above lacks "cup" there too, so only the name decides it.
TEST(TerminalKindTest, TheTerminalDatabaseDecidesForEveryOtherType) {
  EXPECT_TRUE(CanAddressCursor("xterm"));
  EXPECT_TRUE(CanAddressCursor("vt100"));
#if TOLVENAR_HAVE_TERMINFO
  EXPECT_FALSE(CanAddressCursor("no-such-terminal-type"));
#else
  EXPECT_TRUE(CanAddressCursor("no-such-terminal-type"));
#endif
}

}  // namespace
}  // namespace tolvenar
