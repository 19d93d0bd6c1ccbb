#include "common/base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tolvenar {
namespace {

/// True while fd is an open descriptor of this process.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

/// A fresh descriptor of the process's own, for the owner to hold.
int OpenDescriptor() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, ClosesWhatItHoldsOnceAndOnlyThat) {
  const int fd = OpenDescriptor();
  ASSERT_GE(fd, 0);
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), fd);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(fd));  // moving hands it on, never closes it
  }
  EXPECT_FALSE(IsOpen(fd));

  // Released, it stays open for the caller; reset closes the old one.
  const int kept = OpenDescriptor();
  const int other = OpenDescriptor();
  ASSERT_GE(kept, 0);
  ASSERT_GE(other, 0);
  {
    UniqueFd owner(kept);
    EXPECT_EQ(owner.release(), kept);
    owner.reset(other);
  }
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_FALSE(IsOpen(other));
  close(kept);
}

TEST(UniqueFdTest, CloseTellsTheResultAndTheEndKeepsErrno) {
  UniqueFd fd(OpenDescriptor());
  ASSERT_TRUE(fd);
  const int raw = fd.get();
  EXPECT_EQ(fd.Close(), 0);
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(fd.Close(), 0);  // nothing held: nothing to close

  // A close that fails at the end does not change the errno of the failure
  // that came before it.
  {
    UniqueFd stale(raw);  // already closed: its close fails with EBADF
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC);
}

TEST(UniqueDirTest, ClosesTheStreamAndKeepsErrno) {
  DIR* dir = opendir(".");
  ASSERT_NE(dir, nullptr);
  const int dir_fd = dirfd(dir);
  {
    UniqueDir owner(dir);
    UniqueDir moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), dir);
    errno = EACCES;
  }
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(IsOpen(dir_fd));
}

}  // namespace
}  // namespace tolvenar
