#include "common/storage/same_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

class SameFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_.PathOf(name); }
  /// Whether the file at path is the event file or the lock of directory.
  static bool IsIt(const std::string& path, const std::string& directory) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      ADD_FAILURE() << path << ": " << std::strerror(errno);
      return false;
    }
    return IsEventFileOrLock(info, directory);
  }
  ScopedTempDir temp_{"same_file_test"};
};

TEST_F(SameFileTest, EveryNameOfTheEventFileAndOfItsLockCounts) {
  // data/ holds the event file under another letter case, and a link to it.
  ASSERT_EQ(mkdir(Path("data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Path("real").c_str(), 0700), 0);
  std::ofstream(Path("data/tolvenar.dat")) << "1,\"a\",\"b\"\r\n";
  std::ofstream(Path("data/.TOLVENAR.LCK")) << "";
  std::ofstream(Path("other.ics")) << "";
  ASSERT_EQ(symlink("data/tolvenar.dat", Path("symlink.ics").c_str()), 0);
  ASSERT_EQ(link(Path("data/tolvenar.dat").c_str(), Path("hard.ics").c_str()), 0);
  ASSERT_EQ(symlink("data/.TOLVENAR.LCK", Path("lock.ics").c_str()), 0);
  const std::string data = Path("data");
  EXPECT_TRUE(IsIt(Path("data/tolvenar.dat"), data));
  EXPECT_TRUE(IsIt(Path("symlink.ics"), data));
  EXPECT_TRUE(IsIt(Path("hard.ics"), data));
  EXPECT_TRUE(IsIt(Path("lock.ics"), data));
  EXPECT_TRUE(IsIt(Path("data/../data/.TOLVENAR.LCK"), data));
  EXPECT_FALSE(IsIt(Path("other.ics"), data));
  EXPECT_FALSE(IsIt(data, data));

  // An event file that is a link: the lock beside its target counts too.
  std::ofstream(Path("real/TOLVENAR.DAT")) << "1,\"a\",\"b\"\r\n";
  std::ofstream(Path("real/.TOLVENAR.LCK")) << "";
  ASSERT_EQ(mkdir(Path("linked").c_str(), 0700), 0);
  ASSERT_EQ(symlink("../real/TOLVENAR.DAT", Path("linked/TOLVENAR.DAT").c_str()), 0);
  EXPECT_TRUE(IsIt(Path("real/TOLVENAR.DAT"), Path("linked")));
  EXPECT_TRUE(IsIt(Path("real/.TOLVENAR.LCK"), Path("linked")));
  EXPECT_FALSE(IsIt(Path("data/tolvenar.dat"), Path("linked")));
}

}  // namespace
}  // namespace tolvenar
