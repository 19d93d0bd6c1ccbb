/*
 * Tests DiskFileSystem on a real directory: reading in any letter case, replacing a file, and what
 * a failed or interrupted rewrite leaves behind. The fixture gives each test a fresh directory,
 * and its helpers write, read and list files without the class under test. Two subclasses override
 * WriteAll to break a rewrite half way, which takes no full disk and no real signal. Their tests
 * compare the directory's names as well as the contents, since a leftover temporary file shows
 * only there.
 */
#include "common/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "common/failure.h"

namespace tolvenar {
namespace {

using namespace std::string_literals;

/// A fresh temporary directory, removed with everything in it afterwards.
class DiskFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvenar-fs-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a mutable string. dir_ is set only
    // once the directory exists, which is how TearDown knows that there is something to remove.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // Without owner access to the directory remove_all could not list or empty it; its error goes
    // into ignored instead of being thrown out of TearDown.
    chmod(dir_.c_str(), 0700);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good());
  }
  // A missing file gives "" just as an empty one does, so a check for "" needs Entries() beside
  // it.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// The names in the directory.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(stat(PathOf(name).c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  std::string dir_;
};

TEST_F(DiskFileSystemTest, ReadFindsTheFileInAnyLetterCase) {
  // The s suffix keeps all 13 bytes; as a C string the text would end at the NUL, after 11.
  WriteFile("TOLVENAR.DAT", "1,\"a\",\"b\"\r\n\0x"s);
  std::unique_ptr<FileSystem> files = MakeDiskFileSystem(dir_);
  EXPECT_EQ(files->Read("tolvenar.dat"), "1,\"a\",\"b\"\r\n\0x"s);
  EXPECT_EQ(files->Read("Tolvenar.Dat"), "1,\"a\",\"b\"\r\n\0x"s);
  EXPECT_EQ(files->Read("TOLVENAR.DA"), std::nullopt);
  EXPECT_EQ(files->Read("OTHER.DAT"), std::nullopt);
}

TEST_F(DiskFileSystemTest, ReadPrefersTheExactSpelling) {
  // With three spellings side by side, a search that took the first match in any letter case would
  // depend on the directory's order.
  WriteFile("tolvenar.dat", "lower");
  WriteFile("TOLVENAR.DAT", "upper");
  WriteFile("Tolvenar.dat", "mixed");
  DiskFileSystem files(dir_);
  EXPECT_EQ(files.Read("TOLVENAR.DAT"), "upper");
  EXPECT_EQ(files.Read("tolvenar.dat"), "lower");
  EXPECT_EQ(files.Read("Tolvenar.dat"), "mixed");
}

