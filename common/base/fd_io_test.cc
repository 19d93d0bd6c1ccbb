#include "common/base/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

TEST(OpenRegularFileTest, OpensOnlyARegularFileWithinTheBound) {
  ScopedTempDir dir("tolvenar-fd-io");
  std::ofstream(dir.PathOf("small"), std::ios::binary) << "12345";
  std::ofstream(dir.PathOf("large"), std::ios::binary) << "123456";
  ASSERT_EQ(mkdir(dir.PathOf("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.PathOf("fifo").c_str(), 0644), 0);  // no writer: a blocking open would hang
  ASSERT_EQ(symlink("small", dir.PathOf("link").c_str()), 0);
  const ReadBound bound{5, "5 bytes"};
  struct Case {
    const char* name;
    int flags;
    const char* reason;  // "" when it opens
  } const cases[] = {
      {"small", O_RDONLY, ""},
      {"link", O_RDONLY, ""},
      {"large", O_RDONLY, "it is larger than 5 bytes"},
      {"folder", O_RDONLY, "Is a directory"},
      {"fifo", O_RDONLY, "it is not a regular file"},
      {"missing", O_RDONLY, "No such file or directory"},
      {"link", O_RDONLY | O_NOFOLLOW, "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.flags & O_NOFOLLOW ? ", not followed" : ""));
    RegularFile file = OpenRegularFile(AT_FDCWD, dir.PathOf(c.name).c_str(), bound, c.flags);
    EXPECT_EQ(file.Reason(bound), c.reason);
    EXPECT_EQ(static_cast<bool>(file.fd), std::string(c.reason).empty());
    if (file.fd) {
      EXPECT_EQ(file.size, 5u);
      EXPECT_EQ(ReadAtMost(file.fd.get(), bound, c.name), "12345");
    } else {
      EXPECT_EQ(std::string(file.FailureOf(c.name, "read", bound).what()),
                std::string(c.name) + " cannot be read: " + c.reason);
    }
  }
  // Relative to a directory's descriptor.
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  EXPECT_TRUE(OpenRegularFile(directory, "small", bound).fd);
  close(directory);
}

}  // namespace
}  // namespace tolvenar
