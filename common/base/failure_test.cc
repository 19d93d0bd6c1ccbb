#include "common/base/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/base/fd_io.h"

namespace tolvenar {
namespace {

TEST(FailureTest, AFileFailureSaysItsPartsInOneOfTwoShapes) {
  const Failure refused = RefusedFile("a.ics", "read", "it is not a regular file");
  EXPECT_EQ(std::string(refused.what()), "a.ics cannot be read: it is not a regular file");
  const Failure state = FileInState("dir", "holds more than 3 files");
  EXPECT_EQ(std::string(state.what()), "dir holds more than 3 files");
  ASSERT_TRUE(state.file());
  EXPECT_EQ(state.file()->name, "dir");
  EXPECT_EQ(state.kind(), FailureKind::kFile);
  EXPECT_EQ(std::string(HeldByAnotherRun("TOLVENAR.DAT").what()),
            "TOLVENAR.DAT is being changed by another run");
}

TEST(FailureTest, MoreWordsKeepTheKindAndTheFilesParts) {
  const Failure file = Continued(FileFailure("x", "written", ENOSPC), "; nothing was changed");
  EXPECT_EQ(std::string(file.what()),
            "x cannot be written: No space left on device; nothing was changed");
  ASSERT_TRUE(file.file());
  EXPECT_EQ(file.file()->name, "x");
  EXPECT_EQ(file.file()->verb, "written");
  EXPECT_EQ(file.file()->errno_value, ENOSPC);

  const Failure other =
      Continued(Failure(FailureKind::kDataFile, "line 3"), "; nothing was changed");
  EXPECT_EQ(other.kind(), FailureKind::kDataFile);
  EXPECT_FALSE(other.file());
  EXPECT_EQ(std::string(other.what()), "line 3; nothing was changed");
}

}  // namespace
}  // namespace tolvenar
