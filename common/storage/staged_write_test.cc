/*
 * Tests staged writing at two levels. The helpers that create, recognise and sweep temporaries run
 * on a real scratch directory through its descriptor, while StagedFiles runs on a folder in
 * memory. That folder counts its calls and throws at a chosen one, so a loop can move the failure
 * through the steps and compare what was installed with how far it got.
 */
#include "common/storage/staged_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/base/unique_fd.h"
#include "common/storage/folder.h"
#include "testing/fakes.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

constexpr std::string_view kPattern = ".tolvenar-XXXXXXXX.tmp";
// The length of ".tmp", the fixed text after the run of X; a pattern that ends in its X run takes
// 0.
constexpr size_t kSuffix = 4;

TEST(StagedWriteTest, TemporaryNamesAreTheirPatternsAndEachIsANewFile) {
  EXPECT_TRUE(IsTemporaryOf(kPattern, kSuffix, ".tolvenar-aZ09bY18.tmp"));
  EXPECT_TRUE(IsTemporaryOf(".TOLVENAR.DAT.XXXXXX", 0, ".TOLVENAR.DAT.a1B2c3"));
  // Each name breaks one rule: three characters for eight, another ending, no leading dot, a '-'
  // inside the run, nine characters for eight.
  for (const char* other : {".tolvenar-abc.tmp", ".tolvenar-abcdefgh.ics", "tolvenar-abcdefgh.tmp",
                            ".tolvenar-abcd-fgh.tmp", ".tolvenar-abcdefghi.tmp"}) {
    EXPECT_FALSE(IsTemporaryOf(kPattern, kSuffix, other)) << other;
  }
  ScopedTempDir dir("tolvenar-staged");
  const UniqueFd directory(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    // A fresh copy each round, since CreateTemporary puts the chosen name over the X run in place.
    std::string name(kPattern);
    const UniqueFd fd(CreateTemporary(directory.get(), name.data(), kSuffix, 0600));
    ASSERT_TRUE(fd) << name;
    EXPECT_TRUE(IsTemporaryOf(kPattern, kSuffix, name)) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

TEST(StagedWriteTest, TheSweepRemovesOnlyRegularFilesOfThePattern) {
  ScopedTempDir dir("tolvenar-staged");
  const std::vector<std::string> kept = {".tolvenar-abc.tmp", "tolvenar-abcdefgh.tmp", "a.ics"};
  for (const std::string& name : kept) std::ofstream(dir.PathOf(name)) << "keep";
  std::ofstream(dir.PathOf(".tolvenar-abcdefgh.tmp")) << "left over";
  // This name and the next match the pattern, so only their file type spares them. The link points
  // to a regular file: a check that followed links would take it for one.
  ASSERT_EQ(mkdir(dir.PathOf(".tolvenar-Directr1.tmp").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a.ics", dir.PathOf(".tolvenar-Linkabcd.tmp").c_str()), 0);
  const UniqueFd directory(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  RemoveLeftoverTemporaries(directory.get(), kPattern, kSuffix);
  std::vector<std::string> left;
  const UniqueDir listing(opendir(dir.path().c_str()));
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") left.push_back(name);
  }
  // readdir promises no order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  expected.push_back(".tolvenar-Directr1.tmp");
  expected.push_back(".tolvenar-Linkabcd.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

/// A folder in memory whose writes fail from a given step on.
class FailingFolder : public MemoryFolder {
 public:
  explicit FailingFolder(int failing_step)
      : MemoryFolder("/memory/folder"), failing_(failing_step) {}
  std::string Stage(std::string_view content) override {
    Step();
    return MemoryFolder::Stage(content);
  }
  void Flush(const std::vector<std::string>& staged) override {
    Step();
    MemoryFolder::Flush(staged);
  }
  void Install(const std::string& staged, const std::string& name) override {
    Step();
    MemoryFolder::Install(staged, name);
  }

 private:
  void Step() {
    // Counts from 1 and throws before the base class acts, so the failing step changes nothing in
    // the folder.
    if (++steps_ == failing_) throw Failure(FailureKind::kFile, "/memory/folder: disk full");
  }
  int failing_;
  int steps_ = 0;
};

TEST(StagedFilesTest, AFailureAtAnyStepLeavesNoTemporaryFileAndNamesOnlyWhatWasInstalled) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.ics", "A"}, {"b.ics", "B"}, {"c.ics", "C"}};
  // The steps: three stagings, one flush, three installs.
  for (int failing = 1; failing <= 8; ++failing) {
    FailingFolder folder(failing);
    // Declared outside the try block to outlive the throw; it grows only after an Install returns,
    // so it counts the completed ones.
    size_t installed = 0;
    try {
      StagedFiles staged(folder, files);
      for (; installed < files.size(); ++installed) staged.Install(installed);
    } catch (const Failure&) {
      EXPECT_LE(failing, 7) << "a failure where no step fails";
    }
    EXPECT_TRUE(folder.staged().empty()) << "step " << failing;
    EXPECT_EQ(folder.files.size(), installed) << "step " << failing;
    // Installs are steps 5 to 7: failing at 6 leaves 1 installed, and 8 is never reached, giving
    // 3. Without the first branch, failing - 5 would go negative and wrap to a huge size_t.
    EXPECT_EQ(installed, failing <= 4 ? 0u : std::min<size_t>(failing - 5, 3)) << failing;
  }
}

}  // namespace
}  // namespace tolvenar
