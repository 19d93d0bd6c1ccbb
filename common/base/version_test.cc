#include "common/base/version.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tolvenar {
namespace {

TEST(VersionTest, OneLineNamingThePackageAndTheVersion) {
  EXPECT_TRUE(std::regex_match(std::string(Version()), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)")))
      << Version();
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
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(AsksForVersion(static_cast<int>(words.size()), argv.data()), c.asks)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tolvenar