TEST_F(DiskFileSystemTest, ReadOfAnEmptyAndALargeFile) {
  WriteFile("EMPTY", "");
  std::string large(300000, 'x');
  // Every seventh byte varies, in a pattern that repeats after 7 * 251 = 1757 bytes. That fits no
  // power-of-two buffer size, so a lost or repeated block would show.
  for (size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>(i % 251);
  WriteFile("LARGE", large);
  DiskFileSystem files(dir_);
  EXPECT_EQ(files.Read("EMPTY"), "");
  EXPECT_EQ(files.Read("LARGE"), large);
}

TEST_F(DiskFileSystemTest, ReadErrorsThrowNamingTheFile) {
  // A directory raises EISDIR even for root, whom permission bits would not stop. The message has
  // the name as asked for, not the entry's capitals.
  ASSERT_EQ(mkdir(PathOf("TOLVENAR.DAT").c_str(), 0700), 0);
  DiskFileSystem files(dir_);
  try {
    files.Read("tolvenar.dat");
    FAIL() << "a directory was read as a file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kFile);
    EXPECT_EQ(failure.what(), "tolvenar.dat cannot be read: "s + std::strerror(EISDIR));
  }
}

TEST_F(DiskFileSystemTest, ReplaceKeepsTheOldSpellingAndPermissions) {
  WriteFile("tolvenar.dat", "old content");
  // 0640 is neither the 0600 of a mkstemp file nor the 0644 that a umask of 022 gives, so it
  // points to the old file's mode.
  ASSERT_EQ(chmod(PathOf("tolvenar.dat").c_str(), 0640), 0);
  DiskFileSystem files(dir_);
  files.Replace("TOLVENAR.DAT", "new content\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"tolvenar.dat"}));
  EXPECT_EQ(ReadFile("tolvenar.dat"), "new content\r\n");
  EXPECT_EQ(ModeOf("tolvenar.dat"), 0640u);

  files.Replace("TOLVENAR.DAT", "");
  EXPECT_EQ(ReadFile("tolvenar.dat"), "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"tolvenar.dat"}));
}

TEST_F(DiskFileSystemTest, ReplaceCreatesANewFileUnderTheUmask) {
  // 0666 without the bits of 027 is 0640. The mask belongs to the whole process, so it is put back
  // before the checks.
  const mode_t old_mask = umask(027);
  DiskFileSystem files(dir_);
  files.Replace("TOLVENAR.DAT", "first");
  umask(old_mask);
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "first");
  EXPECT_EQ(ModeOf("TOLVENAR.DAT"), 0640u);
  EXPECT_EQ(files.Read("tolvenar.dat"), "first");
}

TEST_F(DiskFileSystemTest, ReplaceIntoAMissingDirectoryThrows) {
  DiskFileSystem files(dir_ + "/missing");
  try {
    files.Replace("TOLVENAR.DAT", "x");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kFile);
    EXPECT_EQ(failure.what(), "TOLVENAR.DAT cannot be written: "s + std::strerror(ENOENT));
  }
}

/// Writes half of the bytes, then fails as a full disk does.
class HalfWritingFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;
  int calls = 0;

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    ++calls;
    // errno is set after the real write, which may change it, because the failure's message is
    // made from errno. Of 1000 bytes, 500 reach the file.
    if (!DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2))) return false;
    errno = ENOSPC;
    return false;
  }
};

TEST_F(DiskFileSystemTest, AFailedWriteLeavesTheOldFileAsItWas) {
  const std::string old_content = "1,\"old\",\"file\"\r\n2,\"kept\",\"as is\"\r\n";
  WriteFile("TOLVENAR.DAT", old_content);
  HalfWritingFileSystem files(dir_);
  try {
    files.Replace("TOLVENAR.DAT", std::string(1000, 'n'));
    FAIL() << "the failed write was not reported";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kFile);
    EXPECT_EQ(failure.what(), "TOLVENAR.DAT cannot be written: "s + std::strerror(ENOSPC));
  }
  EXPECT_EQ(files.calls, 1);
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), old_content);
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));

  // With no old file, a failed write leaves nothing behind.
  HalfWritingFileSystem fresh(dir_);
  EXPECT_THROW(fresh.Replace("NEW.DAT", "abcdef"), Failure);
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
}

/// Is ended in the middle of the write, as by Ctrl-C: the signal handler's
/// clean-up runs while the temporary file is half written.
class InterruptedFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;
  std::set<std::string> seen_during_write;
  std::set<std::string> seen_after_cleanup;
  // Lists the directory; the test must set it before Replace, as calling an empty std::function
  // throws.
  std::function<std::set<std::string>()> list;

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2));
    seen_during_write = list();
    // A real signal would end the run after this. Here the rewrite goes on, so Replace must also
    // cope with a temporary file that is already gone.
    RemovePendingTemporaryFile();
    seen_after_cleanup = list();
    errno = EINTR;
    return false;
  }
};

TEST_F(DiskFileSystemTest, AnInterruptedRewriteLeavesNoTemporaryFile) {
  WriteFile("TOLVENAR.DAT", "1,\"old\",\"x\"\r\n");
  InterruptedFileSystem files(dir_);
  files.list = [this] { return Entries(); };
  EXPECT_THROW(files.Replace("TOLVENAR.DAT", std::string(100, 'n')), Failure);
  EXPECT_EQ(files.seen_during_write.size(), 2u);  // the temporary file existed
  EXPECT_EQ(files.seen_after_cleanup, (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "1,\"old\",\"x\"\r\n");
  RemovePendingTemporaryFile();  // nothing pending: does nothing
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
}

}  // namespace
}  // namespace tolvenar
