/*
 * Checks the version line and the recognition of its option. The first test tries its helper on
 * malformed numbers before trusting it with Version(), and builds the expected lines from
 * Version(), so a new version number needs no change here. The second passes argument arrays
 * shaped like those of main.
 */
#include "common/base/version.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tolvenar {
namespace {

/// Whether text is three runs of digits joined by dots ("1.0.0").
bool IsThreePartNumber(std::string_view text) {
  int parts = 1;
  bool digits = false;  // in the part read so far
  for (const char c : text) {
    // A dot counts only after a digit: "1..0" fails at its second dot, while "1.0.0." reaches the
    // end with digits false and is refused there.
    if (c == '.' && digits) {
      ++parts;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else {
      return false;
    }
  }
  return parts == 3 && digits;
}

TEST(VersionTest, OneLineNamingThePackageAndTheVersion) {
  for (const char* wrong : {"1.0", "1..0", "1.0.0.", "v1.0.0", "1.0.0 "}) {
    EXPECT_FALSE(IsThreePartNumber(wrong)) << wrong;
  }
  EXPECT_TRUE(IsThreePartNumber(Version())) << Version();
  const std::string version(Version());
  EXPECT_EQ(VersionLine("TOLVENAR"), "TOLVENAR " + version + "\n");
  EXPECT_EQ(VersionLine("tolvenar-update"), "tolvenar-update (TOLVENAR) " + version + "\n");
}

TEST(VersionTest, OnlyTheExactArgumentAsksForTheVersion) {
  struct Case {
    std::vector<std::string> args;
    bool asks;
  };
  const Case cases[] = {
      {{"--version"}, true},       {{}, false},
      {{"--versions"}, false},     {{"-version"}, false},
      {{" --version"}, false},     {{"--version", "a"}, false},
      {{"a", "--version"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"TOLVENAR"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change after this
    // loop.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(AsksForVersion(static_cast<int>(words.size()), argv.data()), c.asks)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tolvenar
